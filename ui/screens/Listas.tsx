// The "Listas Negras SAT" screen: the CFDIs of one RFC whose issuer or receiver stands on a
// SAT taxpayer list, and the four lists, downloaded from the SAT or imported from a file.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { RefreshCw, Shield, ShieldAlert, ShieldCheck, TriangleAlert, Upload } from 'lucide-react';
import { Pantalla } from '../components/Pantalla';
import { BotonActualizar, CajaError, CampoRfc, Etiqueta, FILA, MarcoTabla, Parte, Pestanas, TD, TH } from '../components/Comunes';
import { useRfc } from '../components/useRfc';
import { descargar_lista_sat, importar_lista_negra, obtener_alertas_cfdis, obtener_stats_listas } from '../lib/commands';
import { useConsulta, useTurnos } from '../lib/consulta';
import { textoError } from '../lib/errors';
import { cuenta, formatDate, formatEntero, formatMoney } from '../lib/format';
import { pickFile } from '../lib/host';
import {
  alertaParte,
  botonesTarjeta,
  HOST_LISTAS,
  LISTAS,
  pestanaAlertas,
  sinAlertas,
  statsPorTipo,
  textoExito,
  textoListado,
  totalListas,
  type AlertaCfdi,
  type Listado,
  type ListaNegraStat,
  type Tinte,
} from './listas/calc';

const TINTES: Record<Tinte, string> = {
  red: 'bg-red-900/50 text-red-300 border-red-700',
  orange: 'bg-orange-900/50 text-orange-300 border-orange-700',
  yellow: 'bg-yellow-900/50 text-yellow-300 border-yellow-700',
  neutral: 'bg-slate-800 text-slate-300 border-slate-600',
};

/** The badge takes the tint of the party's most serious listing; on several lists, each listing
 *  follows with a mark of its own tint, that one first, so each colour shows where it comes from. */
function AlertaBadge({ texto, listas }: { texto: string; listas: Listado[] }) {
  if (!texto) return <span className="text-debil">—</span>;
  const { tinte, listados } = alertaParte(listas);
  const origen = listados[0];
  return (
    <div>
      <span
        data-tinte={tinte}
        title={origen && `Color por ${textoListado(origen)}`}
        className={`rounded border px-1.5 py-0.5 text-xs font-medium ${TINTES[tinte]}`}
      >
        {texto}
      </span>
      {listados.length === 1
        ? origen.situacion && <div className="mt-0.5 text-xs text-tenue">{origen.situacion}</div>
        : listados.map((l) => (
            <div key={l.tipo} data-tinte={l.tinte} className="mt-0.5 flex items-center gap-1 text-xs text-tenue">
              <span aria-hidden className={`inline-block h-2 w-2 shrink-0 rounded-full border ${TINTES[l.tinte]}`} />
              {textoListado(l)}
            </div>
          ))}
    </div>
  );
}

const BORDE: Record<string, string> = { red: 'border-red-800', orange: 'border-orange-800', yellow: 'border-yellow-800' };
const ICONO: Record<string, string> = { red: 'text-red-400', orange: 'text-orange-400', yellow: 'text-yellow-400' };

export function Listas() {
  const [rfc, setRfc] = useRfc('nunca');
  const [tab, setTab] = useState<'alertas' | 'listas'>('alertas');
  const [stats, setStats] = useState<ListaNegraStat[]>([]);
  const [importando, setImportando] = useState<string | null>(null);
  const [descargando, setDescargando] = useState<string | null>(null);
  const [exito, setExito] = useState('');
  const q = useConsulta<AlertaCfdi[], string>([], 'Error al verificar');
  const { consultar, setError } = q;
  const turnosStats = useTurnos();

  const cargarStats = useCallback(async () => {
    const n = turnosStats.nuevo();
    try {
      const s = (await obtener_stats_listas()) as unknown as ListaNegraStat[];
      if (turnosStats.vigente(n)) setStats(s);
    } catch {
      // A background load: the statistics shown stay.
    }
  }, [turnosStats]);
  const cargarAlertas = useCallback(
    async (r: string) => {
      if (r) await consultar(r, () => obtener_alertas_cfdis(r) as Promise<never>);
    },
    [consultar],
  );

  useEffect(() => {
    void cargarStats();
  }, [cargarStats]);
  useEffect(() => {
    void cargarAlertas(rfc);
  }, [rfc, cargarAlertas]);

  const statMap = useMemo(() => statsPorTipo(stats), [stats]);
  const total = useMemo(() => totalListas(stats), [stats]);
  const vacio = sinAlertas(total);
  const alertas = q.datos;

  // After a list changed: the statistics, then the alerts, each awaited.
  const recargar = async () => {
    await cargarStats();
    await cargarAlertas(rfc);
  };

  const onDescargar = async (tipo: string) => {
    setDescargando(tipo);
    setError('');
    setExito('');
    try {
      const n = await descargar_lista_sat(tipo);
      setExito(textoExito(tipo, n, 'descargados del SAT'));
      await recargar();
    } catch (e) {
      setError(textoError(e, 'Error al descargar'));
    } finally {
      setDescargando(null);
    }
  };

  const onImportar = async (tipo: string) => {
    let ruta: string | null;
    try {
      ruta = await pickFile(`Importar ${tipo}`, [{ name: 'Archivos CSV / TXT', extensions: ['csv', 'txt'] }]);
    } catch (e) {
      setError(textoError(e, 'Error al importar'));
      return;
    }
    if (ruta === null) return;
    setImportando(tipo);
    setError('');
    setExito('');
    try {
      const n = await importar_lista_negra(tipo, ruta);
      setExito(textoExito(tipo, n, 'importados'));
      await recargar();
    } catch (e) {
      setError(textoError(e, 'Error al importar'));
    } finally {
      setImportando(null);
    }
  };

  return (
    <Pantalla
      titulo="Listas Negras SAT"
      linea="Verifica emisores y receptores contra las listas del SAT"
      acciones={
        <BotonActualizar
          cargando={q.cargando}
          onClick={() => {
            void cargarStats();
            void cargarAlertas(rfc);
          }}
        />
      }
    >
      <CajaError texto={q.error} />
      {exito && !q.error && (
        <div
          role="status"
          data-testid="texto-exito"
          className="rounded-lg border border-green-700 bg-green-900/30 px-4 py-3 text-sm text-green-300"
        >
          {exito}
        </div>
      )}
      <Pestanas
        opciones={[
          ['alertas', pestanaAlertas(alertas.length)],
          ['listas', 'Gestionar listas'],
        ]}
        activa={tab}
        onChange={setTab}
      />
      {tab === 'alertas' ? (
        <>
          <div className="flex items-end gap-4">
            <Etiqueta texto="RFC a verificar">
              <CampoRfc value={rfc} onChange={setRfc} ancho="192px" />
            </Etiqueta>
            {total === 0 && (
              <span className="flex items-center gap-1 pb-2 text-xs text-amber-400">
                <TriangleAlert size={12} />
                No hay listas cargadas. Ve a "Gestionar listas" e importa los CSV del SAT.
              </span>
            )}
          </div>
          <MarcoTabla testId="tabla-alertas">
            {q.cargando ? (
              <div className="flex h-40 items-center justify-center text-sm text-tenue">Verificando…</div>
            ) : alertas.length === 0 ? (
              <div className="flex h-40 flex-col items-center justify-center gap-1" data-testid="sin-alertas">
                {vacio.verificado ? (
                  <ShieldCheck size={32} className="text-green-500" />
                ) : (
                  <Shield size={32} className="text-tenue" />
                )}
                <span className="text-slate-300">{vacio.titulo}</span>
                <span className="text-xs text-tenue">{vacio.detalle}</span>
              </div>
            ) : (
              <table className="w-full text-sm">
                <thead>
                  <tr>
                    {['Fecha', 'Tipo', 'Emisor', 'Receptor', 'Total', 'Alerta emisor', 'Alerta receptor'].map((h) => (
                      <th key={h} className={`${TH} text-left`}>
                        {h}
                      </th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  {alertas.map((a) => (
                    <tr key={a.uuid} className={`${FILA} text-secundario`}>
                      <td className={`${TD} whitespace-nowrap font-mono`}>{formatDate(a.fecha)}</td>
                      <td className={TD}>{a.tipo_cfdi}</td>
                      <td className={TD}>
                        <Parte nombre={a.nombre_emisor} rfc={a.rfc_emisor} ancho={160} />
                      </td>
                      <td className={TD}>
                        <Parte nombre={a.nombre_receptor} rfc={a.rfc_receptor} ancho={160} />
                      </td>
                      <td className={`${TD} whitespace-nowrap font-mono text-slate-300`}>{formatMoney(a.total)}</td>
                      <td className={TD}>
                        <AlertaBadge texto={a.alerta_emisor} listas={a.listas_emisor} />
                      </td>
                      <td className={TD}>
                        <AlertaBadge texto={a.alerta_receptor} listas={a.listas_receptor} />
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </MarcoTabla>
        </>
      ) : (
        <>
          <p className="text-xs text-secundario">
            Usa <strong className="text-slate-300">"Descargar del SAT"</strong> para importar automáticamente, o{' '}
            <strong className="text-slate-300">"CSV local"</strong> si ya tienes el archivo descargado. Los archivos
            provienen de <span className="font-mono text-slate-300">{HOST_LISTAS}</span>.
          </p>
          <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
            {LISTAS.map((l) => {
              const s = statMap.get(l.tipo);
              const b = botonesTarjeta(l.tipo, { importando, descargando });
              return (
                <div
                  key={l.tipo}
                  data-testid={`tarjeta-${l.tipo}`}
                  className={`rounded-xl border bg-slate-800 p-4 ${s ? BORDE[l.color] : 'border-slate-700'}`}
                >
                  <div className="flex items-center gap-2 font-semibold text-slate-100">
                    <ShieldAlert size={16} className={ICONO[l.color]} />
                    {l.label}
                  </div>
                  <p className="mt-1 text-xs text-secundario">{l.descripcion}</p>
                  <div className="mt-3 flex gap-2">
                    <button
                      type="button"
                      disabled={b.deshabilitados}
                      onClick={() => void onDescargar(l.tipo)}
                      className="flex items-center gap-1 rounded-md bg-blue-700 px-2 py-1 text-xs text-white hover:bg-blue-600 disabled:opacity-50"
                    >
                      <RefreshCw size={11} className={descargando === l.tipo ? 'animate-spin' : ''} />
                      {b.descargar}
                    </button>
                    <button
                      type="button"
                      disabled={b.deshabilitados}
                      onClick={() => void onImportar(l.tipo)}
                      className="flex items-center gap-1 rounded-md bg-slate-700 px-2 py-1 text-xs text-slate-200 hover:bg-slate-600 disabled:opacity-50"
                    >
                      <Upload size={11} className={importando === l.tipo ? 'animate-pulse' : ''} />
                      {b.importar}
                    </button>
                  </div>
                  <div className="mt-2 text-xs" data-testid="estado-lista">
                    {s ? (
                      <>
                        <span className="font-mono text-slate-300">{cuenta(s.total, 'RFC', 'RFCs', formatEntero)}</span>
                        <span className="text-debil"> · </span>
                        <span className="text-tenue">{`Actualizado ${s.fecha_actualizacion.slice(0, 10)}`}</span>
                      </>
                    ) : (
                      <span className="italic text-debil">Sin datos cargados</span>
                    )}
                  </div>
                </div>
              );
            })}
          </div>
        </>
      )}
    </Pantalla>
  );
}
