// The "DIOT" screen: one line per supplier for one RFC and month, a workbook and the SAT's
// batch text file.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { FileDown, FileText, Info } from 'lucide-react';
import { Pantalla } from '../components/Pantalla';
import {
  Aviso,
  BotonActualizar,
  CAMPO,
  CajaError,
  CampoRfc,
  Etiqueta,
  FILA,
  FILA_TOTAL,
  MarcoTabla,
  TD,
  TH,
  TH_SIN_COLOR,
} from '../components/Comunes';
import { SelectorPeriodo } from '../components/SelectorPeriodo';
import { exportarA } from '../components/guardar';
import { useRfc } from '../components/useRfc';
import { generar_txt_diot, obtener_diot, obtener_reporte_iva } from '../lib/commands';
import { useConsulta } from '../lib/consulta';
import { textoError } from '../lib/errors';
import { cuenta, formatMoney, formatEntero } from '../lib/format';
import { guardarTxt, nombreArchivoSeguro } from '../lib/xlsx';
import {
  archivoTxt,
  CAMPOS_TOTAL,
  celdaMonto,
  celdaTotal,
  compararIva,
  libroDiot,
  lineasTxt,
  lineasVisibles,
  mesYAnio,
  miles,
  notasLinea,
  periodoAnterior,
  regionOcho,
  totalesDiot,
  type DiotLinea,
} from './diot/calc';

interface MesIva {
  mes: string;
  iva_acreditable: number;
}

const COLUMNAS_MONTO: [keyof DiotLinea & string, string, string][] = [
  ['iva_16', 'IVA 16%', 'text-green-400'],
  ['iva_8', 'IVA 8%', ''],
  ['iva_0', 'IVA 0%', ''],
  ['iva_exento', 'Exento', ''],
  ['iva_retenido', 'IVA Retenido', 'text-yellow-400'],
];

export function Diot() {
  const [rfc, setRfc] = useRfc('activo');
  const [periodo, setPeriodo] = useState(() => periodoAnterior(new Date()));
  const [busqueda, setBusqueda] = useState('');
  const q = useConsulta<DiotLinea[], { rfc: string; periodo: string }>([], 'Error al generar DIOT');
  const { consultar } = q;
  // The VAT report of the same RFC and month, to set its creditable IVA beside the DIOT's.
  const iva = useConsulta<MesIva[], { rfc: string; periodo: string }>([], 'Error al consultar el reporte de IVA');
  const consultarIva = iva.consultar;
  const pedir = useCallback(
    (r: string, p: string) =>
      void consultar({ rfc: r, periodo: p }, () => obtener_diot(r, p) as Promise<never>, () => {
        void consultarIva({ rfc: r, periodo: p }, () => obtener_reporte_iva(r, p.split('-')[0]) as Promise<never>);
      }),
    [consultar, consultarIva],
  );

  useEffect(() => {
    if (rfc && periodo) pedir(rfc, periodo);
  }, [rfc, periodo, pedir]);
  const actualizar = () => {
    if (!rfc || !periodo) {
      q.setError('Ingresa RFC y período.');
      return;
    }
    pedir(rfc, periodo);
  };

  const lineas = q.datos;
  const visibles = useMemo(() => lineasVisibles(lineas, busqueda), [lineas, busqueda]);
  const totales = useMemo(() => totalesDiot(lineas), [lineas]);
  const { mes, anio } = mesYAnio(periodo);
  // Files are named after the query that produced the lines, never after the fields now.
  const de = q.clave ?? { rfc, periodo };
  // Compared only when the report answered for the query of the lines on screen.
  const comparacion = useMemo(() => {
    const c = q.clave;
    if (!c || !iva.clave || iva.clave.rfc !== c.rfc || iva.clave.periodo !== c.periodo) return null;
    const delMes = iva.datos.find((m) => m.mes === c.periodo);
    return compararIva(lineas, delMes?.iva_acreditable ?? 0);
  }, [lineas, q.clave, iva.clave, iva.datos]);
  const exportarExcel = () => exportarA(() => libroDiot(lineas, de.rfc, de.periodo), q.setError);
  const exportarTxt = async () => {
    // A supplier with nothing the file can carry is left out; its line on screen says why.
    const enTxt = lineasTxt(lineas);
    if (enTxt.length === 0) {
      q.setError('Ningún proveedor tiene montos que declarar en este período: no hay TXT que generar.');
      return;
    }
    try {
      const texto = await generar_txt_diot(enTxt);
      await guardarTxt(texto, nombreArchivoSeguro(archivoTxt(de.rfc, de.periodo)));
    } catch (e) {
      q.setError(textoError(e, 'Error al guardar el archivo'));
    }
  };
  const sinLineas = lineas.length === 0;

  return (
    <Pantalla
      titulo="DIOT"
      linea={`Declaración Informativa de Operaciones con Terceros — ${mes} ${anio}`}
      acciones={
        <>
          <BotonActualizar onClick={actualizar} cargando={q.cargando} />
          <button
            type="button"
            onClick={exportarExcel}
            disabled={sinLineas}
            className="flex items-center gap-2 rounded-lg bg-slate-600 px-3 py-2 text-sm whitespace-nowrap text-slate-200 hover:bg-slate-500 disabled:opacity-40"
          >
            <FileDown size={14} />
            Excel
          </button>
          <button
            type="button"
            onClick={exportarTxt}
            disabled={sinLineas}
            className="flex items-center gap-2 rounded-lg bg-blue-700 px-3 py-2 text-sm whitespace-nowrap text-white hover:bg-blue-600 disabled:opacity-40"
          >
            <FileText size={14} />
            Exportar TXT (SAT)
          </button>
        </>
      }
    >
      <div className="flex flex-wrap items-end gap-3">
        <Etiqueta texto="RFC del contribuyente">
          <CampoRfc value={rfc} onChange={setRfc} placeholder="RFC" ancho="192px" />
        </Etiqueta>
        <Etiqueta texto="Período (mes a declarar)">
          <SelectorPeriodo value={periodo} onChange={setPeriodo} />
        </Etiqueta>
      </div>
      <div className="flex gap-2 rounded-lg border border-blue-800/50 bg-blue-950/40 px-4 py-3 text-xs text-blue-300">
        <Info size={14} className="shrink-0" />
        <p>
          El TXT generado usa el <strong>formato 2025</strong> (54 campos, UTF-8) para carga batch en el portal del
          SAT. Incluye proveedores nacionales (tipo 04) y operaciones globales sin RFC (tipo 15/87). Los campos de
          zona fronteriza (RFN/RFS), importaciones e IVA no acreditable se dejan vacíos si no aplican. Verifica los
          montos antes de presentar.
        </p>
      </div>
      <CajaError texto={q.error} />
      {!sinLineas && (
        <>
          {/* Four tiles in a row where each holds its figure, else two. */}
          <div className="grid grid-cols-[repeat(auto-fit,minmax(13rem,1fr))] gap-3" data-testid="tarjetas-diot">
            {[
              ['Proveedores', lineas.length.toLocaleString('es-MX')],
              ['Total operaciones', formatMoney(totales.total_operaciones)],
              ['IVA 16% acreditable', formatMoney(totales.iva_16)],
              ['IVA retenido', formatMoney(totales.iva_retenido)],
            ].map(([e, v]) => (
              <div key={e} className="rounded-xl border border-slate-700 bg-slate-800 p-4 bajo:p-3">
                <div className="text-xs text-secundario">{e}</div>
                <div className="text-xl font-bold whitespace-nowrap text-slate-100 bajo:text-lg">{v}</div>
              </div>
            ))}
          </div>
          {comparacion && (
            <div
              data-testid="iva-diot"
              className={`rounded-lg border px-4 py-3 text-xs ${
                comparacion.causas.length === 0
                  ? 'border-slate-700 bg-slate-800 text-slate-300'
                  : 'border-amber-800/50 bg-amber-950/40 text-amber-200'
              }`}
            >
              <p>
                {`IVA acreditable del mes: DIOT ${formatMoney(comparacion.diot)} · Reporte de IVA ${formatMoney(
                  comparacion.reporte,
                )}. `}
                {comparacion.causas.length === 0
                  ? 'Coinciden.'
                  : `Diferencia de ${formatMoney(comparacion.diferencia)}:`}
              </p>
              {comparacion.causas.length > 0 && (
                <ul className="mt-1 list-disc pl-5">
                  {comparacion.causas.map((c) => (
                    <li key={c}>{c}</li>
                  ))}
                </ul>
              )}
            </div>
          )}
          {iva.error && <p className="text-xs text-secundario">{`No se pudo comparar con el reporte de IVA: ${iva.error}`}</p>}
          <input
            className={CAMPO}
            style={{ width: 288 }}
            placeholder="Buscar RFC o nombre de proveedor…"
            value={busqueda}
            onChange={(e) => setBusqueda(e.target.value)}
          />
        </>
      )}
      <MarcoTabla testId="tabla-diot">
        {q.cargando ? (
          <Aviso>Generando DIOT…</Aviso>
        ) : sinLineas ? (
          <Aviso>
            {rfc ? (
              <>
                <span>{`No hay operaciones con terceros para ${rfc} en ${mes} ${anio}.`}</span>
                <span className="text-xs">Importa las facturas recibidas de ese período desde Descarga Masiva.</span>
              </>
            ) : (
              <span>Ingresa el RFC del contribuyente.</span>
            )}
          </Aviso>
        ) : (
          <table className="w-full text-sm">
            <thead>
              <tr className="whitespace-nowrap">
                <th className={`${TH} text-left`}>Tipo</th>
                <th className={`${TH} text-left`}>RFC / Proveedor</th>
                <th className={`${TH} text-center`}>CFDIs</th>
                <th className={`${TH} text-right`}>Total ops.</th>
                {COLUMNAS_MONTO.map(([c, h, color]) => (
                  <th key={c} className={`${TH_SIN_COLOR} text-right ${color || 'text-secundario'}`}>
                    {h}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {visibles.map((l, i) => (
                <tr key={`${l.rfc_tercero}|${l.nombre}|${i}`} className={`${FILA} text-slate-200`}>
                  <td className={TD}>
                    <span
                      className={`rounded px-1.5 py-0.5 font-mono text-xs ${
                        l.tipo_tercero === '04' ? 'bg-blue-900/50 text-blue-300' : 'bg-slate-700 text-secundario'
                      }`}
                    >
                      {l.tipo_tercero}
                    </span>
                    <div className="mt-1 font-mono text-xs text-tenue" title="Tipo de operación">
                      {`Op. ${l.tipo_operacion}`}
                    </div>
                  </td>
                  <td className={TD}>
                    <div className="truncate" style={{ maxWidth: 220 }} title={l.nombre}>
                      {l.nombre || '—'}
                    </div>
                    <div className="font-mono text-xs text-tenue">{l.rfc_tercero || 'Sin RFC'}</div>
                    {notasLinea(l).map((t) => (
                      <div key={t} data-testid="nota-diot" className="mt-1 text-xs text-amber-300" style={{ maxWidth: 320 }}>
                        {t}
                      </div>
                    ))}
                    {regionOcho(l) && (
                      <div data-testid="nota-diot" className="mt-1 text-xs text-secundario" style={{ maxWidth: 320 }}>
                        {regionOcho(l)}
                      </div>
                    )}
                  </td>
                  <td className={`${TD} text-center text-secundario`}>{l.num_cfdi}</td>
                  <td className={`${TD} text-right font-mono text-slate-300`}>{miles(l.total_operaciones)}</td>
                  {COLUMNAS_MONTO.map(([c]) => (
                    <td key={c} className={`${TD} text-right font-mono`}>
                      {l[c] === 0 ? <span className="text-debil">—</span> : celdaMonto(l[c] as number)}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
            <tfoot>
              <tr className={`${FILA_TOTAL} font-semibold`}>
                <td colSpan={2} className={`${TD} uppercase text-slate-300`}>
                  {`Total — ${cuenta(lineas.length, 'proveedor', 'proveedores', formatEntero)}`}
                </td>
                {CAMPOS_TOTAL.map((c) => (
                  <td key={c} className={`${TD} font-mono ${c === 'num_cfdi' ? 'text-center' : 'text-right'}`}>
                    {celdaTotal(c, totales[c])}
                  </td>
                ))}
              </tr>
            </tfoot>
          </table>
        )}
      </MarcoTabla>
    </Pantalla>
  );
}
