// The start screen over a faked bridge: the month summary comes from the CFDI list loaded each
// time the screen is shown, not from whatever another screen loaded before.
import { act, cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Cfdi, FielInfo } from '../lib/types';
import { useCfdiStore } from '../stores/cfdiStore';
import { useFielStore } from '../stores/fielStore';

const cargar = vi.hoisted(() => ({ fn: (): Promise<unknown> => Promise.resolve([]) }));
const llamadas = vi.hoisted(() => [] as string[]);
vi.mock('../lib/bridge', () => {
  const invoke = (name: string) => {
    llamadas.push(name);
    return name === 'obtener_cfdis' ? cargar.fn() : Promise.reject(`Command ${name} not found`);
  };
  return { invoke, invokeLista: invoke };
});

const { Inicio } = await import('./Inicio');

const YO = 'AAA010101AAA';
const hoy = new Date();
const esteMes = `${hoy.getFullYear()}-${String(hoy.getMonth() + 1).padStart(2, '0')}-01T10:00:00`;
const cfdi = (total: number): Cfdi =>
  ({ uuid: `U${total}`, tipo: 'Ingreso', estatus: 'Vigente', fecha: esteMes, rfc_emisor: YO, rfc_receptor: 'X', total }) as Cfdi;
const fiel: FielInfo = {
  rfc: YO,
  rfc_representante: null,
  nombre: 'Ana Pérez',
  tipo: 'Fisica',
  fecha_vencimiento: 'Mon, 15 Jan 2029 12:00:00 +0000',
  vigente: true,
};

async function abrir() {
  render(
    <MemoryRouter>
      <Inicio />
    </MemoryRouter>,
  );
  await act(async () => {});
}
const tarjeta = () => screen.getByTestId('tarjeta-Ingresos vigentes').textContent;

beforeEach(() => {
  llamadas.length = 0;
  useFielStore.setState({ fieles: [], fielActivaId: null, fielInfo: fiel, cerPath: '', keyPath: '', rfcActivo: YO });
  useCfdiStore.setState({ cfdis: [cfdi(1)] });
});
afterEach(() => cleanup());

describe('Inicio over a faked bridge', () => {
  it.each<[string, () => Promise<unknown>, string]>([
    ['a fresh list replaces the one held', () => Promise.resolve([cfdi(1234.5), cfdi(0.5)]), 'Ingresos vigentes$1,235.002 CFDIs'],
    ['an empty store shows zero', () => Promise.resolve([]), 'Ingresos vigentes$0.000 CFDIs'],
    ['a failed load keeps the list held', () => Promise.reject('database is locked'), 'Ingresos vigentes$1.001 CFDI'],
  ])('%s', async (_n, respuesta, texto) => {
    cargar.fn = respuesta;
    await abrir();
    expect(llamadas).toEqual(['obtener_cfdis']);
    expect(tarjeta()).toBe(texto);
  });

  it.each([
    ['Mon, 15 Jan 2029 12:00:00 +0000', null],
    ['2020-03-15T12:00:00', 'Tu e.firma ha vencidoRenuévala en el portal del SAT. Venció el 15/03/2020.'],
  ])('e.firma expiring %j', async (vence, aviso) => {
    useFielStore.setState({ fielInfo: { ...fiel, fecha_vencimiento: vence } });
    await abrir();
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(aviso);
  });
});
