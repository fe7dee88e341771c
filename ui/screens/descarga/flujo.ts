// The download workflow: the page's side of one bulk download, from the token to the CFDIs
// stored. It calls the core's commands one after another, waits a minute between
// verifications, keeps the stored request row up to date and reports through the screen's
// setters. Clock, sleep, confirmation and commands are handed in, so its timing rules run
// under a fake clock in tests. A run outlives the screen that began it.
import { cuenta, MESES } from '../../lib/format';
import type {
  ArchivoOmitido,
  Cfdi,
  ComprobacionPaquetes,
  DescargaResult,
  PaqueteGuardado,
  SolicitudGuardada,
  SolicitudParams,
  SolicitudResult,
  TokenResult,
  VerificacionResult,
} from '../../lib/types';
import { textoError } from '../../lib/errors';
import { enviarEnLotes } from '../../lib/lotes';
import {
  causaFaltan,
  conteoFinal,
  esSesionRechazada,
  esSinEscritura,
  finalDeVerificacion,
  instanteCreada,
  leerFallo,
  motivoDePaquete,
  motivoPaquete,
  periodoSolicitud,
  texto5005Propia,
  textoIncompleta,
  TEXTO_5005_AJENA,
  TEXTO_SIN_CFDIS,
  VIDA_SOLICITUD_MS,
  XMLS_NO_ENCONTRADOS,
  XMLS_NO_ENCONTRADOS_VENCIDO,
  type Importe,
} from './respuestasSat';

export type Paso = 'fiel' | 'solicitud' | 'descargando' | 'listo';

export interface Progreso {
  total: number;
  descargados: number;
  xmls: number;
  mensaje: string;
}

export interface Formulario {
  fechaInicio: string;
  fechaFin: string;
  direccion: 'recibidas' | 'emitidas';
  tipoComprobante: string;
  uuid: string;
  rfcEmisor: string;
  receptores: string;
}

export interface EFirma {
  cerPath: string;
  keyPath: string;
  password: string;
}

/** The commands a run calls, with the client's signatures. */
export interface Comandos {
  obtener_token_sat(cerPath: string, keyPath: string, password: string): Promise<TokenResult>;
  obtener_ruta_cfdis(rfc: string, anio: string, mes: string): Promise<string>;
  solicitar_descarga(
    token: string,
    cerPath: string,
    keyPath: string,
    password: string,
    params: SolicitudParams,
  ): Promise<SolicitudResult>;
  guardar_solicitud(
    id: string,
    rfc: string,
    tipo: string,
    fechaInicio: string,
    fechaFin: string,
    destinoDir: string,
  ): Promise<null>;
  verificar_solicitud(
    token: string,
    idSolicitud: string,
    cerPath: string,
    keyPath: string,
    password: string,
    rfc: string,
  ): Promise<VerificacionResult | null>;
  actualizar_solicitud(
    id: string,
    estado: string,
    totalPaquetes: number,
    paquetesDescargados: number,
    xmlsProcesados: number,
    codigoEstadoSolicitud?: string,
    paquetes?: PaqueteGuardado[],
  ): Promise<null>;
  descargar_paquete(
    token: string,
    idPaquete: string,
    cerPath: string,
    keyPath: string,
    password: string,
    rfc: string,
    destinoDir: string,
  ): Promise<DescargaResult>;
  comprobar_paquetes(destinoDir: string, paquetes: string[]): Promise<ComprobacionPaquetes>;
  parsear_directorio(dirPath: string): Promise<Cfdi[]>;
  guardar_cfdis(cfdis: Cfdi[]): Promise<number>;
  obtener_historial_solicitudes(rfc: string): Promise<SolicitudGuardada[]>;
}

/** What the workflow needs from the page: commands, the clock, the yes/no question and the
 *  e.firma store's token slot. */
export interface Entorno {
  cmd: Comandos;
  ahora: () => number;
  esperar: (ms: number) => Promise<void>;
  confirmar: (mensaje: string) => Promise<boolean>;
  setToken: (t: TokenResult) => void;
  /** Drops the store's token when it is still `t` (a run forgets its token when it ends). */
  soltarToken: (t: TokenResult) => void;
}

/** The screen's state as a run writes it. Setters keep working (and are ignored) after the
 *  screen is left. */
export interface Vista {
  paso: (p: Paso) => void;
  progreso: (p: Partial<Progreso>) => void;
  error: (t: string) => void;
  /** A neutral notice (a cancelled run), never shown as an error. */
  aviso: (t: string) => void;
  diagnostico: (t: string) => void;
  carpeta: (f: string) => void;
  cancelacion: (on: boolean) => void;
  olvidarPendiente: () => void;
  /** Offers a stored unfinished request to resume (the SAT refused a duplicate of it). */
  ofrecerPendiente?: (s: SolicitudGuardada) => void;
  /** The packages' entries left out, as [where and name, reason, detail]: how many, and the first. */
  omitidos?: (o: Omitidos) => void;
  /** The id of the request the run works on, once known. */
  solicitud?: (id: string) => void;
}

export interface Omitidos {
  total: number;
  archivos: ArchivoOmitido[];
}
export const SIN_OMITIDOS: Omitidos = { total: 0, archivos: [] };
// As many omitted entries named as the core names per package.
const MAX_OMITIDOS_NOMBRADOS = 1000;

/** One run's fixed values: the e.firma and password, the working RFC, the screen and its
 *  cancel flag. */
export interface Corrida {
  efirma: EFirma;
  rfc: string;
  vista: Vista;
  cancelado: () => boolean;
}

export const EDAD_MAXIMA_TOKEN_MS = 240_000;
export const SEGUNDOS_DE_ESPERA = 60;
export const MAX_VERIFICACIONES = 60;
export const MAX_FALLOS_SEGUIDOS = 5;

const ESTADOS_FINALES = new Set(['Terminada', 'Error', 'Rechazada']);

/** A stored request that has ended: nothing of it is left to resume. 'Parcial': ended with
 *  packages the SAT will not give again, whose CFDIs need a new request. */
export const esCerrada = (estado: string) => estado === 'Terminada' || estado === 'Error' || estado === 'Parcial';

export const TEXTO_CANCELADA = 'Descarga cancelada.';
export const AVISO_CANCELADA = 'Descarga cancelada. La solicitud queda guardada: puedes reanudarla más tarde.';
export const TEXTO_EN_CURSO =
  'Esta solicitud ya se está descargando. Espera a que termine antes de reanudarla.';
export const TEXTO_SESION_RECHAZADA =
  'El SAT rechazó la sesión: no aceptó el token de acceso ni después de renovarlo. Revisa que la fecha y la hora de tu computadora sean correctas e inténtalo más tarde.';
const SOLICITUD_GUARDADA = ' La solicitud queda guardada: usa «Reanudar» para seguir donde se quedó.';

// Requests with a run under way in this page, by id: a second run of one of them would
// download and write the same files twice at once.
const enCurso = new Set<string>();

/** Ids of the requests being run now (for tests and the screen). */
export function solicitudesEnCurso(): ReadonlySet<string> {
  return enCurso;
}

/** Elapsed time in whole seconds: 59s, 1m, 1m 1s, 75m. */
export function transcurrido(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  const r = s % 60;
  return r ? `${m}m ${r}s` : `${m}m`;
}

/** Whole calendar days from `inicio` to `fin` (texts YYYY-MM-DD); 0 unless both are dates. */
export function diasEntre(inicio: string, fin: string): number {
  const a = diaUtc(inicio);
  const b = diaUtc(fin);
  if (a === null || b === null) return 0;
  return Math.round((b - a) / 86_400_000);
}

function diaUtc(texto: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(texto);
  return m ? Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null;
}

/** The month folder name of a date text's month ("01" → "Enero"); the two digits as they are
 *  when they name no month. */
function nombreMes(fecha: string): string {
  const mm = fecha.slice(5, 7);
  return MESES[Number(mm) - 1] ?? mm;
}

/** The arguments of `obtener_ruta_cfdis` (without the RFC) for a UUID or a start date. */
export function rutaDe(uuid: string, fechaInicio: string): [anio: string, mes: string] {
  const u = uuid.trim();
  if (u) return ['uuid', u.slice(0, 8)];
  return [fechaInicio.slice(0, 4), nombreMes(fechaInicio)];
}

/** The request parameters a start sends. */
export function construirParams(f: Formulario, rfc: string): SolicitudParams {
  const p: SolicitudParams = {
    rfc,
    es_emitidos: f.direccion === 'emitidas',
    tipo_solicitud: 'CFDI',
    rfc_receptores: f.receptores
      .split(/[,\r\n]+/)
      .map((r) => r.trim().toUpperCase())
      .filter((r) => r !== ''),
    estado_comprobante: 'Vigente',
  };
  const uuid = f.uuid.trim();
  if (uuid) p.folio_uuid = uuid;
  else {
    p.fecha_inicio = f.fechaInicio + 'T00:00:00';
    p.fecha_fin = f.fechaFin + 'T23:59:59';
  }
  if (f.tipoComprobante) p.tipo_comprobante = f.tipoComprobante;
  const emisor = f.rfcEmisor.trim();
  if (emisor) p.rfc_emisor = emisor;
  return p;
}

export function preguntaRango(dias: number): string {
  return (
    `El rango seleccionado es de ${dias} días.\n\n` +
    'El SAT recomienda rangos de máximo 1 mes (31 días). Rangos mayores pueden quedar en "EnProceso" indefinidamente.\n\n' +
    '¿Deseas continuar de todas formas?'
  );
}

const paro = (texto: string) => new Error(texto);

/** A stop whose text is already what the user reads, with its technical details apart. */
class ParoExplicado extends Error {
  constructor(
    texto: string,
    readonly detalles: string,
  ) {
    super(texto);
  }
}

/** A session the SAT refused again after a new token: ends the run wherever it is. */
class SesionRechazada extends ParoExplicado {}

/** A token request that failed: the cause as it came. */
class FalloDeToken {
  constructor(readonly causa: unknown) {}
}

/** A failure's text, whatever carries it. */
function textoDe(e: unknown, respaldo: string): string {
  if (e instanceof FalloDeToken) return textoDe(e.causa, respaldo);
  if (e instanceof Error) return e.message || respaldo;
  return textoError(e, respaldo);
}

/** What a request asks for, as stored: a new request of the same needs these again. */
export interface Clave {
  tipo: string;
  fecha_inicio: string;
  fecha_fin: string;
}

// The run's own state: its e.firma copy and token holder, cleared when the run ends.
interface Estado {
  efirma: EFirma;
  token: string;
  desde: number;
  deInicio: boolean;
  ultimoToken: TokenResult | null;
  /** The request being run, once the SAT accepted it. */
  id: string;
  clave: Clave;
}

async function renovar(env: Entorno, c: Corrida, s: Estado): Promise<void> {
  c.vista.progreso({ mensaje: 'Renovando token SAT...' });
  let t: TokenResult;
  try {
    t = await env.cmd.obtener_token_sat(s.efirma.cerPath, s.efirma.keyPath, s.efirma.password);
  } catch (e) {
    throw new FalloDeToken(e);
  }
  s.token = t.token;
  s.desde = env.ahora();
  if (s.deInicio) {
    env.setToken(t);
    s.ultimoToken = t;
  }
}

async function renovarSiToca(env: Entorno, c: Corrida, s: Estado): Promise<void> {
  if (env.ahora() - s.desde > EDAD_MAXIMA_TOKEN_MS) await renovar(env, c, s);
}

// One SAT call with the run's token. The SAT may refuse a token before its five minutes (401
// or status 300): a new one is asked for once and the call repeated; a second refusal ends
// the run, told as a refused session rather than as a service that does not answer.
async function conSesion<T>(env: Entorno, c: Corrida, s: Estado, llamada: (token: string) => Promise<T>): Promise<T> {
  try {
    return await llamada(s.token);
  } catch (e) {
    if (!esSesionRechazada(textoDe(e, ''))) throw e;
  }
  await renovar(env, c, s);
  try {
    return await llamada(s.token);
  } catch (e) {
    const texto = textoDe(e, '');
    if (!esSesionRechazada(texto)) throw e;
    throw new SesionRechazada(TEXTO_SESION_RECHAZADA + (s.id ? SOLICITUD_GUARDADA : ''), leerFallo(texto).detalles || texto);
  }
}

async function sondear(env: Entorno, c: Corrida, s: Estado, id: string, carpeta: string): Promise<void> {
  const { cmd } = env;
  const { cerPath, keyPath } = s.efirma;
  const inicio = env.ahora();
  let respondidas = 0;
  let fallos = 0;
  let ultima: VerificacionResult | null = null;
  // The last background record: awaited records wait for it, so the rows reach the core in
  // the order they were made (concurrent calls may otherwise arrive in either order).
  let registro: Promise<unknown> = Promise.resolve();
  for (;;) {
    if (c.cancelado()) throw paro(TEXTO_CANCELADA);
    for (let seg = SEGUNDOS_DE_ESPERA; seg >= 1; seg--) {
      if (c.cancelado()) throw paro(TEXTO_CANCELADA);
      const n: number = ultima?.numero_cfdis ?? 0;
      const cfdis = n ? ` · ${cuenta(n, 'CFDI', 'CFDIs', (x) => x.toLocaleString('es-MX'))}` : '';
      c.vista.progreso({
        mensaje: `Esperando respuesta del SAT... próxima consulta en ${seg}s · ${transcurrido(env.ahora() - inicio)} transcurrido${cfdis}`,
      });
      await env.esperar(1000);
      if (c.cancelado()) throw paro(TEXTO_CANCELADA);
    }
    let v: VerificacionResult | null;
    try {
      await renovarSiToca(env, c, s);
      v = await conSesion(env, c, s, (token) =>
        cmd.verificar_solicitud(token, id, cerPath, keyPath, s.efirma.password, c.rfc),
      );
    } catch (e) {
      if (e instanceof SesionRechazada) throw e;
      if (++fallos > MAX_FALLOS_SEGUIDOS)
        throw paro(`El servicio del SAT no responde tras 5 reintentos: ${textoDe(e, '')}`);
      continue;
    }
    if (v === null || v === undefined) {
      if (++fallos > MAX_FALLOS_SEGUIDOS) throw paro('El SAT devolvió respuesta vacía tras 5 reintentos.');
      continue;
    }
    fallos = 0;
    respondidas++;
    ultima = v;
    // Recorded in the background: a lost record only delays what the history shows.
    registro = cmd.actualizar_solicitud(id, v.estado, v.total_paquetes, 0, 0).catch(() => {});
    if (ESTADOS_FINALES.has(v.estado)) break;
    if (respondidas === MAX_VERIFICACIONES)
      throw paro(
        `Tiempo de espera agotado (${transcurrido(env.ahora() - inicio)}). El SAT sigue en proceso — puedes reanudar más tarde usando el ID guardado.`,
      );
  }
  const v = ultima as VerificacionResult;
  await registro;
  const final = finalDeVerificacion(v);
  if (final.tipo === 'detenida') {
    // With the SAT's reason, so that a retry from the history offers what can succeed.
    await cmd.actualizar_solicitud(id, 'Error', 0, 0, 0, v.codigo_estado_solicitud ?? '');
    let texto = final.texto;
    // A duplicate found while verifying is told as when the request itself is refused.
    if (v.codigo_estado_solicitud === '5005') {
      const propia = await duplicada(env, c, s.clave, id);
      if (propia) {
        const f = finalDeVerificacion(v, { '5005': propia });
        if (f.tipo === 'detenida') texto = f.texto;
      }
    }
    c.vista.diagnostico(v.sat_raw ?? '');
    throw paro(texto);
  }
  if (final.tipo === 'sinCfdis') {
    // A normal end: the SAT finished and found nothing, so nothing is left to retry.
    await cmd.actualizar_solicitud(id, 'Terminada', 0, 0, 0);
    c.vista.paso('listo');
    c.vista.progreso({ total: 0, descargados: 0, xmls: 0, mensaje: TEXTO_SIN_CFDIS });
    return;
  }
  const paquetes = (v.paquetes ?? []).map(
    (id_paquete, i): PaqueteGuardado => ({ id_paquete, orden: i + 1, estado: 'Pendiente', xmls: 0, motivo: '' }),
  );
  await bajarPaquetes(env, c, s, id, carpeta, paquetes, false);
}

const enCarpeta = (p: PaqueteGuardado) => p.estado === 'Descargado' || p.estado === 'Guardado';
// Set aside for good: the SAT will not give it again (5007, 5008, expired, or given twice).
const sinRemedio = (p: PaqueteGuardado) => p.estado === 'Fallido' && motivoDePaquete(p).definitivo;

/** Whether a stored package still needs the SAT: neither in the folder nor set aside for good. */
export const quedaPorBajar = (p: PaqueteGuardado) => !enCarpeta(p) && !sinRemedio(p);

/** The action that continues a stored request, as the resume banner's button reads it:
 *  "Reanudar" while the SAT may still give something (or has named no packages yet); else
 *  "Importar XMLs descargados" when XMLs in its folder are left to store, and otherwise
 *  "Cerrar solicitud": the press asks the SAT nothing, ends the request and says what to do. */
export function accionPendiente(paquetes: PaqueteGuardado[]): string {
  if (paquetes.length === 0 || paquetes.some(quedaPorBajar)) return 'Reanudar';
  return paquetes.some((p) => p.estado === 'Descargado') ? 'Importar XMLs descargados' : 'Cerrar solicitud';
}

/** The core's failure for a folder that is not there (deleted or moved). */
const CARPETA_NO_ENCONTRADA = 'Directorio no encontrado: ';

/** Whether a stored request is past the 72 hours the SAT keeps it (a creation time that does
 *  not read as one is not). */
export function vencida(creada: string, ahora: number): boolean {
  const t = instanteCreada(creada);
  return t !== null && ahora - t.getTime() > VIDA_SOLICITUD_MS;
}

// Why the XMLs the packages wrote cannot be imported, as the first line of the run's end: the
// folder is gone, or holds none of them.
function xmlsPerdidos(carpeta: string, faltan: number, sinCarpeta: boolean): string {
  const uno = faltan === 1;
  const cuales = uno ? 'el XML de esta solicitud' : `los ${faltan} XMLs de esta solicitud`;
  const importados = uno ? 'así que no se pudo importar' : 'así que no se pudieron importar';
  if (sinCarpeta)
    return `No se encontró la carpeta ${carpeta}, donde se ${uno ? 'descargó' : 'descargaron'} ${cuales} (quizá se borró o se movió), ${importados}.`;
  const ninguno = uno ? 'el XML que se descargó en ella' : `ninguno de los ${faltan} XMLs que se descargaron en ella`;
  return `La carpeta ${carpeta} ya no tiene ${ninguno} (quizá se ${uno ? 'borró o se movió' : 'borraron o se movieron'}), ${importados}.`;
}

// As xmlsPerdidos, when only some of the XMLs written are gone.
function xmlsFaltantes(carpeta: string, faltan: number, escritos: number): string {
  if (faltan >= escritos) return xmlsPerdidos(carpeta, escritos, false);
  const uno = faltan === 1;
  return (
    `La carpeta ${carpeta} ya no tiene ${faltan} de los ${escritos} XMLs que se descargaron en ella ` +
    `(quizá se ${uno ? 'borró o se movió' : 'borraron o se movieron'}), ${uno ? 'así que no se pudo importar' : 'así que no se pudieron importar'}.`
  );
}

// Why the XMLs written cannot be imported when their folder is there but cannot be looked in, and
// what to do: the request waits for them.
function carpetaSinAcceso(carpeta: string, como: 'no_es_carpeta' | 'sin_permiso', escritos: number, accion: string): string {
  const uno = escritos === 1;
  const cuales = uno
    ? 'se descargó el XML de esta solicitud'
    : `se descargaron ${escritos > 1 ? `los ${escritos} XMLs` : 'los XMLs'} de esta solicitud`;
  const importados = uno ? 'así que no se pudo importar' : 'así que no se pudieron importar';
  const despues = `usa «${accion}» para ${uno ? 'importarlo' : 'importarlos'}; la solicitud queda guardada.`;
  if (como === 'no_es_carpeta')
    return `En ${carpeta}, donde ${cuales}, ya no hay una carpeta sino un archivo u otro elemento, ${importados}. Vuelve a poner ahí la carpeta con sus XMLs y ${despues}`;
  return `No hay permiso para leer la carpeta ${carpeta}, donde ${cuales}, ${importados}. Devuelve a tu usuario el permiso de lectura de esa carpeta y ${despues}`;
}

// Downloads the packages not yet in the folder, one after the other, then stores in the
// database what the folder holds. Each package's progress is recorded as it happens, so an
// interrupted run resumes where it stopped: the SAT lets a package be downloaded twice at most,
// and the times it gave each are counted. A package that fails is set aside with its reason and
// the others go on; the run then ends incomplete, and "Reanudar" fetches only what may still
// come. When all that is missing are packages the SAT will not give again, the request ends
// ('Parcial', or 'Error' with nothing stored) and says which new request brings their CFDIs. A
// refused session or a folder that cannot be written stops everything at once (every later
// package would fail alike); so does a folder that cannot be looked in, which keeps the request.
async function bajarPaquetes(
  env: Entorno,
  c: Corrida,
  s: Estado,
  id: string,
  carpeta: string,
  paquetes: PaqueteGuardado[],
  pasada: boolean,
): Promise<void> {
  const { cmd } = env;
  const { cerPath, keyPath } = s.efirma;
  const n = paquetes.length;
  const listos = () => paquetes.filter(enCarpeta).length;
  const xmls = () => paquetes.filter(enCarpeta).reduce((a, p) => a + p.xmls, 0);
  const omitidos: Omitidos = { total: 0, archivos: [] };
  c.vista.progreso({ total: n, descargados: listos(), xmls: xmls() });
  // Recorded before the first package, with the list: a stop among the downloads leaves the
  // request offered for resuming, and the resume knows which packages to skip.
  await cmd.actualizar_solicitud(id, 'Descargando', n, listos(), xmls(), undefined, paquetes);
  for (const p of paquetes) {
    if (!quedaPorBajar(p)) continue;
    c.vista.progreso({ mensaje: `Descargando paquete ${p.orden} de ${n}...` });
    let d: DescargaResult;
    try {
      await renovarSiToca(env, c, s);
      d = await conSesion(env, c, s, (token) =>
        cmd.descargar_paquete(token, p.id_paquete, cerPath, keyPath, s.efirma.password, c.rfc, carpeta),
      );
    } catch (e) {
      const texto = textoDe(e, '');
      if (e instanceof SesionRechazada || e instanceof FalloDeToken) throw e;
      p.estado = 'Fallido';
      p.xmls = 0;
      p.motivo = texto || 'sin detalle';
      if (motivoPaquete(texto).servido) p.descargas = (p.descargas ?? 0) + 1;
      await cmd.actualizar_solicitud(id, 'Descargando', n, listos(), xmls(), undefined, [p]);
      // Every later package would fail alike, each spending one of its two downloads.
      if (esSinEscritura(texto))
        throw new ParoExplicado(
          `No se pudieron guardar en ${carpeta} los XMLs del paquete ${p.orden} de ${n}. Revisa que el disco tenga espacio y que la carpeta se pueda escribir, y usa «Reanudar»: lo ya descargado se conserva.`,
          texto,
        );
      continue;
    }
    p.estado = 'Descargado';
    p.xmls = d.xmls_count;
    p.motivo = '';
    p.descargas = (p.descargas ?? 0) + 1;
    omitidos.total += d.omitidos ?? 0;
    for (const [archivo, motivo, detalle] of d.archivos_omitidos ?? [])
      if (omitidos.archivos.length < MAX_OMITIDOS_NOMBRADOS)
        omitidos.archivos.push(
          detalle ? [`Paquete ${p.orden} · ${archivo}`, motivo, detalle] : [`Paquete ${p.orden} · ${archivo}`, motivo],
        );
    c.vista.progreso({ descargados: listos(), xmls: xmls() });
    await cmd.actualizar_solicitud(id, 'Descargando', n, listos(), xmls(), undefined, [p]);
  }
  if (omitidos.total > 0) c.vista.omitidos?.(omitidos);
  const porGuardar = paquetes.filter((p) => p.estado === 'Descargado');
  let importe: Importe | null = null;
  // The first line of the end when the XMLs written are not where they were written.
  let perdidos = '';
  if (porGuardar.length > 0) {
    c.vista.progreso({ mensaje: 'Importando XMLs a la base de datos...' });
    const escritos = porGuardar.reduce((a, p) => a + p.xmls, 0);
    let lista: Cfdi[] | null = null;
    let causa = '';
    // Packages some of whose files are gone from the folder: how many, of how many they wrote.
    const incompletos = new Map<PaqueteGuardado, [faltan: number, archivos: number]>();
    let sinAcceso: 'no_es_carpeta' | 'sin_permiso' | null = null;
    try {
      // Each package is looked for by the files it wrote, so that other files in the folder (another
      // request's, or the packages still to come) neither hide nor fake a loss. Packages downloaded
      // before their files were recorded are judged by the whole folder, below.
      const visto = await cmd.comprobar_paquetes(carpeta, porGuardar.map((p) => p.id_paquete));
      if (visto.carpeta === 'no_es_carpeta' || visto.carpeta === 'sin_permiso') sinAcceso = visto.carpeta;
      else if (visto.carpeta === 'no_existe') causa = CARPETA_NO_ENCONTRADA + carpeta;
      else
        for (const p of porGuardar) {
          const v = visto.paquetes.find((x) => x.id_paquete === p.id_paquete);
          if (v && v.archivos > 0 && v.faltan > 0) incompletos.set(p, [v.faltan, v.archivos]);
        }
      if (!sinAcceso && !causa) {
        lista = await cmd.parsear_directorio(carpeta);
        // What is there is stored, also beside packages whose files are gone.
        if (lista.length > 0 || !porGuardar.some((p) => p.xmls > 0)) {
          const grupo = (x: number) => x.toLocaleString('es-MX');
          const { suma } = await enviarEnLotes(lista, (lote) => cmd.guardar_cfdis(lote), (hechos, total) =>
            c.vista.progreso({ mensaje: `Guardando ${grupo(hechos)} de ${cuenta(total, 'CFDI', 'CFDIs', grupo)} en la base de datos...` }),
          );
          importe = { leidos: lista.length, nuevos: suma };
        } else causa = `La carpeta ${carpeta} no tiene ningún XML.`;
      }
    } catch (e) {
      const texto = textoDe(e, 'sin detalle');
      if (lista === null && texto.startsWith(CARPETA_NO_ENCONTRADA)) causa = texto;
      else {
        // The XMLs are on disk but not in the store: the request stays offered, and its resume
        // imports them without downloading anything again. A failed record must not hide where
        // the XMLs are.
        await cmd.actualizar_solicitud(id, 'Incompleta', n, listos(), xmls()).catch(() => {});
        const uno = xmls() === 1;
        throw new ParoExplicado(
          (uno
            ? `El XML se descargó en ${carpeta}, pero no se pudo guardar en la base de datos. `
            : `Los ${xmls()} XMLs se descargaron en ${carpeta}, pero no se pudieron guardar en la base de datos. `) +
            `Usa «${accionPendiente(paquetes)}» para ${uno ? 'importarlo sin descargarlo' : 'importarlos sin descargarlos'} de nuevo, o ${uno ? 'impórtalo' : 'impórtalos'} desde Facturas → "Importar XMLs" eligiendo esa carpeta.`,
          texto,
        );
      }
    }
    if (sinAcceso) {
      // The XMLs may be whole behind it: the request waits, its packages as they are, for the
      // folder to be put back or opened again.
      await cmd.actualizar_solicitud(id, 'Incompleta', n, listos(), xmls()).catch(() => {});
      throw new ParoExplicado(carpetaSinAcceso(carpeta, sinAcceso, escritos, accionPendiente(paquetes)), '');
    }
    // Not in the folder: each package whose XMLs are gone is set aside for what it is, to download
    // again while the SAT still has it, or lost with the request past its 72 hours.
    const apartar = (p: PaqueteGuardado, por: string) => {
      p.estado = 'Fallido';
      p.xmls = 0;
      p.motivo = (pasada ? XMLS_NO_ENCONTRADOS_VENCIDO : XMLS_NO_ENCONTRADOS) + por;
    };
    if (causa) {
      perdidos = xmlsPerdidos(carpeta, escritos, lista === null);
      for (const p of porGuardar) {
        if (p.xmls === 0) p.estado = 'Guardado';
        else apartar(p, causa);
      }
    } else {
      let faltan = 0;
      for (const p of porGuardar) {
        const f = incompletos.get(p);
        if (!f) p.estado = 'Guardado';
        else {
          faltan += f[0];
          apartar(p, causaFaltan(f[0], f[1], carpeta));
        }
      }
      if (faltan > 0) perdidos = xmlsFaltantes(carpeta, faltan, escritos);
    }
  }
  const fallidos = paquetes.filter((p) => p.estado === 'Fallido');
  const guardados = porGuardar.length > 0 ? porGuardar : undefined;
  if (fallidos.length > 0) {
    // Still open while a retry may bring something; otherwise ended, with what it stored.
    const estado = fallidos.some(quedaPorBajar)
      ? 'Incompleta'
      : paquetes.some((p) => p.estado === 'Guardado')
        ? 'Parcial'
        : 'Error';
    await cmd.actualizar_solicitud(id, estado, n, listos(), xmls(), undefined, guardados);
    const a = textoIncompleta(n, fallidos, xmls(), importe, periodoSolicitud(s.clave));
    throw new ParoExplicado(perdidos ? `${perdidos}\n${a.texto}` : a.texto, a.detalles);
  }
  await cmd.actualizar_solicitud(id, 'Terminada', n, n, xmls(), undefined, guardados);
  c.vista.paso('listo');
  const omitido =
    omitidos.total > 0 ? ` · ${omitidos.total} ${omitidos.total === 1 ? 'archivo omitido' : 'archivos omitidos'}` : '';
  c.vista.progreso({ mensaje: `Descarga completa: ${conteoFinal(xmls(), importe, true)}${omitido}` });
}

// A stop as the screen shows it: a cancelled run as a notice, a failure as its readable text
// with the SAT's answer under the technical details.
function mostrarParo(v: Vista, e: unknown, respaldo: string, propias: Record<string, string> = {}): void {
  v.paso('solicitud');
  if (e instanceof Error && e.message === TEXTO_CANCELADA) {
    v.error('');
    v.aviso(AVISO_CANCELADA);
    return;
  }
  if (e instanceof ParoExplicado) {
    v.error(e.message);
    v.diagnostico(e.detalles);
    return;
  }
  // The run's own texts read "Error: …", but never "Error: Error del SAT: …".
  const texto =
    e instanceof Error ? (/^Error\b/.test(e.message) ? e.message : `Error: ${e.message}`) : textoDe(e, respaldo);
  const a = leerFallo(texto, propias);
  v.error(a.texto);
  if (a.detalles) v.diagnostico(a.detalles);
}

// The SAT called a request a duplicate (5005) of one with the same parameters. A stored
// unfinished one (other than request `salvo`) is offered to resume, and null returned; else the
// text for the code: this application made it, when a request of those parameters that the SAT
// accepted and answered with packages ended here within the 72 hours the SAT keeps it (one it
// refused or found nothing for is not held), or it was made elsewhere.
async function duplicada(env: Entorno, c: Corrida, k: Clave, salvo = ''): Promise<string | null> {
  let iguales: SolicitudGuardada[] = [];
  try {
    iguales = ((await env.cmd.obtener_historial_solicitudes(c.rfc)) ?? []).filter(
      (s) => s.id !== salvo && s.tipo === k.tipo && s.fecha_inicio === k.fecha_inicio && s.fecha_fin === k.fecha_fin,
    );
  } catch {
    return TEXTO_5005_AJENA;
  }
  const abierta = iguales.find((s) => !esCerrada(s.estado));
  if (abierta) {
    c.vista.ofrecerPendiente?.(abierta);
    return null;
  }
  const propia = iguales.find(
    (s) => s.total_paquetes > 0 && instanteCreada(s.created_at) !== null && !vencida(s.created_at, env.ahora()),
  );
  return propia ? texto5005Propia(propia) : TEXTO_5005_AJENA;
}

// Forgets what a run held: the password copy, the token and the store's token it set.
function cerrar(env: Entorno, s: Estado): void {
  if (s.ultimoToken) env.soltarToken(s.ultimoToken);
  s.efirma = { cerPath: '', keyPath: '', password: '' };
  s.token = '';
  s.ultimoToken = null;
}

function nuevoEstado(c: Corrida, deInicio: boolean, clave: Clave): Estado {
  return { efirma: { ...c.efirma }, token: '', desde: 0, deInicio, ultimoToken: null, id: '', clave };
}

/** A start from the form. Resolves when the run ends: false when the range question was
 *  answered "no" (nothing sent, nothing changed), true otherwise; a stop is shown through the
 *  screen's error text, never thrown. */
export async function iniciar(env: Entorno, c: Corrida, f: Formulario): Promise<boolean> {
  const uuid = f.uuid.trim();
  if (!uuid) {
    const dias = diasEntre(f.fechaInicio, f.fechaFin);
    if (dias > 31 && !(await env.confirmar(preguntaRango(dias)))) return false;
  }
  const { cmd } = env;
  const v = c.vista;
  v.error('');
  v.aviso('');
  v.diagnostico('');
  v.cancelacion(false);
  v.omitidos?.(SIN_OMITIDOS);
  v.paso('descargando');
  v.progreso({ total: 0, descargados: 0, xmls: 0, mensaje: 'Obteniendo token del SAT...' });
  const params = construirParams(f, c.rfc);
  const tipo = uuid ? 'folio' : f.direccion === 'emitidas' ? 'emitidos' : 'recibidos';
  const inicio = uuid || (params.fecha_inicio as string);
  const fin = uuid || (params.fecha_fin as string);
  const s = nuevoEstado(c, true, { tipo, fecha_inicio: inicio, fecha_fin: fin });
  let id = '';
  // Explanations of codes that depend on what this page keeps (5005: is there a request to resume?).
  const propias: Record<string, string> = {};
  try {
    const { cerPath, keyPath, password } = s.efirma;
    const t = await cmd.obtener_token_sat(cerPath, keyPath, password);
    env.setToken(t);
    s.ultimoToken = t;
    const [anio, mes] = rutaDe(uuid, f.fechaInicio);
    const carpeta = await cmd.obtener_ruta_cfdis(c.rfc, anio, mes);
    v.carpeta(carpeta);
    v.progreso({ mensaje: 'Enviando solicitud al SAT...' });
    s.token = t.token;
    s.desde = env.ahora();
    let r: SolicitudResult;
    try {
      r = await conSesion(env, c, s, (token) => cmd.solicitar_descarga(token, cerPath, keyPath, password, params));
    } catch (e) {
      const codigo = typeof e === 'string' ? leerFallo(e).codigo : '';
      // Nothing to download is an answer, not a failure.
      if (codigo === '5004') {
        v.paso('listo');
        v.progreso({ mensaje: TEXTO_SIN_CFDIS });
        return true;
      }
      // A duplicate: offer the stored request it duplicates, or say whose it is.
      if (codigo === '5005') {
        const propia = await duplicada(env, c, s.clave);
        if (propia) propias['5005'] = propia;
      }
      throw e;
    }
    if (!r.id_solicitud) throw paro(`SAT rechazó la solicitud: ${r.mensaje}`);
    id = r.id_solicitud;
    s.id = id;
    enCurso.add(id);
    v.solicitud?.(id);
    // The start's token ages from the moment the request was accepted.
    s.desde = env.ahora();
    await cmd.guardar_solicitud(id, c.rfc, tipo, inicio, fin, carpeta);
    await sondear(env, c, s, id, carpeta);
  } catch (e) {
    mostrarParo(v, e, 'Error durante la descarga', propias);
  } finally {
    if (id) enCurso.delete(id);
    cerrar(env, s);
  }
  return true;
}

/** A resume of a stored request: once the SAT has named its packages, it fetches only those
 *  not in the folder yet that the SAT may still give (and asks for no token when there are
 *  none) and stores what is not stored; before that, it asks the SAT again. A request that a
 *  run of this page is still working on is refused with a text and nothing else changes. */
export async function reanudar(env: Entorno, c: Corrida, sol: SolicitudGuardada): Promise<void> {
  const v = c.vista;
  if (enCurso.has(sol.id)) {
    v.error(textoError(paro(TEXTO_EN_CURSO), ''));
    return;
  }
  enCurso.add(sol.id);
  v.solicitud?.(sol.id);
  const s = nuevoEstado(c, false, sol);
  s.id = sol.id;
  try {
    v.olvidarPendiente();
    v.carpeta(sol.destino_dir);
    v.error('');
    v.aviso('');
    v.cancelacion(false);
    v.omitidos?.(SIN_OMITIDOS);
    v.paso('descargando');
    v.progreso({ total: 0, descargados: 0, xmls: 0, mensaje: 'Retomando solicitud anterior...' });
    const conocidos = sol.paquetes ?? [];
    // Only storing what is in the folder (a request past the SAT's 72 hours, say) needs no SAT.
    if (conocidos.length === 0 || conocidos.some(quedaPorBajar)) {
      const t = await env.cmd.obtener_token_sat(s.efirma.cerPath, s.efirma.keyPath, s.efirma.password);
      s.token = t.token;
      s.desde = env.ahora();
    }
    let carpeta = sol.destino_dir;
    if (!carpeta) {
      // Rows stored without a folder get the one a new run of the same request would use,
      // never an empty path (the process's working folder).
      const folio = sol.tipo === 'folio';
      const [anio, mes] = rutaDe(folio ? sol.fecha_inicio : '', sol.fecha_inicio.slice(0, 10));
      carpeta = await env.cmd.obtener_ruta_cfdis(c.rfc, anio, mes);
      v.carpeta(carpeta);
    }
    // The SAT already named the packages: no need to ask it again, only to fetch what is not
    // in the folder yet and store what is not in the database.
    if (conocidos.length > 0)
      await bajarPaquetes(
        env,
        c,
        s,
        sol.id,
        carpeta,
        conocidos.map((p) => ({ ...p })),
        vencida(sol.created_at, env.ahora()),
      );
    else await sondear(env, c, s, sol.id, carpeta);
  } catch (e) {
    mostrarParo(v, e, 'Error al reanudar la descarga');
  } finally {
    enCurso.delete(sol.id);
    cerrar(env, s);
  }
}
