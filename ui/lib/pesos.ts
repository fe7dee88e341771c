// Amounts of several CFDIs are added in pesos.
import type { Cfdi } from './types';

// CFDI 3.2 wrote the currency as free text: pesos came as "Pesos", "M.N." and the like.
const PESOS = new Set(['MXN', 'XXX', 'MN', 'PESO', 'PESOS', 'PESOMEXICANO', 'PESOSMEXICANOS']);

/** Whether an amount in `moneda` is already pesos: "MXN" in any case, "XXX" (no currency), or
 *  pesos in CFDI 3.2's words ("Pesos", "M.N."). */
export function esPesos(moneda: string | null | undefined): boolean {
  return PESOS.has((moneda ?? '').toUpperCase().replace(/[\s.]/g, ''));
}

/** An amount of a CFDI in `moneda` in pesos, at its own exchange rate; no rate, or one that is
 *  not positive, leaves the amount as stated. */
export function enPesos(importe: number, moneda: string | null | undefined, tipoCambio: number): number {
  return !esPesos(moneda) && tipoCambio > 0 ? importe * tipoCambio : importe;
}

/** A CFDI's total in pesos. */
export function totalEnPesos(c: Pick<Cfdi, 'total' | 'moneda' | 'tipo_cambio'>): number {
  return enPesos(c.total, c.moneda, c.tipo_cambio);
}
