// Month labels of the report screens.
import { MESES } from './format';

/** "2024-03" → "Marzo"; a text without a month number 1 to 12 after its first "-" as it is. */
export function nombreMes(mes: string): string {
  const i = mes.indexOf('-');
  if (i < 0) return mes;
  const m = parseInt(mes.slice(i + 1), 10);
  return m >= 1 && m <= 12 ? MESES[m - 1] : mes;
}
