import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useConsulta } from './consulta';

function diferida<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('latest query wins', () => {
  it('a delayed answer to an older query never replaces a newer one', async () => {
    const { result } = renderHook(() => useConsulta<string[], string>([], 'Error al cargar'));
    const lenta = diferida<string[]>();
    const rapida = diferida<string[]>();
    let p1!: Promise<unknown>;
    let p2!: Promise<unknown>;
    act(() => {
      p1 = result.current.consultar('AAA', () => lenta.promise);
    });
    act(() => {
      p2 = result.current.consultar('BBB', () => rapida.promise);
    });
    expect(result.current.cargando).toBe(true);
    await act(async () => {
      rapida.resolve(['de BBB']);
      await p2;
    });
    expect(result.current.datos).toEqual(['de BBB']);
    expect(result.current.clave).toBe('BBB');
    expect(result.current.cargando).toBe(false);
    await act(async () => {
      lenta.resolve(['de AAA']);
      await p1;
    });
    expect(result.current.datos).toEqual(['de BBB']);
    expect(result.current.clave).toBe('BBB');
    await expect(p1).resolves.toEqual({ aplicada: false });
  });

  it('the loading state lasts until the latest query ends, and an old failure shows nothing', async () => {
    const { result } = renderHook(() => useConsulta<number, string>(0, 'Error al cargar'));
    const vieja = diferida<number>();
    const nueva = diferida<number>();
    let p1!: Promise<unknown>;
    let p2!: Promise<unknown>;
    act(() => {
      p1 = result.current.consultar('1', () => vieja.promise);
      p2 = result.current.consultar('2', () => nueva.promise);
    });
    await act(async () => {
      vieja.reject('falló la vieja');
      await p1;
    });
    expect(result.current.cargando).toBe(true);
    expect(result.current.error).toBe('');
    await act(async () => {
      nueva.reject(null);
      await p2;
    });
    expect(result.current.cargando).toBe(false);
    expect(result.current.error).toBe('Error al cargar');
    expect(result.current.datos).toBe(0);
  });

  it('an answer after the screen was left is dropped', async () => {
    const { result, unmount } = renderHook(() => useConsulta<number, string>(0, 'x'));
    const d = diferida<number>();
    let p!: Promise<unknown>;
    act(() => {
      p = result.current.consultar('k', () => d.promise);
    });
    unmount();
    d.resolve(5);
    await expect(p).resolves.toEqual({ aplicada: false });
  });
});
