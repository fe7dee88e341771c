// Records as the core sends them (snake_case fields); only the fields the page reads are typed.

export interface FielInfo {
  rfc: string;
  rfc_representante: string | null;
  nombre: string;
  tipo: string;
  fecha_vencimiento: string;
  vigente: boolean;
}

export interface TokenResult {
  token: string;
  expira: string;
}

export interface SolicitudParams {
  rfc: string;
  es_emitidos: boolean;
  folio_uuid?: string | null;
  fecha_inicio?: string | null;
  fecha_fin?: string | null;
  tipo_solicitud: string;
  rfc_receptores: string[];
  rfc_emisor?: string | null;
  tipo_comprobante?: string | null;
  estado_comprobante?: string | null;
}

export interface SolicitudResult {
  id_solicitud: string;
  mensaje: string;
}

export interface VerificacionResult {
  estado: string;
  /** The SAT's EstadoSolicitud; "5004" when the SAT no longer had the request. */
  cod_estado_sol?: string;
  mensaje: string;
  numero_cfdis: number;
  total_paquetes: number;
  paquetes: string[];
  sat_raw: string;
  /** Why the SAT ended the request as it did ("5004": nothing found); may be absent. */
  codigo_estado_solicitud?: string;
  /** The SAT's own message, as received; may be absent. */
  mensaje_sat?: string;
}

/** A file an import or a package left out: its name, why in the user's words, and the
 *  library's own text for the technical details when there is one. */
export type ArchivoOmitido = [archivo: string, motivo: string, detalle?: string];

export interface DescargaResult {
  /** The XML files the package has in the folder. */
  xmls_count: number;
  /** Its entries left out: how many, and the first ones; may be absent. */
  omitidos?: number;
  archivos_omitidos?: ArchivoOmitido[];
}

/** How far one package of a request got: in the folder ("Descargado"), in the database
 *  ("Guardado"), set aside with its failure's text ("Fallido"), or not yet fetched. */
export type EstadoPaquete = 'Pendiente' | 'Descargado' | 'Guardado' | 'Fallido';

export interface PaqueteGuardado {
  id_paquete: string;
  /** 1 for the first package the SAT named. */
  orden: number;
  estado: EstadoPaquete;
  xmls: number;
  motivo: string;
  /** Times the SAT gave it (it gives a package twice at most); may be absent (0). */
  descargas?: number;
}

export interface SolicitudGuardada {
  id: string;
  tipo: string;
  fecha_inicio: string;
  fecha_fin: string;
  estado: string;
  total_paquetes: number;
  paquetes_descargados: number;
  xmls_procesados: number;
  destino_dir: string;
  created_at: string;
  /** Why the SAT ended the request ("5003": too many CFDIs); may be absent or empty. */
  codigo_estado_solicitud?: string;
  /** Its packages in order, once the SAT named them; may be absent. */
  paquetes?: PaqueteGuardado[];
}

/** What the files the packages wrote are in their request's folder: what the folder is and, per
 *  package, the files recorded for it (0 when it was downloaded before they were recorded) and
 *  how many of them are not there. */
export interface ComprobacionPaquetes {
  carpeta: 'ok' | 'no_existe' | 'no_es_carpeta' | 'sin_permiso';
  paquetes: { id_paquete: string; archivos: number; faltan: number }[];
}

export interface Cfdi {
  uuid: string;
  version: string;
  tipo: string;
  estatus: string;
  serie: string | null;
  folio: string | null;
  fecha: string;
  fecha_timbrado: string;
  rfc_emisor: string;
  nombre_emisor: string;
  lugar_expedicion: string;
  rfc_receptor: string;
  nombre_receptor: string;
  uso_cfdi: string;
  subtotal: number;
  descuento: number;
  total: number;
  moneda: string;
  tipo_cambio: number;
  metodo_pago: string | null;
  forma_pago: string | null;
  condiciones_pago: string | null;
  impuestos: unknown[];
  conceptos: unknown[];
  nomina: unknown | null;
  pagos: unknown[];
  /** The CFDIs it names under CfdiRelacionados (a credit note's invoice); absent in older records. */
  relacionados?: { tipo_relacion: string; uuid: string }[];
  /** Its concepts' bases summed by the factor and rate of their IVA; absent in older records. */
  bases_conceptos?: { tipo_factor: string; tasa: number; base: number }[];
}

export interface AppInfo {
  db_path: string;
  db_size_kb: number;
  total_cfdis: number;
  total_nomina: number;
  total_listas: number;
}

// Records of the report screens travel through the client untouched; their screens type them.
export type Registro = Record<string, unknown>;
