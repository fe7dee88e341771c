// The "Exportar a Excel" screen: five workbooks built from the core's detail feeds of one RFC
// and year (or of all of them).
import { useState, type ReactNode } from 'react';
import { FileDown, Globe, Loader2 } from 'lucide-react';
import { Pantalla } from '../components/Pantalla';
import { CajaError, CampoRfc, Etiqueta, SelectorAnio } from '../components/Comunes';
import type { LibroExport } from '../components/exportes';
import { guardarLibro } from '../components/guardar';
import { useAnios } from '../components/useAnios';
import { useRfc } from '../components/useRfc';
import { obtener_conceptos_detalle, obtener_impuestos_detalle, obtener_nomina_desglosada } from '../lib/commands';
import { textoError } from '../lib/errors';
import {
  libroConceptos,
  libroConceptosColumna,
  libroIeps,
  libroImpuestos,
  libroNominaDesglosada,
  SinDatos,
} from './exportar/calc';

type Feed = (rfc: string, anio: string) => Promise<unknown>;
type Construir = (feed: never[], rfc: string, anio: string) => LibroExport;

interface Exportacion {
  id: string;
  borde: string;
  titulo: string;
  descripcion: string;
  boton: string;
  feed: Feed;
  construir: Construir;
}

const EXPORTACIONES: Exportacion[] = [
  {
    id: 'conceptos',
    borde: 'border-blue-800',
    titulo: 'Conceptos a Excel — Filas',
    descripcion:
      'Una fila por cada concepto (producto/servicio) de cada CFDI. Incluye clave SAT, descripción, cantidad, valor unitario e importe.',
    boton: 'Exportar Conceptos (Filas)',
    feed: obtener_conceptos_detalle,
    construir: libroConceptos as Construir,
  },
  {
    id: 'columna',
    borde: 'border-blue-800',
    titulo: 'Conceptos a Excel — Columna',
    descripcion:
      'Una fila por CFDI. Cada concepto único se convierte en columna con su importe. Útil para comparar productos/servicios entre facturas.',
    boton: 'Exportar Conceptos (Columna)',
    feed: obtener_conceptos_detalle,
    construir: libroConceptosColumna as Construir,
  },
  {
    id: 'impuestos',
    borde: 'border-purple-800',
    titulo: 'Impuestos IVA / ISR / IEPS a Excel',
    descripcion:
      'Detalle de cada impuesto trasladado y retenido por CFDI. Genera 4 hojas: Todos, IVA, ISR e IEPS. Incluye base, tasa e importe.',
    boton: 'Exportar Impuestos',
    feed: obtener_impuestos_detalle,
    construir: libroImpuestos as Construir,
  },
  {
    id: 'ieps',
    borde: 'border-orange-800',
    titulo: 'IEPS Multi-Tasa a Excel',
    descripcion:
      'Desglose exclusivo de IEPS con agrupación por tasa aplicada (8%, 25%, etc.). Genera hoja de detalle y hoja de resumen por tasa.',
    boton: 'Exportar IEPS Multi-Tasa',
    feed: obtener_impuestos_detalle,
    construir: libroIeps as Construir,
  },
  {
    id: 'nomina',
    borde: 'border-green-800',
    titulo: 'Nómina Desglosada — Percepciones y Deducciones',
    descripcion:
      'Cada percepción, deducción y otro pago individual de los XMLs de nómina (v1.1/1.2). Genera 4 hojas: Percepciones, Deducciones, Otros Pagos y Resumen por Trabajador.',
    boton: 'Exportar Nómina Desglosada',
    feed: obtener_nomina_desglosada,
    construir: libroNominaDesglosada as Construir,
  },
];

function TarjetaExportacion({
  borde,
  titulo,
  descripcion,
  children,
}: {
  borde: string;
  titulo: string;
  descripcion: string;
  children: ReactNode;
}) {
  return (
    <div className={`flex flex-col gap-2 rounded-xl border bg-slate-800 p-4 ${borde}`}>
      <h2 className="font-semibold text-slate-100">{titulo}</h2>
      <p className="text-xs text-secundario">{descripcion}</p>
      <div className="mt-auto">{children}</div>
    </div>
  );
}

function BotonExportar({ texto, ocupado, onClick }: { texto: string; ocupado: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={ocupado}
      className="flex items-center gap-2 rounded-lg bg-green-700 px-3 py-2 text-sm text-white hover:bg-green-600 disabled:opacity-40"
    >
      {ocupado ? <Loader2 size={14} className="animate-spin" /> : <FileDown size={14} />}
      {texto}
    </button>
  );
}

export function Exportar() {
  const [rfc, setRfc] = useRfc('nunca');
  const [anio, setAnio] = useState(() => String(new Date().getFullYear()));
  const anios = useAnios();
  const [ocupados, setOcupados] = useState<Record<string, boolean>>({});
  const [error, setError] = useState('');

  const ocupar = (id: string, v: boolean) => setOcupados((o) => ({ ...o, [id]: v }));

  const exportar = async (e: Exportacion) => {
    // The workbook is named after the RFC and year this export asked for.
    const [r, a] = [rfc, anio];
    if (!r.trim()) {
      setError('Ingresa un RFC para exportar.');
      return;
    }
    ocupar(e.id, true);
    setError('');
    let feed: unknown;
    try {
      feed = await e.feed(r, a);
    } catch (err) {
      setError(textoError(err, 'Error al exportar'));
      ocupar(e.id, false);
      return;
    }
    ocupar(e.id, false);
    try {
      await guardarLibro(e.construir(feed as never[], r, a));
    } catch (err) {
      setError(err instanceof SinDatos ? err.message : textoError(err, 'Error al guardar el archivo'));
    }
  };

  return (
    <Pantalla titulo="Exportar a Excel" linea="Exportaciones especializadas de conceptos, impuestos y nómina">
      <div className="flex flex-wrap items-end gap-3">
        <Etiqueta texto="RFC">
          <CampoRfc value={rfc} onChange={setRfc} onBlur={() => rfc && void anios.cargar(rfc)} />
        </Etiqueta>
        <Etiqueta texto="Año">
          <SelectorAnio
            anios={anios.anios.length > 0 ? anios.anios : [String(new Date().getFullYear())]}
            value={anio}
            onChange={setAnio}
            todos="Todos los años"
          />
        </Etiqueta>
        {anios.cargando && <span className="pb-2 text-xs text-secundario">Cargando años…</span>}
        <span className="pb-2 text-xs text-secundario">
          Los exportados incluyen solo CFDIs con estatus <strong>Vigente</strong>.
        </span>
      </div>
      <CajaError texto={error} />
      <div className="grid grid-cols-1 gap-4 overflow-auto sm:grid-cols-2">
        {EXPORTACIONES.map((e) => (
          <TarjetaExportacion key={e.id} borde={e.borde} titulo={e.titulo} descripcion={e.descripcion}>
            <BotonExportar texto={e.boton} ocupado={!!ocupados[e.id]} onClick={() => void exportar(e)} />
            {e.id === 'nomina' && (
              <p className="mt-2 text-xs text-secundario">
                Si la exportación sale vacía, usa <strong>Importar XMLs</strong> en Facturas para actualizar la BD
                con los nuevos datos.
              </p>
            )}
          </TarjetaExportacion>
        ))}
        <TarjetaExportacion
          borde="border-slate-700"
          titulo="Complemento Comercio Exterior"
          descripcion="Exportación de CFDIs con complemento de Comercio Exterior (impuesto general de importación, fracciones arancelarias, etc.)."
        >
          <span className="flex items-center gap-2 text-sm italic text-tenue">
            <Globe size={14} />
            Próximamente
          </span>
        </TarjetaExportacion>
      </div>
    </Pantalla>
  );
}
