// The "Configuración" screen: the active e.firma and the replacement of its files, the four
// user settings, the database summary and backup, the SAT connection test and the About box.
// Everything it holds lives while it is shown; the password only in the replacement form.
import { useEffect, useState, type ReactNode } from 'react';
import {
  CircleCheck,
  Database,
  Download,
  Eye,
  EyeOff,
  FileBadge,
  FolderOpen,
  Key,
  Loader2,
  RefreshCw,
  Save,
  Shield,
  Wifi,
} from 'lucide-react';
import {
  get_app_info,
  get_config,
  probar_conexion_sat,
  respaldar_db,
  set_config,
  validar_fiel,
} from '../lib/commands';
import { textoError } from '../lib/errors';
import { formatDate } from '../lib/format';
import { appVersion, pickFile, pickFolder, pickSavePath } from '../lib/host';
import type { AppInfo } from '../lib/types';
import { rfcDeTrabajo, useFielStore } from '../stores/fielStore';
import { DIOT_TIPOS_OPERACION, DIOT_TIPOS_TERCERO, DOMINIO_SAT, nombreRespaldo, vigenteAhora } from './configuracion';

const CLAVES = ['xml_dir', 'rfc_default', 'diot_tipo_tercero', 'diot_tipo_operacion'] as const;

const INPUT =
  'w-full rounded-lg border border-slate-600 bg-slate-900 px-3 py-2 text-sm text-slate-100 placeholder:text-slate-500 focus:border-blue-500 focus:outline-none';
const INPUT_SOLO_LECTURA =
  'w-full rounded-lg border border-slate-600 bg-slate-900 px-3 py-2 font-mono text-xs text-slate-100 placeholder:text-slate-500 focus:outline-none';
const SECUNDARIO =
  'flex shrink-0 items-center gap-1.5 rounded-lg bg-slate-700 px-3 py-2 text-xs text-slate-200 hover:bg-slate-600 disabled:opacity-50';
const NOTA = 'text-xs text-slate-500';

export function TarjetaSeccion({ title, icon, children }: { title: string; icon: ReactNode; children: ReactNode }) {
  return (
    <section className="rounded-xl border border-slate-700 bg-slate-800 p-5" aria-label={title}>
      <header className="mb-4 flex items-center gap-2">
        <span className="text-slate-400">{icon}</span>
        <h2 className="text-base font-semibold text-slate-100">{title}</h2>
      </header>
      {children}
    </section>
  );
}

export function CampoConEtiqueta({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="mb-3 block">
      <span className="mb-1 block text-xs text-slate-400">{label}</span>
      {children}
    </label>
  );
}

function Linea({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-3 py-0.5 text-sm">
      <span className="text-slate-400">{label}</span>
      <span className="min-w-0 text-right text-slate-200">{children}</span>
    </div>
  );
}

const numero = (n: number) => n.toLocaleString();

export function Configuracion() {
  const fielInfo = useFielStore((s) => s.fielInfo);
  const cerPath = useFielStore((s) => s.cerPath);
  const keyPath = useFielStore((s) => s.keyPath);
  const setRfcActivo = useFielStore((s) => s.setRfcActivo);
  const setFiel = useFielStore((s) => s.setFiel);
  // The working RFC as it stood when the screen opened.
  const [rfcInicial] = useState(() => rfcDeTrabajo(useFielStore.getState()));

  const [xmlDir, setXmlDir] = useState('');
  const [rfc, setRfc] = useState(rfcInicial);
  const [tipoTercero, setTipoTercero] = useState('04');
  const [tipoOperacion, setTipoOperacion] = useState('03');
  const [guardando, setGuardando] = useState(false);
  const [exito, setExito] = useState('');
  const [error, setError] = useState('');

  const [info, setInfo] = useState<AppInfo | null>(null);
  const [cargandoInfo, setCargandoInfo] = useState(false);
  const [version, setVersion] = useState('');

  const [probando, setProbando] = useState(false);
  const [prueba, setPrueba] = useState<{ ok: boolean; texto: string } | null>(null);

  const [nuevoCer, setNuevoCer] = useState('');
  const [nuevoKey, setNuevoKey] = useState('');
  const [password, setPassword] = useState('');
  const [verPassword, setVerPassword] = useState(false);
  const [validando, setValidando] = useState(false);
  const [errorReemplazo, setErrorReemplazo] = useState('');
  const [reemplazado, setReemplazado] = useState(false);

  const cargarAjustes = async () => {
    try {
      const [dir, rfcGuardado, tercero, operacion] = await Promise.all(CLAVES.map((k) => get_config(k)));
      if (dir) setXmlDir(dir);
      setRfc(rfcGuardado ? rfcGuardado : rfcInicial);
      if (tercero) setTipoTercero(tercero);
      if (operacion) setTipoOperacion(operacion);
    } catch {
      // A background load: the fields keep their defaults.
    }
  };

  const cargarInfo = async () => {
    setCargandoInfo(true);
    try {
      setInfo(await get_app_info());
    } catch {
      // The card keeps what it showed before, or its "could not load" line.
    } finally {
      setCargandoInfo(false);
    }
  };

  // The version is asked for on its own: a failing database summary does not hide it.
  const cargarVersion = async () => {
    try {
      setVersion(await appVersion());
    } catch {
      setVersion('');
    }
  };

  useEffect(() => {
    void cargarAjustes();
    void cargarInfo();
    void cargarVersion();
    // Runs once when the screen opens.
  }, []);

  const guardarAjustes = async () => {
    setGuardando(true);
    setExito('');
    setError('');
    try {
      await Promise.all([
        set_config('xml_dir', xmlDir),
        set_config('rfc_default', rfc),
        set_config('diot_tipo_tercero', tipoTercero),
        set_config('diot_tipo_operacion', tipoOperacion),
      ]);
      setRfcActivo(rfc);
      setExito('Configuración guardada correctamente.');
    } catch (e) {
      setError(textoError(e, 'Error al guardar'));
    } finally {
      setGuardando(false);
    }
  };

  const elegirCarpeta = async () => {
    try {
      const dir = await pickFolder('Carpeta de XMLs');
      if (dir) setXmlDir(dir);
    } catch {
      // A dialog that fails changes nothing.
    }
  };

  const respaldarBd = async () => {
    setError('');
    let destino: string | null;
    try {
      destino = await pickSavePath('Guardar respaldo', { name: 'SQLite', extensions: ['db'] }, nombreRespaldo());
    } catch {
      return;
    }
    if (!destino) return;
    try {
      await respaldar_db(destino);
      setExito('Respaldo guardado correctamente.');
    } catch (e) {
      setError(textoError(e, 'Error al respaldar'));
    }
  };

  const probarConexion = async () => {
    setProbando(true);
    setPrueba(null);
    try {
      setPrueba({ ok: true, texto: await probar_conexion_sat() });
    } catch (e) {
      setPrueba({ ok: false, texto: textoError(e, 'Error desconocido') });
    } finally {
      setProbando(false);
    }
  };

  const elegirCer = async () => {
    try {
      const p = await pickFile('Seleccionar nuevo certificado (.cer)', [{ name: 'Certificado', extensions: ['cer'] }]);
      if (p) setNuevoCer(p);
    } catch {
      // nothing chosen
    }
  };

  const elegirKey = async () => {
    try {
      const p = await pickFile('Seleccionar nueva llave privada (.key)', [{ name: 'Llave privada', extensions: ['key'] }]);
      if (p) setNuevoKey(p);
    } catch {
      // nothing chosen
    }
  };

  const validarYReemplazar = async () => {
    if (!nuevoCer || !nuevoKey || !password) return;
    setValidando(true);
    setErrorReemplazo('');
    setReemplazado(false);
    try {
      const nueva = await validar_fiel(nuevoCer, nuevoKey, password);
      const activa = useFielStore.getState().fielInfo;
      if (activa && nueva.rfc !== activa.rfc) {
        setErrorReemplazo(
          `El certificado pertenece a ${nueva.rfc}, pero la FIEL activa es ${activa.rfc}. Verifica los archivos.`,
        );
        return;
      }
      setFiel(nueva, nuevoCer, nuevoKey);
      setPassword('');
      setReemplazado(true);
    } catch (e) {
      setErrorReemplazo(textoError(e, 'Error al validar los certificados'));
    } finally {
      setValidando(false);
    }
  };

  const vigente = fielInfo ? vigenteAhora(fielInfo) : false;

  return (
    <div className="flex flex-col gap-4 p-5">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold text-slate-100">Configuración</h1>
          <p className="text-sm text-slate-500">Preferencias y ajustes de la aplicación</p>
        </div>
        <button
          type="button"
          onClick={() => void guardarAjustes()}
          disabled={guardando}
          className="flex items-center gap-2 rounded-lg bg-blue-600 px-4 py-2 text-sm font-medium text-white hover:bg-blue-500 disabled:opacity-50"
        >
          {guardando ? <RefreshCw size={16} className="animate-spin" /> : <Save size={16} />}
          Guardar cambios
        </button>
      </div>

      {exito && !error && (
        <div role="status" className="rounded-lg border border-green-700 bg-green-900/30 px-4 py-2 text-sm text-green-300">
          {exito}
        </div>
      )}
      {error && (
        <div role="alert" className="whitespace-pre-line rounded-lg border border-red-700 bg-red-900/30 px-4 py-2 text-sm text-red-300">
          {error}
        </div>
      )}

      <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
        <TarjetaSeccion title="E.firma (FIEL) activa" icon={<Shield size={16} />}>
          {fielInfo ? (
            <div>
              <Linea label="RFC">
                <span className="font-mono text-slate-100">{fielInfo.rfc}</span>
              </Linea>
              <Linea label="Nombre">
                <span className="block max-w-[200px] truncate" title={fielInfo.nombre}>
                  {fielInfo.nombre}
                </span>
              </Linea>
              <Linea label="Tipo">{fielInfo.tipo}</Linea>
              <Linea label="Vigente">
                {vigente ? <span className="text-green-400">✓ Sí</span> : <span className="text-red-400">✗ Vencida</span>}
              </Linea>
              <Linea label="Vencimiento">{formatDate(fielInfo.fecha_vencimiento)}</Linea>
              <hr className="my-3 border-slate-700" />
              <p className={`${NOTA} truncate`} title={cerPath}>
                CER: {cerPath || '—'}
              </p>
              <p className={`${NOTA} truncate`} title={keyPath}>
                KEY: {keyPath || '—'}
              </p>
            </div>
          ) : (
            <p className="text-sm italic text-slate-400">
              No hay FIEL cargada. Ve a <strong>Descarga Masiva</strong> para cargarla.
            </p>
          )}
        </TarjetaSeccion>

        {fielInfo && (
          <TarjetaSeccion title="Reemplazar certificados" icon={<Key size={16} />}>
            <p className={`${NOTA} mb-3`}>
              Actualiza los archivos .cer y .key de <span className="font-mono">{fielInfo.rfc}</span> sin perder sus
              datos ni descargas.
            </p>
            <CampoConEtiqueta label="Nuevo certificado (.cer)">
              <div className="flex gap-2">
                <input readOnly value={nuevoCer} placeholder="Sin seleccionar…" className={INPUT_SOLO_LECTURA} />
                <button type="button" className={SECUNDARIO} onClick={() => void elegirCer()}>
                  <FileBadge size={14} />
                  Elegir
                </button>
              </div>
            </CampoConEtiqueta>
            <CampoConEtiqueta label="Nueva llave privada (.key)">
              <div className="flex gap-2">
                <input readOnly value={nuevoKey} placeholder="Sin seleccionar…" className={INPUT_SOLO_LECTURA} />
                <button type="button" className={SECUNDARIO} onClick={() => void elegirKey()}>
                  <Key size={14} />
                  Elegir
                </button>
              </div>
            </CampoConEtiqueta>
            <CampoConEtiqueta label="Contraseña de la llave privada">
              <div className="relative">
                <input
                  type={verPassword ? 'text' : 'password'}
                  value={password}
                  onChange={(e) => setPassword(e.target.value)}
                  placeholder="Contraseña del .key"
                  autoComplete="off"
                  spellCheck={false}
                  className={`${INPUT} pr-10`}
                />
                <button
                  type="button"
                  aria-label={verPassword ? 'Ocultar contraseña' : 'Mostrar contraseña'}
                  onClick={() => setVerPassword((v) => !v)}
                  className="absolute inset-y-0 right-0 flex items-center px-3 text-slate-400 hover:text-slate-200"
                >
                  {verPassword ? <EyeOff size={16} /> : <Eye size={16} />}
                </button>
              </div>
            </CampoConEtiqueta>
            {errorReemplazo && (
              <div role="alert" className="mb-3 rounded-lg border border-red-700 bg-red-900/30 px-3 py-2 text-xs text-red-300">
                {errorReemplazo}
              </div>
            )}
            {reemplazado && (
              <div className="mb-3 flex items-center gap-2 rounded-lg border border-green-700 bg-green-900/30 px-3 py-2 text-xs text-green-300">
                <CircleCheck size={14} />
                Certificados actualizados correctamente.
              </div>
            )}
            <button
              type="button"
              onClick={() => void validarYReemplazar()}
              disabled={validando || !nuevoCer || !nuevoKey || !password}
              className="flex w-full items-center justify-center gap-2 rounded-lg bg-blue-700 px-4 py-2 text-sm font-medium text-white hover:bg-blue-600 disabled:opacity-40"
            >
              {validando ? <Loader2 size={16} className="animate-spin" /> : <Key size={16} />}
              {validando ? 'Validando…' : 'Validar y reemplazar'}
            </button>
          </TarjetaSeccion>
        )}

        <TarjetaSeccion title="RFC activo" icon={<Shield size={16} />}>
          <CampoConEtiqueta label="RFC a usar en reportes, nómina y DIOT">
            <input
              value={rfc}
              onChange={(e) => setRfc(e.target.value.toUpperCase())}
              placeholder="Ej. XAXX010101000"
              className={`${INPUT} font-mono`}
            />
          </CampoConEtiqueta>
          <p className={NOTA}>Este RFC se pre-carga automáticamente en todos los módulos al abrir la app.</p>
          {fielInfo?.rfc_representante && (
            <p className="mt-2 text-xs text-amber-400">
              Tu FIEL tiene RFC de representante: <strong>{fielInfo.rfc_representante}</strong>
            </p>
          )}
        </TarjetaSeccion>

        <TarjetaSeccion title="Directorio de XMLs" icon={<FolderOpen size={16} />}>
          <CampoConEtiqueta label="Carpeta por defecto para importar XMLs">
            <div className="flex gap-2">
              <input
                value={xmlDir}
                onChange={(e) => setXmlDir(e.target.value)}
                placeholder="Selecciona una carpeta…"
                className={`${INPUT} font-mono text-xs`}
              />
              <button type="button" className={SECUNDARIO} onClick={() => void elegirCarpeta()}>
                <FolderOpen size={14} />
                Elegir
              </button>
            </div>
          </CampoConEtiqueta>
          <p className={NOTA}>Al hacer clic en "Importar XMLs" en Facturas, esta carpeta se abrirá por defecto.</p>
        </TarjetaSeccion>

        <TarjetaSeccion title="Preferencias DIOT" icon={<Save size={16} />}>
          <CampoConEtiqueta label="Tipo de tercero por defecto">
            <select value={tipoTercero} onChange={(e) => setTipoTercero(e.target.value)} className={INPUT}>
              {DIOT_TIPOS_TERCERO.map(([v, t]) => (
                <option key={v} value={v}>
                  {t}
                </option>
              ))}
            </select>
          </CampoConEtiqueta>
          <CampoConEtiqueta label="Tipo de operación por defecto">
            <select value={tipoOperacion} onChange={(e) => setTipoOperacion(e.target.value)} className={INPUT}>
              {DIOT_TIPOS_OPERACION.map(([v, t]) => (
                <option key={v} value={v}>
                  {t}
                </option>
              ))}
            </select>
          </CampoConEtiqueta>
        </TarjetaSeccion>

        <TarjetaSeccion title="Base de datos" icon={<Database size={16} />}>
          {cargandoInfo ? (
            <p className="text-sm text-slate-400">Cargando…</p>
          ) : info ? (
            <div>
              <Linea label="CFDIs almacenados">
                <span className="font-mono text-slate-100">{numero(info.total_cfdis)}</span>
              </Linea>
              <Linea label="CFDIs de nómina">
                <span className="font-mono text-slate-100">{numero(info.total_nomina)}</span>
              </Linea>
              <Linea label="RFCs en listas negras">
                <span className="font-mono text-slate-100">{numero(info.total_listas)}</span>
              </Linea>
              <Linea label="Tamaño BD">
                <span className="font-mono text-slate-100">{numero(info.db_size_kb)} KB</span>
              </Linea>
              <hr className="my-3 border-slate-700" />
              <p className={`${NOTA} break-all`} data-testid="ruta-bd">
                {info.db_path}
              </p>
              <div className="mt-3 flex gap-2">
                <button type="button" className={SECUNDARIO} onClick={() => void cargarInfo()}>
                  <RefreshCw size={14} />
                  Actualizar
                </button>
                <button
                  type="button"
                  onClick={() => void respaldarBd()}
                  className="flex items-center gap-1.5 rounded-lg bg-blue-700 px-3 py-2 text-xs text-white hover:bg-blue-600"
                >
                  <Download size={14} />
                  Respaldar BD
                </button>
              </div>
            </div>
          ) : (
            <p className="text-sm italic text-slate-400">No se pudo cargar la información.</p>
          )}
        </TarjetaSeccion>

        <TarjetaSeccion title="Diagnóstico de conexión SAT" icon={<Wifi size={16} />}>
          <p className={`${NOTA} mb-3`}>
            Verifica que la app pueda alcanzar los servidores del SAT. Útil si la descarga masiva no funciona en la versión
            instalada.
          </p>
          <button type="button" className={SECUNDARIO} onClick={() => void probarConexion()} disabled={probando}>
            {probando ? <Loader2 size={14} className="animate-spin" /> : <Wifi size={14} />}
            {probando ? 'Probando…' : 'Probar conexión al SAT'}
          </button>
          {prueba && (
            <div
              data-testid="resultado-conexion"
              className={`mt-3 break-all rounded-lg border px-3 py-2 font-mono text-xs ${
                prueba.ok ? 'border-green-700 bg-green-900/30 text-green-300' : 'border-red-700 bg-red-900/30 text-red-300'
              }`}
            >
              {prueba.ok ? '✓ ' : '✗ '}
              {prueba.texto}
            </div>
          )}
          {prueba && !prueba.ok && (
            <div className="mt-3 text-xs text-slate-500" data-testid="causas-conexion">
              <p>Posibles causas:</p>
              <ul className="list-disc pl-5">
                <li>Un antivirus o firewall local bloqueando Dorvex</li>
                <li>
                  Firewall corporativo bloqueando <span className="font-mono">{DOMINIO_SAT}</span>
                </li>
                <li>Sin conexión a internet</li>
              </ul>
            </div>
          )}
        </TarjetaSeccion>

        <TarjetaSeccion title="Acerca de Dorvex" icon={<Shield size={16} />}>
          <Linea label="Versión">
            <span className="font-mono text-slate-100" data-testid="version-app">
              {version || '—'}
            </span>
          </Linea>
          <Linea label="Motor">C++ · GTK · WebKitGTK · SQLite</Linea>
        </TarjetaSeccion>
      </div>
    </div>
  );
}
