// What the Descarga Masiva screen works out from its form and its stored requests: the range
// checks, the lines under the dates, whether a start is possible, and the texts of the resume
// banner and the history rows.
import { cuenta, formatDate } from '../../lib/format';
import type { SolicitudGuardada } from '../../lib/types';
import { diasEntre, type Formulario } from './flujo';

export { fechaCreada } from './respuestasSat';

export type Linea = { clase: 'error' | 'aviso' | 'info'; texto: string } | null;

export const conUuid = (f: Formulario) => f.uuid.trim() !== '';
export const conFechas = (f: Formulario) => f.fechaInicio !== '' && f.fechaFin !== '';

/** The range error, or "" (no UUID given, both dates set). */
export function errorRango(f: Formulario): string {
  if (conUuid(f) || !conFechas(f)) return '';
  if (f.fechaInicio > f.fechaFin) return 'La fecha inicio debe ser anterior a la fecha fin.';
  if (diasEntre(f.fechaInicio, f.fechaFin) > 365) return 'El rango no puede superar 1 año. El SAT rechazará la solicitud.';
  return '';
}

/** The one line under the dates. */
export function lineaFechas(f: Formulario): Linea {
  const err = errorRango(f);
  if (err) return { clase: 'error', texto: err };
  if (conUuid(f)) return null;
  const dias = diasEntre(f.fechaInicio, f.fechaFin);
  if (conFechas(f) && dias > 31)
    return {
      clase: 'aviso',
      texto: `Rango de ${dias} días — el SAT recomienda máximo 31. Puede quedar en proceso indefinidamente.`,
    };
  if (!conFechas(f))
    return { clase: 'info', texto: 'Selecciona fecha inicio y fin, o ingresa un UUID en opciones avanzadas.' };
  return null;
}

export function puedeIniciar(validada: boolean, f: Formulario): boolean {
  return validada && (conUuid(f) || (conFechas(f) && errorRango(f) === ''));
}

/** The grey text beside a disabled "Iniciar descarga". */
export function faltaRango(f: Formulario): string {
  return !conUuid(f) && !conFechas(f) ? 'Falta rango de fechas.' : '';
}

/** A request's dates as es-MX writes them: "01/10/2026 – 31/10/2026" (the stored text stays). */
function fechas(s: SolicitudGuardada): string {
  return `${formatDate(s.fecha_inicio.slice(0, 10))} – ${formatDate(s.fecha_fin.slice(0, 10))}`;
}

/** The period of a stored request: "UUID: …" for a UUID request, else its dates. */
export function periodo(s: SolicitudGuardada): string {
  if (s.tipo === 'folio') return `UUID: ${s.fecha_inicio}`;
  return fechas(s);
}

/** The resume banner's line (before " · Estado: "). */
export function lineaPendiente(s: SolicitudGuardada): string {
  if (s.tipo === 'folio') return `UUID: ${s.fecha_inicio}`;
  return `${s.tipo} · ${fechas(s)}`;
}

/** The history header before the RFC, true for one request as for many. */
export function tituloHistorial(n: number): string {
  if (n === 1) return 'Última solicitud para';
  return n === 0 ? 'Solicitudes para' : `Últimas ${n} solicitudes para`;
}

export const mayuscula = (t: string) => t.charAt(0).toUpperCase() + t.slice(1);

export function colorEstado(estado: string): 'green' | 'red' | 'amber' {
  return estado === 'Terminada' ? 'green' : estado === 'Error' ? 'red' : 'amber';
}

/** The third line of a finished, partial or incomplete row with XMLs, or "". */
export function lineaXmls(s: SolicitudGuardada): string {
  if (!['Terminada', 'Parcial', 'Incompleta'].includes(s.estado) || s.xmls_procesados <= 0) return '';
  return `${cuenta(s.xmls_procesados, 'XML', 'XMLs', (x) => x.toLocaleString('es-MX'))} · ${s.paquetes_descargados}/${cuenta(s.total_paquetes, 'paquete', 'paquetes')}`;
}

/** The two halves of a stored request's period (YYYY-MM-DD pairs), or null when it cannot be
 *  split (a UUID request, or a single day). */
export function mitades(s: SolicitudGuardada): [[string, string], [string, string]] | null {
  if (s.tipo === 'folio') return null;
  const a = s.fecha_inicio.slice(0, 10);
  const b = s.fecha_fin.slice(0, 10);
  const dias = diasEntre(a, b);
  if (dias < 1) return null;
  const dia = (base: string, mas: number) => {
    const [y, m, d] = base.split('-').map(Number);
    return new Date(Date.UTC(y, m - 1, d + mas)).toISOString().slice(0, 10);
  };
  const corte = Math.floor(dias / 2);
  return [
    [a, dia(a, corte)],
    [dia(a, corte + 1), b],
  ];
}

/** What the right end of a history row shows: "Reintentar", or the two halves of a period the
 *  SAT found too large (5003), or the word "pendiente". A request that ended with packages the
 *  SAT will not give again ('Parcial') is retried as a new request of its period. */
export function accionFila(s: SolicitudGuardada): 'reintentar' | 'mitades' | 'pendiente' | null {
  if (s.estado === 'Error') return s.codigo_estado_solicitud === '5003' && mitades(s) ? 'mitades' : 'reintentar';
  if (s.estado === 'Parcial') return 'reintentar';
  if (s.estado === 'Terminada') return null;
  return 'pendiente';
}

export const AVISO_5002 =
  'El SAT ya no acepta otra solicitud con estos mismos parámetros (código 5002: se agotaron las solicitudes de por vida). Para descargar esos CFDIs cambia el periodo o los filtros.';
export const AVISO_5003_UN_DIA =
  'El SAT no entrega tantos CFDIs en una sola solicitud (código 5003) y un periodo de un día ya no se puede dividir: elige un tipo de comprobante o filtra por RFC emisor o receptor.';

/** The form a "Reintentar" prepares from a stored request, whether the advanced options open,
 *  and a notice. The voucher type and the RFC filters keep their values. What the SAT refused
 *  for good is not prepared again: after 5002 nothing is filled in; after 5003, one half of the
 *  period (`mitad`), or the single day with the advice to narrow it by filters. */
export function formularioDeReintento(
  s: SolicitudGuardada,
  f: Formulario,
  mitad?: 1 | 2,
): { form: Formulario; avanzadas: boolean; aviso: string } {
  const codigo = s.codigo_estado_solicitud ?? '';
  if (codigo === '5002') return { form: f, avanzadas: false, aviso: AVISO_5002 };
  if (s.tipo === 'folio') return { form: { ...f, uuid: s.fecha_inicio }, avanzadas: true, aviso: '' };
  const direccion: Formulario['direccion'] = s.tipo === 'emitidos' ? 'emitidas' : 'recibidas';
  const partes = codigo === '5003' ? mitades(s) : null;
  if (partes) {
    const i = mitad === 2 ? 1 : 0;
    const [a, b] = partes[i];
    const [c, d] = partes[1 - i];
    return {
      form: { ...f, fechaInicio: a, fechaFin: b, direccion, uuid: '' },
      avanzadas: false,
      aviso:
        `El SAT no entrega tantos CFDIs en una sola solicitud (código 5003): se preparó la ${i === 0 ? 'primera' : 'segunda'} ` +
        `mitad del periodo, del ${formatDate(a)} al ${formatDate(b)}. Después solicita la otra mitad, del ${formatDate(c)} al ${formatDate(d)}.`,
    };
  }
  return {
    form: { ...f, fechaInicio: s.fecha_inicio.slice(0, 10), fechaFin: s.fecha_fin.slice(0, 10), direccion, uuid: '' },
    avanzadas: false,
    aviso: codigo === '5003' ? AVISO_5003_UN_DIA : '',
  };
}
