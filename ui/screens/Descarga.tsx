// The "Descarga Masiva" screen: load or prove an e.firma, set a request, follow the download,
// resume an unfinished request and look through the history. The run itself is the workflow
// (descarga/flujo.ts); this screen owns the form, the flags and what the user sees. Text from
// the SAT, the core or a certificate is rendered as text only.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useLocation } from 'react-router';
import {
  ChevronDown,
  ChevronRight,
  CircleAlert,
  CircleCheck,
  CirclePlus,
  Download,
  FolderOpen,
  History,
  Key,
  Loader2,
  RefreshCw,
  RotateCcw,
  Upload,
} from 'lucide-react';
import * as comandos from '../lib/commands';
import { textoError } from '../lib/errors';
import { confirmar, pickFile } from '../lib/host';
import type { SolicitudGuardada, TokenResult } from '../lib/types';
import { SelectorFecha } from '../components/SelectorFecha';
import { rfcDeTrabajo, useFielStore } from '../stores/fielStore';
import {
  accionFila,
  colorEstado,
  errorRango,
  faltaRango,
  fechaCreada,
  formularioDeReintento,
  lineaFechas,
  lineaPendiente,
  lineaXmls,
  mayuscula,
  periodo,
  puedeIniciar,
} from './descarga/derivados';
import { iniciar, reanudar, type Entorno, type Formulario, type Paso, type Progreso, type Vista } from './descarga/flujo';

const FORM_VACIO: Formulario = {
  fechaInicio: '',
  fechaFin: '',
  direccion: 'recibidas',
  tipoComprobante: '',
  uuid: '',
  rfcEmisor: '',
  receptores: '',
};
const PROGRESO_CERO: Progreso = { total: 0, descargados: 0, xmls: 0, mensaje: '' };

const entorno: Entorno = {
  cmd: comandos,
  ahora: () => Date.now(),
  esperar: (ms) => new Promise((r) => setTimeout(r, ms)),
  confirmar,
  setToken: (t) => useFielStore.getState().setToken(t),
  soltarToken: (t: TokenResult) => {
    if (useFielStore.getState().token === t) useFielStore.getState().clearToken();
  },
};

const INPUT = 'w-full rounded-md border bg-slate-900 px-3 py-2 text-sm text-slate-100 outline-none focus:border-blue-500';
const ETIQUETA = 'mb-1 block text-xs font-medium text-slate-400';

function Tarjeta({ borde, children, testid }: { borde: string; children: ReactNode; testid?: string }) {
  return (
    <section className={`rounded-xl border bg-slate-800 p-5 ${borde}`} data-testid={testid}>
      {children}
    </section>
  );
}

export function Descarga() {
  const location = useLocation();
  const fielInfo = useFielStore((s) => s.fielInfo);
  const fielActivaId = useFielStore((s) => s.fielActivaId);
  const rfc = useFielStore(rfcDeTrabajo);
  const setFiel = useFielStore((s) => s.setFiel);
  const setRfcActivo = useFielStore((s) => s.setRfcActivo);

  // Read once, when the screen opens.
  const [modoAgregar, setModoAgregar] = useState(
    () => (location.state as { agregarFiel?: unknown } | null)?.agregarFiel === true && fielInfo !== null,
  );
  const [cerPath, setCerPath] = useState(() => (modoAgregar ? '' : useFielStore.getState().cerPath));
  const [keyPath, setKeyPath] = useState(() => (modoAgregar ? '' : useFielStore.getState().keyPath));
  const [password, setPassword] = useState('');
  const [validada, setValidada] = useState(false);
  const [ocupado, setOcupado] = useState(false);
  const [error, setError] = useState('');
  const [diag, setDiag] = useState('');
  const [paso, setPaso] = useState<Paso>(() => (fielInfo ? 'solicitud' : 'fiel'));
  const [form, setForm] = useState<Formulario>(FORM_VACIO);
  const [avanzadas, setAvanzadas] = useState(false);
  const [carpeta, setCarpeta] = useState('');
  const [progreso, setProgreso] = useState<Progreso>(PROGRESO_CERO);
  const [cancelado, setCancelado] = useState(false);
  const cancelRef = useRef(false);
  const [pendiente, setPendiente] = useState<SolicitudGuardada | null>(null);
  const [historial, setHistorial] = useState<SolicitudGuardada[]>([]);
  const [historialCargado, setHistorialCargado] = useState(false);
  const [historialAbierto, setHistorialAbierto] = useState(false);
  const [cargandoHistorial, setCargandoHistorial] = useState(false);
  const raiz = useRef<HTMLDivElement>(null);
  const passwordRef = useRef<HTMLInputElement>(null);
  const rfcRef = useRef(rfc);
  rfcRef.current = rfc;

  const campo = <K extends keyof Formulario>(k: K, v: Formulario[K]) => setForm((f) => ({ ...f, [k]: v }));

  // The sidebar switched the active e.firma: take its paths and ask for the password again, so
  // no request is signed with one taxpayer's certificate for another's RFC. A run already
  // going keeps its own copies. In add mode the files being loaded are the user's new ones.
  const activaAlAbrir = useRef(fielActivaId);
  useEffect(() => {
    if (fielActivaId === activaAlAbrir.current) return;
    activaAlAbrir.current = fielActivaId;
    setValidada(false);
    if (modoAgregar) return;
    const s = useFielStore.getState();
    setCerPath(s.cerPath);
    setKeyPath(s.keyPath);
    setPassword('');
  }, [fielActivaId, modoAgregar]);

  const buscarPendiente = useCallback(async (r: string) => {
    if (!r) return;
    try {
      const p = await comandos.obtener_solicitud_pendiente(r);
      if (rfcRef.current === r) setPendiente(p ?? null);
    } catch {
      // a background lookup keeps what it showed
    }
  }, []);

  const cargarHistorial = useCallback(async (r: string) => {
    if (!r) return;
    setCargandoHistorial(true);
    try {
      const lista = await comandos.obtener_historial_solicitudes(r);
      if (rfcRef.current === r) {
        setHistorial(Array.isArray(lista) ? lista : []);
        setHistorialCargado(true);
      }
    } catch {
      // the list keeps its rows
    } finally {
      setCargandoHistorial(false);
    }
  }, []);

  // Another working RFC: nothing of the previous one's requests stays on screen.
  const rfcAnterior = useRef(rfc);
  useEffect(() => {
    if (rfcAnterior.current !== rfc) {
      rfcAnterior.current = rfc;
      setPendiente(null);
      setHistorial([]);
      setHistorialCargado(false);
    }
    void buscarPendiente(rfc);
  }, [rfc, buscarPendiente]);

  useEffect(() => {
    if (historialAbierto) void cargarHistorial(rfc);
  }, [historialAbierto, rfc, cargarHistorial]);

  useEffect(() => {
    // Only when the screen opens, with the field empty.
    if (fielInfo && !modoAgregar) passwordRef.current?.focus();
  }, []);

  const vista: Vista = {
    paso: setPaso,
    progreso: (p) => setProgreso((v) => ({ ...v, ...p })),
    error: setError,
    diagnostico: setDiag,
    carpeta: setCarpeta,
    cancelacion: (on) => {
      cancelRef.current = on;
      setCancelado(on);
    },
    olvidarPendiente: () => setPendiente(null),
  };
  const corrida = () => ({
    efirma: { cerPath, keyPath, password },
    rfc,
    vista,
    cancelado: () => cancelRef.current,
  });

  // After every run, whatever its outcome: the history and the pending request again, so the
  // banner never offers a request that has just finished.
  const despuesDeCorrer = (r: string) => {
    void cargarHistorial(r);
    void buscarPendiente(r);
  };

  const alIniciar = async () => {
    const r = rfc;
    try {
      await iniciar(entorno, corrida(), form);
    } finally {
      despuesDeCorrer(r);
    }
  };

  const alReanudar = async (sol: SolicitudGuardada) => {
    const r = rfc;
    try {
      await reanudar(entorno, corrida(), sol);
    } finally {
      despuesDeCorrer(r);
    }
  };

  const validarFiel = async () => {
    if (!cerPath || !keyPath || !password) {
      setError('Selecciona ambos archivos e ingresa tu contraseña.');
      return;
    }
    setError('');
    setOcupado(true);
    try {
      const info = await comandos.validar_fiel(cerPath, keyPath, password);
      if (!info.vigente) {
        setError(`La FIEL está vencida (venció el ${info.fecha_vencimiento}). Renuévala en el SAT.`);
        return;
      }
      setFiel(info, cerPath, keyPath);
      // The store now holds this e.firma as active: not a switch to react to.
      activaAlAbrir.current = useFielStore.getState().fielActivaId;
      setModoAgregar(false);
      setPaso('solicitud');
      setValidada(true);
    } catch (e) {
      setError(textoError(e, 'Error al validar la FIEL'));
    } finally {
      setOcupado(false);
    }
  };

  const validarPassword = async () => {
    if (!password || ocupado) return;
    setError('');
    setOcupado(true);
    try {
      await comandos.validar_fiel(cerPath, keyPath, password);
      setValidada(true);
    } catch {
      setValidada(false);
      setError('Contraseña incorrecta. Verifica e intenta de nuevo.');
    } finally {
      setOcupado(false);
    }
  };

  const elegirArchivo = async (tipo: 'cer' | 'key') => {
    const ruta =
      tipo === 'cer'
        ? await pickFile('Seleccionar certificado .cer', [{ name: 'Certificado FIEL', extensions: ['cer'] }])
        : await pickFile('Seleccionar llave privada .key', [{ name: 'Llave privada FIEL', extensions: ['key'] }]);
    if (ruta === null) return;
    if (tipo === 'cer') setCerPath(ruta);
    else setKeyPath(ruta);
  };

  const agregarOtra = () => {
    setModoAgregar(true);
    setCerPath('');
    setKeyPath('');
    setPassword('');
    setError('');
  };

  const cancelarAgregar = () => {
    const s = useFielStore.getState();
    setModoAgregar(false);
    setCerPath(s.cerPath);
    setKeyPath(s.keyPath);
    setPassword('');
    setError('');
  };

  const reintentar = (s: SolicitudGuardada) => {
    const r = formularioDeReintento(s, form);
    setForm(r.form);
    if (r.avanzadas) setAvanzadas(true);
    if (s.destino_dir) setCarpeta(s.destino_dir);
    setError('');
    setPaso('solicitud');
    setProgreso(PROGRESO_CERO);
    setHistorialAbierto(false);
    // The main area is what scrolls; the window itself never does.
    raiz.current?.closest('main')?.scrollTo({ top: 0, behavior: 'smooth' });
  };

  const conFiel = fielInfo !== null;
  const rango = errorRango(form);
  const linea = lineaFechas(form);
  const puede = puedeIniciar(validada, form);
  const lookFecha = `bg-slate-900 border ${rango ? 'border-red-600' : 'border-slate-600'} rounded-md text-sm text-slate-100 outline-none focus:border-blue-500`;

  return (
    <div ref={raiz} className="flex max-w-[42rem] flex-col gap-5 p-6">
      <header>
        <h1 className="text-2xl font-bold text-slate-100">Descarga Masiva</h1>
        <p className="text-sm text-slate-400">Descarga tus CFDIs directamente del SAT usando tu e.firma (FIEL)</p>
      </header>

      {!modoAgregar && validada && pendiente && paso === 'solicitud' && (
        <div className="flex items-center gap-3 rounded-xl border border-amber-600 bg-amber-900/30 p-4" data-testid="banner-pendiente">
          <RotateCcw size={18} className="shrink-0 text-amber-400" />
          <div className="min-w-0 flex-1">
            <p className="text-sm font-semibold text-amber-200">Descarga anterior incompleta</p>
            <p className="truncate text-xs text-amber-100/80">
              {lineaPendiente(pendiente)} · Estado: <span className="font-mono">{pendiente.estado}</span>
            </p>
          </div>
          <button
            type="button"
            onClick={() => void alReanudar(pendiente)}
            className="rounded-lg bg-amber-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-amber-500"
          >
            Reanudar
          </button>
          <button type="button" onClick={() => setPendiente(null)} className="text-sm text-amber-200 hover:text-white">
            Ignorar
          </button>
        </div>
      )}

      <Tarjeta borde={paso === 'fiel' ? 'border-blue-500' : 'border-slate-700'} testid="tarjeta-fiel">
        <div className="mb-4 flex items-center gap-2">
          {conFiel && !modoAgregar ? (
            <CircleCheck size={18} className="text-green-500" />
          ) : (
            <Key size={18} className="text-blue-400" />
          )}
          <h2 className="flex-1 font-semibold text-slate-100">
            {modoAgregar ? 'Agregar nueva e.firma (FIEL)' : '1. Cargar e.firma (FIEL)'}
          </h2>
          {conFiel && !modoAgregar && <span className="font-mono text-sm text-green-400">{fielInfo.rfc}</span>}
        </div>

        {!conFiel || modoAgregar ? (
          <div className="flex flex-col gap-3">
            {modoAgregar && (
              <p className="rounded-lg border border-blue-800 bg-blue-900/30 p-3 text-xs text-blue-200">
                La FIEL activa <b className="font-mono">{rfc}</b> seguirá guardada. Puedes cambiar entre FIELs desde la
                barra lateral.
              </p>
            )}
            {(
              [
                ['cer', 'Certificado (.cer)', cerPath],
                ['key', 'Llave privada (.key)', keyPath],
              ] as const
            ).map(([tipo, etiqueta, ruta]) => (
              <div key={tipo}>
                <label className={ETIQUETA} htmlFor={`ruta-${tipo}`}>
                  {etiqueta}
                </label>
                <div className="flex gap-2">
                  <input id={`ruta-${tipo}`} readOnly value={ruta} className={`${INPUT} border-slate-600`} />
                  <button
                    type="button"
                    onClick={() => void elegirArchivo(tipo)}
                    aria-label={`Seleccionar ${etiqueta}`}
                    className="flex shrink-0 items-center gap-1.5 rounded-md bg-slate-700 px-3 text-sm text-slate-100 hover:bg-slate-600"
                  >
                    <Upload size={14} />
                    Seleccionar
                  </button>
                </div>
              </div>
            ))}
            <div>
              <label className={ETIQUETA} htmlFor="password-fiel">
                Contraseña de clave privada
              </label>
              <input
                id="password-fiel"
                type="password"
                autoComplete="off"
                placeholder="••••••••"
                value={password}
                onChange={(e) => setPassword(e.target.value)}
                onKeyDown={(e) => e.key === 'Enter' && void validarFiel()}
                className={`${INPUT} border-slate-600`}
              />
            </div>
            <div className="flex items-center gap-3">
              <button
                type="button"
                disabled={ocupado}
                onClick={() => void validarFiel()}
                className="flex items-center gap-2 rounded-lg bg-blue-600 px-4 py-2 text-sm font-medium text-white hover:bg-blue-700 disabled:opacity-50"
              >
                {ocupado ? <Loader2 size={14} className="animate-spin" /> : <Key size={14} />}
                {ocupado ? 'Validando...' : 'Validar FIEL'}
              </button>
              {modoAgregar && (
                <button type="button" onClick={cancelarAgregar} className="text-sm text-slate-400 hover:text-slate-100">
                  Cancelar
                </button>
              )}
            </div>
          </div>
        ) : (
          <div className="flex flex-col gap-3 text-sm">
            <div className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1">
              <span className="text-slate-400">Nombre:</span>
              <span className="text-slate-100">{fielInfo.nombre}</span>
              <span className="text-slate-400">Tipo:</span>
              <span className="text-slate-100">{` Persona ${fielInfo.tipo}`}</span>
              <span className="text-slate-400">Vence:</span>
              <span className="text-slate-100">{fielInfo.fecha_vencimiento}</span>
              {!(fielInfo.tipo === 'Moral' && fielInfo.rfc_representante) && (
                <>
                  <span className="text-slate-400">RFC:</span>
                  <span className="font-mono text-blue-400">{rfc}</span>
                </>
              )}
            </div>
            {fielInfo.tipo === 'Moral' && fielInfo.rfc_representante && (
              <div>
                <label className={ETIQUETA} htmlFor="rfc-consultar">
                  RFC a consultar
                </label>
                <select
                  id="rfc-consultar"
                  value={rfc}
                  onChange={(e) => setRfcActivo(e.target.value)}
                  className={`${INPUT} border-slate-600`}
                >
                  <option value={fielInfo.rfc}>{`${fielInfo.rfc} — Empresa`}</option>
                  <option value={fielInfo.rfc_representante}>{`${fielInfo.rfc_representante} — Representante Legal`}</option>
                </select>
                <p className="mt-1 text-xs text-slate-500">Normalmente usa el RFC de la empresa para descargar sus CFDIs.</p>
              </div>
            )}
            <div>
              <label className={ETIQUETA} htmlFor="password-validar">
                Contraseña de clave privada
              </label>
              <div className="flex gap-2">
                <input
                  id="password-validar"
                  ref={passwordRef}
                  type="password"
                  autoComplete="off"
                  placeholder="••••••••"
                  value={password}
                  onChange={(e) => {
                    setPassword(e.target.value);
                    setValidada(false);
                    setError('');
                  }}
                  onKeyDown={(e) => e.key === 'Enter' && void validarPassword()}
                  className={`${INPUT} ${validada ? 'border-green-600' : 'border-slate-600'}`}
                />
                <button
                  type="button"
                  disabled={!password || ocupado}
                  onClick={() => void validarPassword()}
                  className="flex shrink-0 items-center gap-1.5 rounded-md bg-blue-600 px-3 text-sm font-medium text-white hover:bg-blue-700 disabled:opacity-50"
                >
                  {ocupado ? (
                    <>
                      <Loader2 size={14} className="animate-spin" />
                      Validando…
                    </>
                  ) : validada ? (
                    <>
                      <CircleCheck size={14} className="text-green-400" />
                      Validada
                    </>
                  ) : (
                    <>
                      <Key size={14} />
                      Validar
                    </>
                  )}
                </button>
              </div>
              <p className="mt-1 text-xs text-slate-500">La contraseña no se guarda. Se pide al iniciar cada sesión.</p>
            </div>
            <button
              type="button"
              onClick={agregarOtra}
              className="flex items-center gap-1.5 self-start text-xs text-blue-400 hover:text-blue-300"
            >
              <CirclePlus size={13} />
              Agregar otra e.firma
            </button>
          </div>
        )}
      </Tarjeta>

      {!modoAgregar && validada && paso !== 'fiel' && (
        <Tarjeta borde={paso === 'solicitud' ? 'border-blue-500' : 'border-slate-700'} testid="tarjeta-parametros">
          <h2 className="mb-4 flex items-center gap-2 font-semibold text-slate-100">
            <Download size={18} className="text-blue-400" />
            2. Parámetros de descarga
          </h2>
          <div className="grid grid-cols-2 gap-4">
            <div data-testid="fecha-inicio">
              <span className={ETIQUETA}>Fecha inicio</span>
              <SelectorFecha value={form.fechaInicio} onChange={(v) => campo('fechaInicio', v)} inputClass={lookFecha} />
            </div>
            <div data-testid="fecha-fin">
              <span className={ETIQUETA}>Fecha fin</span>
              <SelectorFecha value={form.fechaFin} onChange={(v) => campo('fechaFin', v)} inputClass={lookFecha} />
            </div>
          </div>
          {linea && (
            <p
              data-testid="linea-fechas"
              className={`mt-2 text-xs ${
                linea.clase === 'error' ? 'text-red-400' : linea.clase === 'aviso' ? 'text-amber-400' : 'text-slate-500'
              }`}
            >
              {linea.texto}
            </p>
          )}
          <div className="mt-4 grid grid-cols-2 gap-4">
            <div>
              <label className={ETIQUETA} htmlFor="direccion">
                Tipo
              </label>
              <select
                id="direccion"
                value={form.direccion}
                onChange={(e) => campo('direccion', e.target.value as Formulario['direccion'])}
                className={`${INPUT} border-slate-600`}
              >
                <option value="recibidas">Recibidas</option>
                <option value="emitidas">Emitidas</option>
              </select>
            </div>
            <div>
              <label className={ETIQUETA} htmlFor="tipo-comprobante">
                Tipo comprobante (opcional)
              </label>
              <select
                id="tipo-comprobante"
                value={form.tipoComprobante}
                onChange={(e) => campo('tipoComprobante', e.target.value)}
                className={`${INPUT} border-slate-600`}
              >
                <option value="">Todos</option>
                <option value="I">Ingreso</option>
                <option value="E">Egreso</option>
                <option value="T">Traslado</option>
                <option value="N">Nómina</option>
                <option value="P">Pago</option>
              </select>
            </div>
          </div>
          <button
            type="button"
            onClick={() => setAvanzadas((a) => !a)}
            aria-expanded={avanzadas}
            className="mt-4 flex items-center gap-1 text-xs text-slate-400 hover:text-slate-100"
          >
            {avanzadas ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
            Opciones avanzadas (UUID específico / filtrar RFC)
          </button>
          {avanzadas && (
            <div className="mt-3 flex flex-col gap-3 border-l-2 border-slate-700 pl-4">
              <div>
                <label className={ETIQUETA} htmlFor="uuid">
                  UUID específico (omite rango de fechas)
                </label>
                <input
                  id="uuid"
                  value={form.uuid}
                  onChange={(e) => campo('uuid', e.target.value)}
                  placeholder="xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"
                  className={`${INPUT} border-slate-600 font-mono`}
                />
              </div>
              <div>
                <label className={ETIQUETA} htmlFor="rfc-emisor">
                  Filtrar por RFC Emisor
                </label>
                <input
                  id="rfc-emisor"
                  value={form.rfcEmisor}
                  onChange={(e) => campo('rfcEmisor', e.target.value.toUpperCase())}
                  placeholder="RFC del emisor (opcional)"
                  className={`${INPUT} border-slate-600 font-mono`}
                />
              </div>
              <div>
                <label className={ETIQUETA} htmlFor="receptores">
                  Filtrar por RFC(s) Receptor (separados por coma o línea)
                </label>
                <textarea
                  id="receptores"
                  rows={3}
                  value={form.receptores}
                  onChange={(e) => campo('receptores', e.target.value.toUpperCase())}
                  placeholder="RFC1, RFC2, RFC3..."
                  className={`${INPUT} resize-none border-slate-600 font-mono`}
                />
              </div>
            </div>
          )}
          <p className="mt-4 flex items-center gap-1.5 text-xs text-slate-500">
            <FolderOpen size={13} />
            Los XMLs se guardan automáticamente organizados por RFC / año / mes.
          </p>
          {paso === 'solicitud' && (
            <div className="mt-4 flex items-center gap-3">
              <button
                type="button"
                disabled={!puede}
                onClick={() => void alIniciar()}
                className="flex items-center gap-2 rounded-lg bg-blue-600 px-4 py-2 text-sm font-medium text-white hover:bg-blue-700 disabled:cursor-not-allowed disabled:opacity-40"
              >
                <Download size={14} />
                Iniciar descarga
              </button>
              {!puede && faltaRango(form) && <span className="text-xs text-slate-500">{faltaRango(form)}</span>}
            </div>
          )}
        </Tarjeta>
      )}

      {!modoAgregar && (paso === 'descargando' || paso === 'listo') && (
        <section className="rounded-xl border border-slate-700 bg-slate-800 p-5" data-testid="progreso">
          <div className="mb-2 flex items-center gap-2">
            {paso === 'descargando' ? (
              <>
                <Loader2 size={18} className="animate-spin text-blue-400" />
                <h2 className="flex-1 font-semibold text-slate-100">Descargando...</h2>
                {!cancelado && (
                  <button
                    type="button"
                    onClick={() => vista.cancelacion(true)}
                    className="text-sm text-slate-400 hover:text-red-400"
                  >
                    Cancelar
                  </button>
                )}
              </>
            ) : (
              <>
                <CircleCheck size={18} className="text-green-500" />
                <h2 className="flex-1 font-semibold text-slate-100">Descarga completa</h2>
              </>
            )}
          </div>
          <p className="text-sm text-slate-300" data-testid="mensaje-progreso">
            {progreso.mensaje}
          </p>
          {progreso.total > 0 && (
            <>
              <div className="mt-3 h-2 w-full overflow-hidden rounded-full bg-slate-700">
                <div
                  className="h-full bg-blue-500 transition-all"
                  style={{ width: `${(progreso.descargados / progreso.total) * 100}%` }}
                />
              </div>
              <p className="mt-1 text-xs text-slate-400" data-testid="paquetes">
                {`${progreso.descargados} / ${progreso.total} paquetes · ${progreso.xmls.toLocaleString('es-MX')} XMLs`}
              </p>
            </>
          )}
          {paso === 'listo' && (
            <div className="mt-4 flex items-center gap-4">
              {carpeta && (
                <button
                  type="button"
                  onClick={() => void comandos.abrir_directorio(carpeta).catch(() => {})}
                  className="flex items-center gap-1.5 text-sm text-blue-400 hover:text-blue-300"
                >
                  <FolderOpen size={14} />
                  Abrir carpeta de XMLs
                </button>
              )}
              <button
                type="button"
                onClick={() => {
                  setPaso('solicitud');
                  setProgreso(PROGRESO_CERO);
                }}
                className="text-sm text-slate-400 underline hover:text-slate-100"
              >
                Nueva descarga
              </button>
            </div>
          )}
        </section>
      )}

      {!modoAgregar && validada && (
        <div data-testid="historial">
          <button
            type="button"
            onClick={() => setHistorialAbierto((a) => !a)}
            aria-expanded={historialAbierto}
            className="flex w-full items-center gap-2 rounded-xl border border-slate-700 bg-slate-800 px-4 py-3 text-sm text-slate-300 hover:text-slate-100"
          >
            {historialAbierto ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
            <History size={15} />
            <span className="flex-1 text-left">Historial de solicitudes</span>
            {historialCargado && historial.length > 0 && (
              <span className="rounded bg-slate-700 px-1.5 text-xs text-slate-300" data-testid="contador-historial">
                {historial.length}
              </span>
            )}
          </button>
          {historialAbierto && (
            <div className="mt-2 rounded-xl border border-slate-700 bg-slate-800">
              <div className="flex items-center justify-between border-b border-slate-700 px-4 py-2 text-xs text-slate-400">
                <span>
                  Últimas {historial.length} solicitudes para <span className="font-mono">{rfc}</span>
                </span>
                <button
                  type="button"
                  disabled={cargandoHistorial}
                  onClick={() => void cargarHistorial(rfc)}
                  className="flex items-center gap-1 hover:text-slate-100 disabled:opacity-50"
                >
                  <RefreshCw size={12} className={cargandoHistorial ? 'animate-spin' : ''} />
                  Actualizar
                </button>
              </div>
              {historial.length === 0 ? (
                <p className="px-4 py-3 text-sm text-slate-500">Sin solicitudes registradas.</p>
              ) : (
                <ul className="divide-y divide-slate-700">
                  {historial.map((s) => (
                    <FilaHistorial key={s.id} s={s} onReintentar={() => reintentar(s)} />
                  ))}
                </ul>
              )}
            </div>
          )}
        </div>
      )}

      {error && (
        <div className="flex gap-2 rounded-xl border border-red-700 bg-red-900/30 p-4 text-sm text-red-200" role="alert">
          <CircleAlert size={18} className="shrink-0 text-red-400" />
          <div className="min-w-0 flex-1">
            <p data-testid="texto-error">{error}</p>
            {diag && (
              <details className="mt-2">
                <summary className="cursor-pointer text-xs text-red-300">Respuesta XML del SAT (diagnóstico)</summary>
                <pre className="mt-1 max-h-32 overflow-y-auto whitespace-pre-wrap break-all font-mono text-xs text-red-100">
                  {diag}
                </pre>
              </details>
            )}
          </div>
        </div>
      )}
    </div>
  );
}

const BADGE = {
  green: 'bg-green-900/50 text-green-300',
  red: 'bg-red-900/50 text-red-300',
  amber: 'bg-amber-900/50 text-amber-300',
};

export function FilaHistorial({ s, onReintentar }: { s: SolicitudGuardada; onReintentar: () => void }) {
  const accion = accionFila(s.estado);
  const xmls = lineaXmls(s);
  return (
    <li className="flex items-center gap-3 px-4 py-2.5" data-testid="fila-historial">
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2 text-xs">
          <span className={`rounded px-1.5 py-0.5 font-medium ${BADGE[colorEstado(s.estado)]}`} data-testid="estado">
            {s.estado}
          </span>
          <span className="text-slate-300">{mayuscula(s.tipo)}</span>
          <span className="text-slate-500" data-testid="creada">
            {fechaCreada(s.created_at)}
          </span>
        </div>
        <p className="mt-0.5 truncate font-mono text-xs text-slate-400">{periodo(s)}</p>
        {xmls && <p className="mt-0.5 text-xs text-slate-500">{xmls}</p>}
      </div>
      {accion === 'reintentar' && (
        <button type="button" onClick={onReintentar} className="text-xs text-blue-400 hover:text-blue-300">
          Reintentar
        </button>
      )}
      {accion === 'pendiente' && <span className="text-xs italic text-slate-500">pendiente</span>}
    </li>
  );
}
