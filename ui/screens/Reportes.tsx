// The "Reportes" screen: the monthly VAT / ISR report of one RFC and year, and the cancelled
// CFDIs. Only the active tab's panel exists.
import { useMemo, useState } from 'react';
import { Minus, TrendingDown, TrendingUp } from 'lucide-react';
import { Pantalla } from '../components/Pantalla';
import {
  Aviso,
  BotonActualizar,
  BotonExcel,
  CajaError,
  CampoRfc,
  Etiqueta,
  FILA,
  FILA_TOTAL,
  Guion,
  MarcoTabla,
  Parte,
  SelectorAnio,
  TD,
  Pestanas,
  TH,
} from '../components/Comunes';
import { SelectorFecha } from '../components/SelectorFecha';
import { serieFolio } from '../components/exportes';
import { exportarA } from '../components/guardar';
import { useAnioDelRfc } from '../components/useAnios';
import { useReporteAnual } from '../components/useReporteAnual';
import { useRfc } from '../components/useRfc';
import { obtener_canceladas, obtener_reporte_iva } from '../lib/commands';
import { useConsulta } from '../lib/consulta';
import { cuenta, formatDate, formatMoney, formatEntero, importeCfdi, sinImporte } from '../lib/format';
import {
  CAMPOS_MONTO,
  clasificarNeto,
  esGuion,
  guionEnTotal,
  libroCanceladas,
  libroIva,
  mesAlCentavo,
  nombreMes,
  resumenCanceladas,
  saldoIva,
  totalesAnuales,
  type CfdiCancelado,
  type ReporteMensual,
} from './reportes/calc';

const ENCABEZADOS = [
  'Ingresos',
  'Gastos',
  'IVA Trasladado',
  'IVA Acreditable',
  'IVA Retenido',
  'ISR Retenido',
  'IEPS Tras.',
  'IEPS Acred.',
  'IVA Neto',
];

function CeldaIvaNeto({ valor }: { valor: number }) {
  const c = clasificarNeto(valor);
  const [Icono, clase] =
    c === 'cero' ? [Minus, 'text-tenue'] : c === 'pagar' ? [TrendingUp, 'font-semibold text-red-400'] : [TrendingDown, 'font-semibold text-green-400'];
  return (
    <span className={`inline-flex items-center gap-1 whitespace-nowrap ${clase}`}>
      <Icono size={12} className="shrink-0" />
      {formatMoney(c === 'cero' ? 0 : valor)}
    </span>
  );
}

function CeldaMonto({ valor }: { valor: number }) {
  return esGuion(valor) ? <Guion /> : <span className="font-mono whitespace-nowrap">{formatMoney(valor)}</span>;
}

function PanelIvaMensual() {
  const [rfc, setRfc] = useRfc('trabajo');
  const { anio, setAnio, anios } = useAnioDelRfc(rfc);
  const q = useReporteAnual<ReporteMensual>(rfc, anio, obtener_reporte_iva, 'Error al generar el reporte');

  const actualizar = () => {
    if (!rfc) {
      q.setError('Ingresa un RFC para generar el reporte.');
      return;
    }
    q.recargar();
  };

  const filas = q.datos;
  // Each month to the cent, so that the annual row is the sum of the months shown.
  const meses = useMemo(() => filas.map(mesAlCentavo), [filas]);
  const totales = useMemo(() => totalesAnuales(filas), [filas]);
  const exportar = () =>
    exportarA(() => libroIva(filas, q.clave?.rfc ?? rfc, q.clave?.anio ?? anio), q.setError);

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-4 bajo:gap-3">
      <div className="flex flex-wrap items-end gap-3">
        <Etiqueta texto="RFC">
          <CampoRfc value={rfc} onChange={setRfc} />
        </Etiqueta>
        <Etiqueta texto="Año fiscal">
          <SelectorAnio anios={anios} value={anio} onChange={setAnio} />
        </Etiqueta>
        <div className="ml-auto flex gap-2">
          <BotonActualizar onClick={actualizar} cargando={q.cargando} />
          <BotonExcel onClick={exportar} disabled={filas.length === 0} />
        </div>
      </div>
      <CajaError texto={q.error} />
      <p className="flex items-center gap-4 text-xs text-tenue">
        <span className="inline-flex items-center gap-1">
          <TrendingUp size={12} className="text-red-400" />
          IVA neto positivo = a pagar al SAT
        </span>
        <span className="inline-flex items-center gap-1">
          <TrendingDown size={12} className="text-green-400" />
          IVA neto negativo = saldo a favor
        </span>
      </p>
      {/* The net VAT, the figure this table is read for, stays in view while the others scroll. */}
      <MarcoTabla testId="tabla-iva" ultimaFija alto="min-h-40 bajo:min-h-72">
        {q.cargando ? (
          <Aviso>Calculando impuestos…</Aviso>
        ) : filas.length === 0 && !rfc ? (
          <Aviso>Ingresa un RFC para generar el reporte.</Aviso>
        ) : filas.length === 0 ? (
          <Aviso>
            <span>{`No hay datos para ${rfc} en ${anio}.`}</span>
            <span className="text-xs">Importa CFDIs desde Descarga Masiva primero.</span>
          </Aviso>
        ) : (
          <table className="w-full text-sm">
            <thead>
              <tr>
                <th className={`${TH} text-left`}>Mes</th>
                {ENCABEZADOS.map((h) => (
                  <th key={h} className={`${TH} text-right`}>
                    {h}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {meses.map((f) => (
                <tr key={f.mes} className={`${FILA} text-slate-200`}>
                  <td className={TD}>{nombreMes(f.mes)}</td>
                  {CAMPOS_MONTO.slice(0, 8).map((c) => (
                    <td key={c} className={`${TD} text-right`}>
                      <CeldaMonto valor={f[c]} />
                    </td>
                  ))}
                  <td className={`${TD} text-right`}>
                    <CeldaIvaNeto valor={f.iva_neto} />
                  </td>
                </tr>
              ))}
            </tbody>
            <tfoot>
              <tr className={FILA_TOTAL}>
                <td className={`${TD} text-xs font-semibold uppercase`}>Total anual</td>
                {CAMPOS_MONTO.slice(0, 8).map((c) => (
                  <td key={c} className={`${TD} text-right font-mono whitespace-nowrap`}>
                    {guionEnTotal(c, totales[c]) ? '—' : formatMoney(totales[c])}
                  </td>
                ))}
                <td className={`${TD} text-right`}>
                  <CeldaIvaNeto valor={totales.iva_neto} />
                </td>
              </tr>
            </tfoot>
          </table>
        )}
      </MarcoTabla>
      {filas.length > 0 && <ResumenDeclaracion anio={anio} totales={totales} />}
    </div>
  );
}

function ResumenDeclaracion({ anio, totales }: { anio: string; totales: ReturnType<typeof totalesAnuales> }) {
  const tiles: [string, number][] = [
    ['IVA Trasladado', totales.iva_trasladado],
    ['IVA Acreditable', totales.iva_acreditable],
    ['IVA Retenido', totales.iva_retenido],
    ['ISR Retenido', totales.isr_retenido],
  ];
  const saldo = saldoIva(totales.iva_neto);
  const tinte = { pagar: 'bg-red-900/30 text-red-400', favor: 'bg-green-900/30 text-green-400', cero: 'bg-slate-900/50 text-slate-100' };
  // The type follows the tile's width, so that 17 characters ("$1,000,000,000.00") fit.
  const cifra = 'font-mono text-[clamp(0.75rem,8.5cqi,1rem)] whitespace-nowrap';
  return (
    <div data-testid="resumen-declaracion" className="rounded-xl border border-slate-700 bg-slate-800 p-4">
      <h2 className="mb-3 text-xs font-semibold uppercase tracking-wide text-secundario">
        {`Resumen de declaración ${anio}`}
      </h2>
      {/* As many tiles in a row as hold the longest figure; each figure's type follows its tile. */}
      <div className="grid grid-cols-[repeat(auto-fit,minmax(10rem,1fr))] gap-3">
        {tiles.map(([t, v]) => (
          <div key={t} className="@container min-w-0 rounded-lg bg-slate-900/50 p-3">
            <div className="text-xs text-secundario">{t}</div>
            <div className={`${cifra} text-slate-100`}>{formatMoney(v)}</div>
          </div>
        ))}
        <div className={`@container min-w-0 rounded-lg p-3 ${tinte[saldo.tono]}`} data-testid="saldo-iva">
          <div className="text-xs text-secundario">{saldo.etiqueta}</div>
          <div className={cifra}>{formatMoney(saldo.monto)}</div>
        </div>
      </div>
    </div>
  );
}

function PanelCanceladas() {
  const [rfc, setRfc] = useRfc('trabajo');
  const [inicio, setInicio] = useState('');
  const [fin, setFin] = useState('');
  const q = useConsulta<CfdiCancelado[], { rfc: string }>([], 'Error al cargar canceladas');
  const filas = q.datos;
  const resumen = useMemo(() => resumenCanceladas(filas), [filas]);
  const consultar = () =>
    void q.consultar({ rfc }, () => obtener_canceladas(rfc, inicio, fin) as Promise<never>);
  const exportar = () => exportarA(() => libroCanceladas(filas, q.clave?.rfc ?? rfc), q.setError);

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-4 bajo:gap-3">
      <div className="flex flex-wrap items-end gap-3">
        <Etiqueta texto="RFC">
          <CampoRfc value={rfc} onChange={setRfc} />
        </Etiqueta>
        <Etiqueta texto="Fecha inicio">
          <div data-testid="fecha-inicio">
            <SelectorFecha value={inicio} onChange={setInicio} />
          </div>
        </Etiqueta>
        <Etiqueta texto="Fecha fin">
          <div data-testid="fecha-fin">
            <SelectorFecha value={fin} onChange={setFin} />
          </div>
        </Etiqueta>
        <BotonActualizar onClick={consultar} cargando={q.cargando} texto="Consultar" />
        <div className="ml-auto">
          <BotonExcel onClick={exportar} disabled={filas.length === 0} />
        </div>
      </div>
      <CajaError texto={q.error} />
      {filas.length > 0 && (
        <p data-testid="resumen-canceladas" className="text-xs text-secundario">
          {`${cuenta(resumen.cuantos, 'CFDI cancelado', 'CFDIs cancelados', formatEntero)} · Monto total: `}
          <span className="font-mono">{formatMoney(resumen.total)}</span>
          {resumen.enOtraMoneda && ' · Sumas en pesos: cada factura a su tipo de cambio.'}
        </p>
      )}
      <MarcoTabla testId="tabla-canceladas">
        {q.cargando ? (
          <Aviso>Cargando canceladas…</Aviso>
        ) : filas.length === 0 ? (
          <Aviso>Selecciona un RFC y rango de fechas, luego presiona Consultar.</Aviso>
        ) : (
          <table className="w-full text-sm">
            <thead>
              <tr>
                {['Fecha', 'Tipo', 'Serie/Folio', 'Emisor', 'Receptor'].map((h) => (
                  <th key={h} className={`${TH} text-left`}>
                    {h}
                  </th>
                ))}
                <th className={`${TH} text-right`}>Subtotal</th>
                <th className={`${TH} text-right`}>Total</th>
                <th className={`${TH} text-center`}>Moneda</th>
                <th className={`${TH} text-center`}>Método</th>
              </tr>
            </thead>
            <tbody>
              {filas.map((f) => (
                <tr key={f.uuid} className={`${FILA} text-slate-300`}>
                  <td className={TD}>{formatDate(f.fecha)}</td>
                  <td className={TD}>{f.tipo}</td>
                  <td className={`${TD} font-mono`}>{serieFolio(f.serie, f.folio) || '—'}</td>
                  <td className={TD}>
                    <Parte nombre={f.nombre_emisor} rfc={f.rfc_emisor} />
                  </td>
                  <td className={TD}>
                    <Parte nombre={f.nombre_receptor} rfc={f.rfc_receptor} />
                  </td>
                  <td className={`${TD} text-right font-mono whitespace-nowrap`}>{importeCfdi(f.subtotal, f.moneda) ?? <Guion />}</td>
                  <td className={`${TD} text-right font-mono whitespace-nowrap`}>
                    {importeCfdi(f.total, f.moneda) ?? <span className="font-sans text-tenue">{sinImporte(f.tipo)}</span>}
                  </td>
                  <td className={`${TD} text-center`}>{f.moneda}</td>
                  <td className={`${TD} text-center`}>{f.metodo_pago || '—'}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </MarcoTabla>
    </div>
  );
}

export function Reportes() {
  const [tab, setTab] = useState<'iva' | 'canceladas'>('iva');
  return (
    <Pantalla titulo="Reportes" linea="Análisis fiscal de tus CFDIs">
      <Pestanas
        opciones={[
          ['iva', 'IVA / ISR Mensual'],
          ['canceladas', 'Canceladas'],
        ]}
        activa={tab}
        onChange={setTab}
      />
      {tab === 'iva' ? <PanelIvaMensual /> : <PanelCanceladas />}
    </Pantalla>
  );
}
