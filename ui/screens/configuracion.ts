// The settings screen's plain computations.
import { parseInstant } from '../lib/format';
import type { FielInfo } from '../lib/types';

/** Whether the e.firma is in force now: its expiry against the clock, not the flag stored when
 *  it was validated (a certificate may have expired since); the flag only when the expiry
 *  cannot be read. */
export function vigenteAhora(info: FielInfo, now: Date = new Date()): boolean {
  const vence = parseInstant(info.fecha_vencimiento);
  if (!vence || Number.isNaN(vence.getTime())) return info.vigente;
  return vence.getTime() > now.getTime();
}

/** The proposed backup name: the UTC calendar date, so late in the evening west of UTC it is
 *  already the next day's. */
export function nombreRespaldo(now: Date = new Date()): string {
  return `dorvex_respaldo_${now.toISOString().slice(0, 10)}.db`;
}

export const DIOT_TIPOS_TERCERO: [string, string][] = [
  ['04', '04 — Nacional'],
  ['15', '15 — Global / Sin RFC'],
];

export const DIOT_TIPOS_OPERACION: [string, string][] = [
  ['03', '03 — Prestación de servicios'],
  ['06', '06 — Arrendamiento de bienes'],
  ['85', '85 — Otros'],
];

// The parent domain of the SAT's bulk-download hosts (the request and the download host).
export const DOMINIO_SAT = 'clouda.sat.gob.mx';
