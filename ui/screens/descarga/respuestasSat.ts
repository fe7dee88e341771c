// The SAT's answers as the user must understand them: each code the download service documents
// with what it means and what helps, the SAT's own message beside it, and the answer's XML kept
// apart as technical details. The core's failure texts keep their form; this reads them.
import { cuenta, formatDate } from '../../lib/format';
import type { VerificacionResult } from '../../lib/types';

/** What each documented code means for the user and what helps. 5000 is success. */
export const CODIGOS_SAT: Record<string, string> = {
  '300': 'El SAT no reconoce al usuario: la sesión con el SAT no es válida o ya venció. Inicia la descarga de nuevo para abrir otra sesión.',
  '301': 'El SAT no pudo leer la solicitud (XML mal formado). Revisa que el UUID y los RFC de los filtros estén bien escritos e inténtalo de nuevo.',
  '302': 'El SAT no pudo leer la firma de la solicitud (sello mal formado). Vuelve a cargar tu e.firma (.cer y .key) e inténtalo de nuevo.',
  '303': 'La e.firma no corresponde al RFC que solicita. Usa la e.firma de ese RFC o elige el RFC correcto en «RFC a consultar».',
  '304': 'El certificado de la e.firma está revocado o caducado. Renueva tu e.firma en el SAT y cárgala de nuevo.',
  '305': 'El SAT no acepta el certificado (certificado inválido). Usa tu e.firma (FIEL), no el sello digital (CSD) de facturación.',
  '404': 'El SAT tuvo un error no controlado. Inténtalo de nuevo más tarde; si persiste, repórtalo al SAT.',
  '5001': 'El SAT no autoriza a este solicitante a descargar los CFDIs de ese RFC (tercero no autorizado). Usa la e.firma del emisor o del receptor.',
  '5002':
    'Se agotaron las solicitudes de por vida con estos mismos parámetros: el SAT no permite repetirla. Cambia el rango de fechas o los filtros.',
  '5003': 'La solicitud supera el tope de CFDIs que el SAT entrega en una sola solicitud. Divide el rango de fechas en periodos más cortos.',
  '5004': 'El SAT no encontró CFDIs con esos parámetros.',
  '5005':
    'Ya existe en el SAT una solicitud vigente con estos mismos parámetros. Reanúdala desde «Descarga anterior incompleta» o espera a que termine en lugar de enviarla de nuevo.',
  '5006': 'El SAT tuvo un error interno al procesar la solicitud. Inténtalo de nuevo en unos minutos.',
  '5007': 'El SAT ya no tiene este paquete (los conserva 72 horas). Haz una nueva solicitud.',
  '5008': 'Se alcanzó el máximo de descargas que el SAT permite para este paquete. Haz una nueva solicitud.',
  '5011': 'Se alcanzó el límite diario de descargas por folio del SAT. Inténtalo de nuevo mañana.',
};

export const TEXTO_SIN_CFDIS = 'El SAT no encontró CFDIs con esos parámetros.';

/** 5005 when this page keeps no request of those parameters that the SAT may still hold. */
export const TEXTO_5005_AJENA =
  'Ya existe en el SAT una solicitud vigente con estos mismos parámetros, pero no está guardada en esta aplicación (quizá se hizo desde otro programa). Espera a que el SAT la termine o venza (72 horas), o cambia el periodo o los filtros.';

/** The SAT holds a request for 72 hours from its creation. */
export const VIDA_SOLICITUD_MS = 72 * 3_600_000;

/** 5005 when the duplicate is a request this application made that has ended here (its
 *  history shows it): the SAT still holds it until it ends or expires. */
export function texto5005Propia(s: { created_at: string; estado: string }): string {
  const creada = instanteCreada(s.created_at);
  const vence = creada ? ` (el ${enHoraLocal(new Date(creada.getTime() + VIDA_SOLICITUD_MS))})` : '';
  return (
    `Ya existe en el SAT una solicitud vigente con estos mismos parámetros: la hizo esta aplicación el ${fechaCreada(s.created_at)} ` +
    `(en el historial, «${s.estado}»). El SAT la conserva hasta que termine o venza, 72 horas después de hecha${vence}, ` +
    'y mientras tanto no acepta otra igual. Vuelve a solicitarla después, o cambia el periodo o los filtros.'
  );
}

/** The instant a request was stored (UTC text "YYYY-MM-DD HH:MM:SS"), read digit by digit so
 *  that no engine's date parser sees the bare form; null for other text, or one such as month
 *  13 or hour 25 that would roll over into another date. */
export function instanteCreada(texto: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})$/.exec(texto);
  if (!m) return null;
  const [y, mo, d, h, mi, s] = m.slice(1).map(Number);
  const t = new Date(Date.UTC(y, mo - 1, d, h, mi, s));
  if (t.getUTCFullYear() !== y || t.getUTCMonth() !== mo - 1 || t.getUTCDate() !== d || t.getUTCHours() !== h || t.getUTCMinutes() !== mi)
    return null;
  return t;
}

const enHoraLocal = (t: Date) =>
  t.toLocaleString('es-MX', { year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit' });

/** A request's creation time in local time; other text is shown as it is. */
export function fechaCreada(texto: string): string {
  const t = instanteCreada(texto);
  return t ? enHoraLocal(t) : texto;
}

/** A failure as shown: the readable text, the SAT code when one was read, and the answer's
 *  excerpt for "Detalles técnicos" (empty when there is none). */
export interface Aviso {
  texto: string;
  codigo: string;
  detalles: string;
}

// A token is never shown, not even among the details.
export function sinToken(t: string): string {
  return t
    .replace(/(<(?:[\w.-]+:)?Token\b[^>]*>)[\s\S]*?(<\/(?:[\w.-]+:)?Token>|$)/gi, '$1…$2')
    .replace(/(access_token=)("?)[^"\s<]*/gi, '$1$2…');
}

/** "Mensaje del SAT (código 5002): «…»", or the code alone, or "". */
export function lineaSat(codigo: string, mensaje: string): string {
  const m = mensaje.trim();
  if (m) return codigo ? `Mensaje del SAT (código ${codigo}): «${m}».` : `Mensaje del SAT: «${m}».`;
  return codigo ? `Código del SAT: ${codigo}.` : '';
}

const unir = (...partes: string[]) => partes.filter((p) => p.trim() !== '').join(' ');

// The core's failure texts that quote an answer, each read into a lead-in, the code, the SAT's
// message and the excerpt. Anything before them (a wrapper such as "… tras 5 reintentos: ")
// is kept.
interface Partes {
  titulo: string;
  codigo: string;
  sat: string;
  xml: string;
  /** The core's own description, used for a code this page does not know. */
  propia?: string;
}
const FORMAS: { re: RegExp; leer: (m: RegExpExecArray) => Partes }[] = [
  {
    re: /^([\s\S]*?)\[([^\]]*)\] ([\s\S]*?) \| SAT: ([\s\S]*?) \| Respuesta: ([\s\S]*)$/,
    leer: (m) => ({ titulo: m[1], codigo: m[2], sat: m[4], xml: m[5], propia: m[3] }),
  },
  {
    re: /^([\s\S]*?)Error del servicio SAT \(CodEstatus=([^)]*)\): ([\s\S]*?)\| Respuesta: ([\s\S]*)$/,
    leer: (m) => ({ titulo: m[1] + 'Error del servicio SAT.', codigo: m[2], sat: m[3].replace(/^Fault: /, ''), xml: m[4] }),
  },
  {
    re: /^([\s\S]*?)Error al descargar paquete: ([\s\S]*?) - ([\s\S]*?) \| Respuesta SAT: ([\s\S]*)$/,
    leer: (m) => ({ titulo: m[1] + 'Error al descargar paquete.', codigo: m[2], sat: m[3], xml: m[4] }),
  },
  {
    re: /^([\s\S]*?)(No se encontró el paquete ZIP en la respuesta del SAT\.) Respuesta: ([\s\S]*)$/,
    leer: (m) => ({ titulo: m[1] + m[2], codigo: '', sat: '', xml: m[3] }),
  },
  {
    re: /^([\s\S]*?)Sesión rechazada por el SAT \(HTTP 401\)\. Respuesta: ([\s\S]*)$/,
    leer: (m) => ({ titulo: m[1] + 'El SAT no aceptó la sesión (HTTP 401).', codigo: '', sat: '', xml: m[2] }),
  },
  {
    re: /^([\s\S]*?)(Token no encontrado\.) Respuesta SAT: ([\s\S]*)$/,
    leer: (m) => ({ titulo: m[1] + 'El SAT no entregó el token de la sesión.', codigo: '', sat: '', xml: m[3] }),
  },
];

/** Reads a failure text into what the user is told and the technical details; `propias` puts
 *  other explanations in place of some codes'. */
export function leerFallo(texto: string, propias: Record<string, string> = {}): Aviso {
  for (const f of FORMAS) {
    const m = f.re.exec(texto);
    if (!m) continue;
    const l = f.leer(m);
    const codigo = l.codigo.trim();
    const explicacion = propias[codigo] ?? CODIGOS_SAT[codigo] ?? l.propia ?? '';
    return {
      texto: unir(l.titulo.trim(), explicacion, lineaSat(codigo, l.sat)),
      codigo,
      detalles: sinToken(l.xml),
    };
  }
  return { texto, codigo: '', detalles: '' };
}

/** How a final verification answer ends the run: nothing was found (a normal end), or a stop
 *  with the text shown. */
export type Final = { tipo: 'terminada' } | { tipo: 'sinCfdis' } | { tipo: 'detenida'; texto: string };

export function finalDeVerificacion(v: VerificacionResult, propias: Record<string, string> = {}): Final {
  const codigo = v.codigo_estado_solicitud ?? '';
  const sinPaquetes = (v.paquetes ?? []).length === 0;
  if (v.estado === 'Terminada') return sinPaquetes ? { tipo: 'sinCfdis' } : { tipo: 'terminada' };
  if (v.estado === 'Rechazada' && codigo === '5004') return { tipo: 'sinCfdis' };
  // An answered verification's Mensaje speaks of the call ("Solicitud Aceptada"), not of why the
  // request ended: only the request's own code is told, unless the SAT no longer had it (5004).
  const sat =
    v.cod_estado_sol === '5004'
      ? lineaSat('', v.mensaje_sat ?? '')
      : codigo && codigo !== '5000'
        ? `Código del SAT: ${codigo}.`
        : '';
  if (v.estado === 'Rechazada') {
    // The core's generic state text already opens with the phrase: never twice.
    const propia = propias[codigo] ?? CODIGOS_SAT[codigo] ?? v.mensaje.replace(/^Solicitud rechazada por el SAT\.\s*/, '');
    return { tipo: 'detenida', texto: unir(`Solicitud rechazada por el SAT: ${propia}`, sat) };
  }
  return { tipo: 'detenida', texto: unir(`Error del SAT: ${v.mensaje}`, sat) };
}

/** A token the SAT refused: HTTP 401, or status 300 ("Usuario No Válido") in its answer. */
export function esSesionRechazada(texto: string): boolean {
  return /^Sesión rechazada por el SAT \(HTTP 401\)/.test(texto) || leerFallo(texto).codigo === '300';
}

/** The folder could not be written: every later package would fail alike. */
export const esSinEscritura = (texto: string) => texto.startsWith('No se pudieron guardar los XMLs en la carpeta de descarga: ');

/** Why one package failed, as a clause of a sentence; whether the SAT will never give it again
 *  (a new request is needed); whether the SAT gave it (spending one of the two downloads it
 *  allows a package); and the failure's own text for the technical details. */
export interface MotivoPaquete {
  motivo: string;
  definitivo: boolean;
  servido: boolean;
  detalles: string;
  /** It was downloaded, but its XMLs were not in the folder to import. */
  importar?: boolean;
}

/** The starts of the failure of a package whose XMLs are no longer in the request's folder:
 *  the SAT may give it again, or (the request past its 72 hours) it will not. */
export const XMLS_NO_ENCONTRADOS = 'XMLs no encontrados: ';
export const XMLS_NO_ENCONTRADOS_VENCIDO = 'XMLs no encontrados, solicitud vencida: ';

/** The core wrote a package's files but could not record which they are. */
export const PAQUETE_SIN_ANOTAR =
  'Los XMLs del paquete se guardaron en la carpeta de descarga, pero no se pudo anotar cuáles en la base de datos: ';

/** After XMLS_NO_ENCONTRADOS: how many of a package's files are not in the folder, of how many it
 *  wrote ("Faltan 50 de sus 100 XMLs en la carpeta …"), or that none is ("Ninguno de sus …"). */
export function causaFaltan(faltan: number, total: number, carpeta: string): string {
  if (faltan >= total)
    return total === 1 ? `Su XML no está en la carpeta ${carpeta}.` : `Ninguno de sus ${total} XMLs está en la carpeta ${carpeta}.`;
  return `${faltan === 1 ? 'Falta' : 'Faltan'} ${faltan} de sus ${total} XMLs en la carpeta ${carpeta}.`;
}

// "50 de sus 100 XMLs ya no están" when only some of a package's files are gone; "sus XMLs ya
// no están" otherwise.
function cualesFaltan(causa: string): string {
  const m = /^Faltan? (\d+) de sus (\d+) XMLs /.exec(causa);
  if (!m) return 'sus XMLs ya no están';
  return m[1] === '1' ? `1 de sus ${m[2]} XMLs ya no está` : `${m[1]} de sus ${m[2]} XMLs ya no están`;
}

/** The SAT gives a package twice at most. */
export const MAX_DESCARGAS_PAQUETE = 2;

const MOTIVOS_CODIGO: Record<string, [string, boolean]> = {
  '5007': ['el SAT ya no lo tiene (conserva los paquetes 72 horas)', true],
  '5008': ['el SAT ya no permite descargarlo otra vez (cada paquete se descarga dos veces como máximo)', true],
  '5004': ['el SAT no encontró el paquete', true],
  '404': ['el SAT tuvo un error no controlado al entregarlo', false],
};

export function motivoPaquete(texto: string): MotivoPaquete {
  const detalles = sinToken(texto);
  const sat = /^Error al descargar paquete: ([^\s]*) - /.exec(texto);
  if (sat) {
    const [motivo, definitivo] = MOTIVOS_CODIGO[sat[1]] ?? [`el SAT no lo entregó (código ${sat[1] || 'sin código'})`, false];
    return { motivo, definitivo, servido: false, detalles };
  }
  if (texto.startsWith('No se encontró el paquete ZIP en la respuesta del SAT'))
    return { motivo: 'la respuesta del SAT no traía el paquete', definitivo: false, servido: false, detalles };
  // The core's clean-up at start: the request is older than the 72 hours the SAT keeps packages.
  if (texto.startsWith('Paquete vencido: '))
    return { motivo: 'la solicitud pasó de 72 horas y el SAT ya no lo tiene', definitivo: true, servido: false, detalles };
  if (texto.startsWith(XMLS_NO_ENCONTRADOS))
    return {
      motivo: `se descargó, pero ${cualesFaltan(texto.slice(XMLS_NO_ENCONTRADOS.length))} en la carpeta`,
      definitivo: false,
      servido: false,
      detalles,
      importar: true,
    };
  if (texto.startsWith(XMLS_NO_ENCONTRADOS_VENCIDO))
    return {
      motivo: `se descargó, pero ${cualesFaltan(texto.slice(XMLS_NO_ENCONTRADOS_VENCIDO.length))} en la carpeta y la solicitud pasó de 72 horas: el SAT ya no lo tiene`,
      definitivo: true,
      servido: false,
      detalles,
      importar: true,
    };
  if (texto.startsWith(PAQUETE_SIN_ANOTAR))
    return { motivo: 'se descargó, pero no se pudo anotar en la base de datos qué XMLs escribió', definitivo: false, servido: true, detalles };
  // From here on the SAT gave the package: the failure was in what came or in writing it.
  if (texto.startsWith('Paquete dañado o incompleto: '))
    return { motivo: 'llegó dañado o incompleto y no se pudo abrir', definitivo: false, servido: true, detalles };
  if (texto.startsWith('Paquete rechazado: '))
    return {
      motivo: 'se rechazó por seguridad: al descomprimirse pasa del tamaño que puede tener un paquete de CFDIs',
      definitivo: false,
      servido: true,
      detalles,
    };
  if (esSinEscritura(texto))
    return { motivo: 'no se pudo guardar en la carpeta de descarga', definitivo: false, servido: true, detalles };
  return { motivo: 'falló la comunicación con el SAT al descargarlo', definitivo: false, servido: false, detalles };
}

/** A stored package's failure: a package the SAT already gave twice is not asked for again. */
export function motivoDePaquete(p: { motivo: string; descargas?: number }): MotivoPaquete {
  const m = motivoPaquete(p.motivo);
  if (m.definitivo || (p.descargas ?? 0) < MAX_DESCARGAS_PAQUETE) return m;
  return { ...m, motivo: `${m.motivo}, y ya se descargó las dos veces que el SAT permite`, definitivo: true };
}

/** What a request asked for, as a new request must ask it again: "de CFDIs recibidos del
 *  01/01/2026 al 31/01/2026", or "del UUID …". */
export function periodoSolicitud(s: { tipo: string; fecha_inicio: string; fecha_fin: string }): string {
  if (s.tipo === 'folio') return `del UUID ${s.fecha_inicio}`;
  const que = s.tipo === 'emitidos' ? 'emitidos' : 'recibidos';
  return `de CFDIs ${que} del ${formatDate(s.fecha_inicio.slice(0, 10))} al ${formatDate(s.fecha_fin.slice(0, 10))}`;
}

/** What the import of the folder found: the CFDIs it read there and how many were new. */
export interface Importe {
  leidos: number;
  nuevos: number;
}

/** The counts of a run's end, each saying what it counts: the XMLs its packages put in the
 *  folder and, when the folder held other XMLs too (a package cut short, another request of the
 *  month), how many the import read there. */
export function conteoFinal(xmls: number, importe: Importe | null, completa: boolean): string {
  const nuevos = (n: number) => cuenta(n, 'nuevo importado', 'nuevos importados');
  const escritos = cuenta(xmls, 'XML', 'XMLs');
  if (importe === null) return completa ? `${escritos} · ${nuevos(0)}` : `(${escritos})`;
  if (importe.leidos === xmls)
    return completa ? `${escritos} · ${nuevos(importe.nuevos)}` : `(${escritos}, ${nuevos(importe.nuevos)})`;
  const leidos = importe.leidos === 1 ? 'del XML de la carpeta' : `de los ${importe.leidos} XMLs de la carpeta`;
  const carpeta = `${nuevos(importe.nuevos)} ${leidos}`;
  const bajados = cuenta(xmls, 'XML descargado', 'XMLs descargados');
  return completa ? `${bajados} · ${carpeta}` : `(${bajados}; ${carpeta})`;
}

/** The end of a run some of whose packages failed: what was stored, each failed package with
 *  why, and what to do: a new request of `periodo` for the packages the SAT will not give again
 *  (and, when they are all that is left, that this request is closed), «Reanudar» for the
 *  others. The failures' own texts are the technical details. */
export function textoIncompleta(
  total: number,
  fallidos: { orden: number; id_paquete: string; motivo: string; descargas?: number }[],
  xmls: number,
  importe: Importe | null,
  periodo: string,
): Aviso {
  const bien = total - fallidos.length;
  const motivos = fallidos.map((f) => ({ f, m: motivoDePaquete(f) }));
  // Packages downloaded whose XMLs were not there to import are not counted as downloaded.
  const que = motivos.some(({ m }) => m.importar) ? 'import' : 'descarg';
  const verbo = bien === 1 ? `se ${que}ó` : `se ${que}aron`;
  const lineas = [
    `Descarga incompleta: ${verbo} ${bien} de ${cuenta(total, 'paquete', 'paquetes')} ${conteoFinal(xmls, importe, false)}.`,
  ];
  for (const { f, m } of motivos)
    lineas.push(`No se pudo ${m.importar ? 'importar' : 'descargar'} el paquete ${f.orden} de ${total}: ${m.motivo}.`);
  const perdidos = motivos.filter(({ m }) => m.definitivo).map(({ f }) => f.orden);
  const reintentables = motivos.length - perdidos.length;
  if (perdidos.length > 0) {
    const cuales = perdidos.length === 1 ? `el paquete ${perdidos[0]}` : `los paquetes ${enumerar(perdidos)}`;
    lineas.push(
      `El SAT ya no entregará ${cuales}` +
        (reintentables === 0 ? ' y esta solicitud queda cerrada' : '') +
        `: para sus CFDIs haz una nueva solicitud ${periodo}. Los CFDIs ya guardados no se duplican.`,
    );
  }
  if (reintentables > 0)
    lineas.push(
      reintentables === 1
        ? 'Usa «Reanudar» para volver a intentar solo el paquete que falló; lo ya descargado se conserva.'
        : `Usa «Reanudar» para volver a intentar solo los ${reintentables} paquetes que fallaron; lo ya descargado se conserva.`,
    );
  return {
    texto: lineas.join('\n'),
    codigo: '',
    detalles: motivos.map(({ f, m }) => `Paquete ${f.orden} de ${total} (${f.id_paquete}): ${m.detalles}`).join('\n\n'),
  };
}

/** "2", "2 y 5", "2, 5 y 7". */
function enumerar(n: number[]): string {
  return n.length === 1 ? String(n[0]) : `${n.slice(0, -1).join(', ')} y ${n[n.length - 1]}`;
}
