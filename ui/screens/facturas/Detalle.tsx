// The CFDI detail drawer: the listed row at once, the complete record when the core answers.
// Amounts are shown in the CFDI's own currency; only the payroll, always in pesos, is not. A
// payment CFDI has none of its own ("XXX"): its total says so in words.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Check, Copy, X } from 'lucide-react';
import { obtener_cfdi_detalle } from '../../lib/commands';
import { formatDate, formatMoney } from '../../lib/format';
import { esPesos } from '../../lib/pesos';
import type { Cfdi } from '../../lib/types';
import { FORMA_PAGO, METODO_PAGO, USO_CFDI } from './catalogos';
import { conDescripcion, formatTasa, importeCfdi, serieFolio, sinImporte, tipoNomina } from './detalle';
import { InsigniaEstatus, InsigniaTipo } from './Insignias';
import type { CfdiDetalle } from './tipos';

function Dato({ label, value, fuerte }: { label: string; value: string | number | null | undefined; fuerte?: boolean }) {
  if (value === null || value === undefined || value === '') return null;
  return (
    <div className="flex justify-between gap-4 border-b border-slate-800 py-1.5 text-sm">
      <span className={fuerte ? 'font-bold text-slate-300' : 'text-secundario'}>{label}</span>
      <span
        className={`text-right font-mono break-all ${fuerte ? 'font-bold text-slate-100' : 'text-xs text-slate-200'}`}
      >
        {value}
      </span>
    </div>
  );
}

function Seccion({ titulo, children }: { titulo: string; children: ReactNode }) {
  return (
    <section className="flex flex-col" aria-label={titulo}>
      <h3 className="mb-1 text-xs font-semibold tracking-wide text-tenue uppercase">{titulo}</h3>
      {children}
    </section>
  );
}

function Copiar({ texto }: { texto: string }) {
  const [copiado, setCopiado] = useState(false);
  const reloj = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(reloj.current), []);
  const copiar = () => {
    navigator.clipboard.writeText(texto).then(
      () => {
        setCopiado(true);
        clearTimeout(reloj.current);
        reloj.current = setTimeout(() => setCopiado(false), 1500);
      },
      () => {},
    );
  };
  return (
    <button type="button" title="Copiar" aria-label="Copiar" onClick={copiar} className="text-tenue hover:text-slate-200">
      {copiado ? <Check size={14} className="text-green-400" data-testid="copiado" /> : <Copy size={14} />}
    </button>
  );
}

function Cuerpo({ c, cargando }: { c: Cfdi | CfdiDetalle; cargando: boolean }) {
  const d = c as CfdiDetalle;
  const moneda = c.moneda;
  const impuestos = Array.isArray(d.impuestos) ? d.impuestos : [];
  const conceptos = Array.isArray(d.conceptos) ? d.conceptos : [];
  const n = d.nomina;
  return (
    <div className="flex flex-1 flex-col gap-5 overflow-y-auto p-5">
      {cargando && <p className="text-sm text-secundario">Cargando detalle…</p>}
      <Seccion titulo="General">
        <Dato label="Fecha" value={formatDate(c.fecha)} />
        <Dato label="Fecha timbrado" value={formatDate(c.fecha_timbrado)} />
        <Dato label="Serie / Folio" value={serieFolio(c.serie, c.folio)} />
        <Dato label="Lugar expedición" value={c.lugar_expedicion} />
        <Dato label="Método de pago" value={conDescripcion(METODO_PAGO, c.metodo_pago)} />
        <Dato label="Forma de pago" value={conDescripcion(FORMA_PAGO, c.forma_pago)} />
        <Dato label="Uso CFDI" value={conDescripcion(USO_CFDI, c.uso_cfdi)} />
      </Seccion>
      <Seccion titulo="Emisor">
        <Dato label="RFC" value={c.rfc_emisor} />
        <Dato label="Nombre" value={c.nombre_emisor} />
      </Seccion>
      <Seccion titulo="Receptor">
        <Dato label="RFC" value={c.rfc_receptor} />
        <Dato label="Nombre" value={c.nombre_receptor} />
      </Seccion>
      <Seccion titulo="Importes">
        <Dato label="Subtotal" value={importeCfdi(c.subtotal, moneda)} />
        {c.descuento > 0 && <Dato label="Descuento" value={importeCfdi(c.descuento, moneda)} />}
        <Dato label="Total" value={importeCfdi(c.total, moneda) ?? sinImporte(c.tipo)} fuerte />
        {!esPesos(moneda) && <Dato label="Tipo de cambio" value={String(c.tipo_cambio)} />}
      </Seccion>
      {impuestos.length > 0 && (
        <Seccion titulo="Impuestos">
          <table className="w-full text-xs">
            <thead>
              <tr className="text-tenue">
                <th className="py-1 text-left font-medium">Tipo</th>
                <th className="py-1 text-left font-medium">T/R</th>
                <th className="py-1 text-left font-medium">Tasa</th>
                <th className="py-1 text-right font-medium">Base</th>
                <th className="py-1 text-right font-medium">Importe</th>
              </tr>
            </thead>
            <tbody>
              {impuestos.map((i, k) => (
                <tr key={k} className="border-t border-slate-800 text-slate-300">
                  <td className="py-1">{i.tipo}</td>
                  <td className="py-1">{i.traslado_retencion === 'Traslado' ? 'Tras.' : 'Ret.'}</td>
                  <td className="py-1">{formatTasa(i.tasa, i.tipo_factor)}</td>
                  <td className="py-1 text-right font-mono">{importeCfdi(i.base_impuesto, moneda) ?? '—'}</td>
                  <td className="py-1 text-right font-mono">{importeCfdi(i.importe, moneda) ?? '—'}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </Seccion>
      )}
      {conceptos.length > 0 && (
        <Seccion titulo={`Conceptos (${conceptos.length})`}>
          <div className="flex flex-col gap-2">
            {conceptos.map((k, i) => {
              const unitario = importeCfdi(k.valor_unitario, moneda);
              const importe = importeCfdi(k.importe, moneda);
              return (
                <div key={i} data-testid="concepto" className="rounded-lg border border-slate-800 bg-slate-900 p-3 text-xs">
                  <div className="text-slate-200">{k.descripcion}</div>
                  <div className="mt-1 flex justify-between gap-2 text-secundario">
                    <span>
                      {String(k.cantidad)} {k.unidad || k.clave_unidad}
                    </span>
                    {unitario !== null && <span>@ {unitario}</span>}
                    {importe !== null && <span className="font-mono text-slate-100">{importe}</span>}
                  </div>
                  {k.descuento > 0 && <div className="mt-1 text-red-400/70">Desc. {importeCfdi(k.descuento, moneda)}</div>}
                </div>
              );
            })}
          </div>
        </Seccion>
      )}
      {n && (
        <Seccion titulo="Nómina">
          <Dato label="Tipo" value={tipoNomina(n.tipo_nomina)} />
          <Dato label="Período" value={`${formatDate(n.fecha_inicial_pago)} – ${formatDate(n.fecha_final_pago)}`} />
          <Dato label="Fecha pago" value={formatDate(n.fecha_pago)} />
          <Dato label="Días pagados" value={String(n.num_dias_pagados)} />
          <Dato label="RFC patrón" value={n.rfc_patron} />
          <Dato label="CURP" value={n.curp_trabajador} />
          <Dato label="NSS" value={n.num_seguridad_social} />
          <Dato label="Salario base" value={formatMoney(n.salario_base)} />
          <Dato label="SDI" value={formatMoney(n.salario_diario_integrado)} />
          <div className="mt-3 grid grid-cols-3 gap-2 text-xs">
            {(
              [
                ['Percepciones', n.total_percepciones, 'text-green-300 bg-green-900/30'],
                ['Deducciones', n.total_deducciones, 'text-red-300 bg-red-900/30'],
                ['Otros pagos', n.total_otros_pagos, 'text-blue-300 bg-blue-900/40'],
              ] as const
            ).map(([l, v, tinte]) => (
              <div key={l} className={`rounded-lg p-2 ${tinte}`}>
                <div className="text-secundario">{l}</div>
                <div className="font-mono">{formatMoney(v)}</div>
              </div>
            ))}
          </div>
        </Seccion>
      )}
    </div>
  );
}

export function Detalle({ cfdi, onClose }: { cfdi: Cfdi | null; onClose: () => void }) {
  const [detalle, setDetalle] = useState<{ uuid: string; cfdi: Cfdi | CfdiDetalle } | null>(null);
  const [cargando, setCargando] = useState(false);
  const actual = useRef(cfdi);
  actual.current = cfdi;
  const uuid = cfdi?.uuid ?? null;

  useEffect(() => {
    if (uuid === null) {
      setDetalle(null);
      setCargando(false);
      return;
    }
    // An answer for a CFDI no longer selected is dropped: the body shows only the selected one.
    let vigente = true;
    const fila = actual.current!;
    setCargando(true);
    obtener_cfdi_detalle(uuid)
      .then(
        (d) => vigente && setDetalle({ uuid, cfdi: d as unknown as CfdiDetalle }),
        () => vigente && setDetalle({ uuid, cfdi: fila }),
      )
      .finally(() => vigente && setCargando(false));
    return () => {
      vigente = false;
    };
  }, [uuid]);

  useEffect(() => {
    if (uuid === null) return;
    const tecla = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, [uuid, onClose]);

  const mostrado = cfdi && (detalle && detalle.uuid === cfdi.uuid ? detalle.cfdi : cfdi);
  return (
    <>
      {cfdi && <div data-testid="fondo-detalle" className="fixed inset-0 z-40 bg-black/40" onClick={onClose} />}
      <aside
        role="dialog"
        aria-label="Detalle del CFDI"
        data-testid="detalle"
        aria-hidden={!cfdi}
        className={`fixed inset-y-0 right-0 z-50 flex w-[480px] flex-col border-l border-slate-700 bg-slate-950 shadow-2xl transition-transform duration-200 ${
          cfdi ? 'translate-x-0' : 'translate-x-full'
        }`}
      >
        {cfdi && mostrado && (
          <>
            <header className="flex items-start justify-between gap-3 border-b border-slate-700 p-5">
              <div className="flex min-w-0 flex-col gap-2">
                <div className="flex gap-2">
                  <InsigniaTipo tipo={cfdi.tipo} />
                  <InsigniaEstatus estatus={cfdi.estatus} />
                </div>
                <div className="flex items-center gap-2">
                  <span className="font-mono text-xs break-all text-tenue" data-testid="uuid-detalle">
                    {cfdi.uuid}
                  </span>
                  <Copiar key={cfdi.uuid} texto={cfdi.uuid} />
                </div>
              </div>
              <button type="button" aria-label="Cerrar" onClick={onClose} className="text-secundario hover:text-slate-100">
                <X size={18} />
              </button>
            </header>
            <Cuerpo c={mostrado} cargando={cargando} />
          </>
        )}
      </aside>
    </>
  );
}
