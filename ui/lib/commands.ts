// One client operation per core command the page calls. Each names its command, puts its
// positional arguments under the command's keys and returns the call's promise; the result
// and the rejection pass through unchanged.
import { invoke, invokeLista } from './bridge';
import type {
  AppInfo,
  ArchivoOmitido,
  Cfdi,
  ComprobacionPaquetes,
  DescargaResult,
  FielInfo,
  PaqueteGuardado,
  Registro,
  SolicitudGuardada,
  SolicitudParams,
  SolicitudResult,
  TokenResult,
  VerificacionResult,
} from './types';

/** Sends one command with its argument object (an empty object when it has none). */
export function callCommand<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(command, args);
}

export const validar_fiel = (cerPath: string, keyPath: string, password: string) =>
  callCommand<FielInfo>('validar_fiel', { cerPath, keyPath, password });

export const obtener_token_sat = (cerPath: string, keyPath: string, password: string) =>
  callCommand<TokenResult>('obtener_token_sat', { cerPath, keyPath, password });

export const solicitar_descarga = (
  token: string,
  cerPath: string,
  keyPath: string,
  password: string,
  params: SolicitudParams,
) => callCommand<SolicitudResult>('solicitar_descarga', { token, cerPath, keyPath, password, params });

export const verificar_solicitud = (
  token: string,
  idSolicitud: string,
  cerPath: string,
  keyPath: string,
  password: string,
  rfc: string,
) =>
  callCommand<VerificacionResult | null>('verificar_solicitud', {
    token,
    idSolicitud,
    cerPath,
    keyPath,
    password,
    rfc,
  });

export const descargar_paquete = (
  token: string,
  idPaquete: string,
  cerPath: string,
  keyPath: string,
  password: string,
  rfc: string,
  destinoDir: string,
) =>
  callCommand<DescargaResult>('descargar_paquete', {
    token,
    idPaquete,
    cerPath,
    keyPath,
    password,
    rfc,
    destinoDir,
  });

export const guardar_solicitud = (
  id: string,
  rfc: string,
  tipo: string,
  fechaInicio: string,
  fechaFin: string,
  destinoDir: string,
) => callCommand<null>('guardar_solicitud', { id, rfc, tipo, fechaInicio, fechaFin, destinoDir });

/** The last two keys are optional: sent only when given (why the SAT ended the request, and
 *  the packages whose progress changed). */
export const actualizar_solicitud = (
  id: string,
  estado: string,
  totalPaquetes: number,
  paquetesDescargados: number,
  xmlsProcesados: number,
  codigoEstadoSolicitud: string | undefined = undefined,
  paquetes: PaqueteGuardado[] | undefined = undefined,
) =>
  callCommand<null>('actualizar_solicitud', {
    id,
    estado,
    totalPaquetes,
    paquetesDescargados,
    xmlsProcesados,
    ...(codigoEstadoSolicitud !== undefined && { codigoEstadoSolicitud }),
    ...(paquetes !== undefined && { paquetes }),
  });

export const probar_conexion_sat = () => callCommand<string>('probar_conexion_sat');

export const obtener_solicitud_pendiente = (rfc: string) =>
  callCommand<SolicitudGuardada | null>('obtener_solicitud_pendiente', { rfc });

export const obtener_historial_solicitudes = (rfc: string) =>
  callCommand<SolicitudGuardada[]>('obtener_historial_solicitudes', { rfc });

export const comprobar_paquetes = (destinoDir: string, paquetes: string[]) =>
  callCommand<ComprobacionPaquetes>('comprobar_paquetes', { destinoDir, paquetes });

export const parsear_directorio = (dirPath: string) => callCommand<Cfdi[]>('parsear_directorio', { dirPath });

export const guardar_cfdis = (cfdis: Cfdi[]) => callCommand<number>('guardar_cfdis', { cfdis });

// Every stored CFDI: tens of megabytes with a large store, read a piece at a time.
export const obtener_cfdis = () => invokeLista<Cfdi[]>('obtener_cfdis');

export const obtener_cfdi_detalle = (uuid: string) => callCommand<Cfdi>('obtener_cfdi_detalle', { uuid });

/** [nuevos, actualizados, omitidos, the first omitted files as [name, reason, detail?]]. */
export const reimportar_directorio = (dirPath: string) =>
  callCommand<[number, number, number, ArchivoOmitido[]]>('reimportar_directorio', { dirPath });

export const obtener_reporte_iva = (rfc: string, anio: string) =>
  callCommand<Registro[]>('obtener_reporte_iva', { rfc, anio });

export const obtener_anios_disponibles = (rfc: string) =>
  callCommand<string[]>('obtener_anios_disponibles', { rfc });

export const importar_lista_negra = (tipo: string, csvPath: string) =>
  callCommand<number>('importar_lista_negra', { tipo, csvPath });

export const descargar_lista_sat = (tipo: string) => callCommand<number>('descargar_lista_sat', { tipo });

export const obtener_stats_listas = () => callCommand<Registro[]>('obtener_stats_listas');

export const obtener_alertas_cfdis = (rfc: string) => callCommand<Registro[]>('obtener_alertas_cfdis', { rfc });

export const obtener_diot = (rfc: string, periodo: string) =>
  callCommand<Registro[]>('obtener_diot', { rfc, periodo });

export const generar_txt_diot = (lineas: Registro[]) => callCommand<string>('generar_txt_diot', { lineas });

export const obtener_nomina = (rfc: string, anio: string) => callCommand<Registro[]>('obtener_nomina', { rfc, anio });

export const get_config = (key: string) => callCommand<string | null>('get_config', { key });

export const set_config = (key: string, value: string) => callCommand<null>('set_config', { key, value });

export const get_app_info = () => callCommand<AppInfo>('get_app_info');

export const respaldar_db = (destino: string) => callCommand<null>('respaldar_db', { destino });

export const obtener_ruta_cfdis = (rfc: string, anio: string, mes: string) =>
  callCommand<string>('obtener_ruta_cfdis', { rfc, anio, mes });

export const abrir_directorio = (path: string) => callCommand<null>('abrir_directorio', { path });

export const obtener_conceptos_detalle = (rfc: string, anio: string) =>
  callCommand<Registro[]>('obtener_conceptos_detalle', { rfc, anio });

export const obtener_impuestos_detalle = (rfc: string, anio: string) =>
  callCommand<Registro[]>('obtener_impuestos_detalle', { rfc, anio });

export const obtener_nomina_desglosada = (rfc: string, anio: string) =>
  callCommand<Registro[]>('obtener_nomina_desglosada', { rfc, anio });

export const obtener_conciliacion_ppd = (rfc: string, anio: string) =>
  callCommand<Registro[]>('obtener_conciliacion_ppd', { rfc, anio });

export const obtener_canceladas = (rfc: string, fechaInicio: string, fechaFin: string) =>
  callCommand<Registro[]>('obtener_canceladas', { rfc, fechaInicio, fechaFin });
