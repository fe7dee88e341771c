import { describe, expect, it } from 'vitest';
import type { FielInfo } from '../lib/types';
import { nombreRespaldo, vigenteAhora } from './configuracion';

const fiel = (fecha_vencimiento: string, vigente: boolean): FielInfo => ({
  rfc: 'EKU9003173C9',
  rfc_representante: null,
  nombre: 'ESCUELA KEMPER URGATE',
  tipo: 'Moral',
  fecha_vencimiento,
  vigente,
});

describe('vigenteAhora', () => {
  const ahora = new Date(Date.UTC(2026, 11, 17, 12, 0, 0));
  it.each([
    ['expired since it was validated', 'Mon, 01 Jun 2026 12:00:00 +0000', true, false],
    ['in force', 'Mon, 15 Jan 2029 12:00:00 +0000', true, true],
    ['expired one second ago', 'Thu, 17 Dec 2026 11:59:59 +0000', true, false],
    ['an expiry that cannot be read keeps the stored flag', 'mañana', false, false],
  ])('%s', (_n, fecha, flag, esperado) => expect(vigenteAhora(fiel(fecha, flag), ahora)).toBe(esperado));
});

describe('nombreRespaldo', () => {
  it('uses the UTC date: 19:00 in Mexico City on 14 December is the 15th', () => {
    // 2024-12-14 19:00 at UTC−6 is 2024-12-15 01:00 UTC.
    expect(nombreRespaldo(new Date(Date.UTC(2024, 11, 15, 1, 0, 0)))).toBe('dorvex_respaldo_2024-12-15.db');
  });
});
