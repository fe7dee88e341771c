import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FielInfo } from '../lib/types';
import { FIEL_STORAGE_KEY } from './fielStore';

const info = (rfc: string, nombre = `Nombre ${rfc}`, tipo = 'Física'): FielInfo => ({
  rfc,
  rfc_representante: null,
  nombre,
  tipo,
  fecha_vencimiento: 'Mon, 15 Jan 2029 12:00:00 +0000',
  vigente: true,
});

// A fresh page load: the module is read again, so the store restores from local storage.
async function cargarPagina() {
  vi.resetModules();
  return (await import('./fielStore')).useFielStore;
}

const guardadoCrudo = () => window.localStorage.getItem(FIEL_STORAGE_KEY);
const guardado = () => JSON.parse(guardadoCrudo() ?? 'null');

beforeEach(() => {
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe('fielStore actions', () => {
  it('saving an RFC already saved keeps its id and place, activates it and clears the token', async () => {
    const store = await cargarPagina();
    const s = store.getState();
    s.setFiel(info('AAA010101AAA'), '/a.cer', '/a.key');
    s.setFiel(info('BBB010101BBB'), '/b.cer', '/b.key');
    const idA = store.getState().fieles[0].id;
    store.getState().setToken({ token: 't', expira: 'x' });
    store.getState().setFiel(info('AAA010101AAA', 'Otro nombre'), '/a2.cer', '/a2.key');
    const st = store.getState();
    expect(st.fieles.map((f) => [f.id, f.cerPath])).toEqual([
      [idA, '/a2.cer'],
      [st.fieles[1].id, '/b.cer'],
    ]);
    expect(st.fielActivaId).toBe(idA);
    expect(st.fielInfo?.nombre).toBe('Otro nombre');
    expect([st.cerPath, st.keyPath, st.rfcActivo, st.token]).toEqual(['/a2.cer', '/a2.key', 'AAA010101AAA', null]);
    expect(st.fieles[0].id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it.each([
    ['the first', 0, 'BBB010101BBB'],
    ['the middle', 1, 'AAA010101AAA'],
    ['the last', 2, 'AAA010101AAA'],
  ])('removing %s of three when active activates the first remaining', async (_n, quitar, esperado) => {
    const store = await cargarPagina();
    for (const r of ['AAA010101AAA', 'BBB010101BBB', 'CCC010101CCC']) store.getState().setFiel(info(r), `/${r}.cer`, `/${r}.key`);
    const id = store.getState().fieles[quitar].id;
    store.getState().setFielActiva(id);
    store.getState().eliminarFiel(id);
    const st = store.getState();
    expect(st.fieles).toHaveLength(2);
    expect(st.fielInfo?.rfc).toBe(esperado);
    expect(st.rfcActivo).toBe(esperado);
    expect(st.cerPath).toBe(`/${esperado}.cer`);
    expect(st.fielActivaId).toBe(st.fieles[0].id);
  });

  it('removing the only e.firma leaves none active', async () => {
    const store = await cargarPagina();
    store.getState().setFiel(info('AAA010101AAA'), '/a.cer', '/a.key');
    store.getState().eliminarFiel(store.getState().fieles[0].id);
    const st = store.getState();
    expect([st.fieles, st.fielActivaId, st.fielInfo, st.cerPath, st.keyPath, st.rfcActivo]).toEqual([
      [], null, null, '', '', '',
    ]);
  });

  it('removing a non-active e.firma brings the working RFC back and drops the token', async () => {
    const store = await cargarPagina();
    store.getState().setFiel(info('AAA010101AAA'), '/a.cer', '/a.key');
    store.getState().setFiel(info('BBB010101BBB'), '/b.cer', '/b.key');
    store.getState().setRfcActivo('REP010101REP');
    store.getState().setToken({ token: 't', expira: 'x' });
    store.getState().eliminarFiel(store.getState().fieles[0].id);
    expect(store.getState().rfcActivo).toBe('BBB010101BBB');
    expect(store.getState().token).toBeNull();
  });

  it('an unknown id: activation changes nothing, removal still re-copies and drops the token', async () => {
    const store = await cargarPagina();
    store.getState().setFiel(info('AAA010101AAA'), '/a.cer', '/a.key');
    store.getState().setRfcActivo('REP010101REP');
    store.getState().setToken({ token: 't', expira: 'x' });
    store.getState().setFielActiva('no-existe');
    expect(store.getState().rfcActivo).toBe('REP010101REP');
    expect(store.getState().token).not.toBeNull();
    store.getState().eliminarFiel('no-existe');
    expect(store.getState().fieles).toHaveLength(1);
    expect(store.getState().rfcActivo).toBe('AAA010101AAA');
    expect(store.getState().token).toBeNull();
  });

  it('activating the active e.firma again resets the working RFC and the token', async () => {
    const store = await cargarPagina();
    store.getState().setFiel(info('AAA010101AAA'), '/a.cer', '/a.key');
    store.getState().setRfcActivo('REP010101REP');
    store.getState().setToken({ token: 't', expira: 'x' });
    store.getState().setFielActiva(store.getState().fieles[0].id);
    expect(store.getState().rfcActivo).toBe('AAA010101AAA');
    expect(store.getState().token).toBeNull();
  });

  it('clearFiel keeps the list and the working RFC', async () => {
    const store = await cargarPagina();
    store.getState().setFiel(info('AAA010101AAA'), '/a.cer', '/a.key');
    store.getState().clearFiel();
    const st = store.getState();
    expect([st.fieles.length, st.fielActivaId, st.fielInfo, st.cerPath, st.keyPath, st.rfcActivo]).toEqual([
      1, null, null, '', '', 'AAA010101AAA',
    ]);
  });
});

describe('fielStore saving and restoring', () => {
  it('saves the six fields in order with version 0, never the token', async () => {
    const store = await cargarPagina();
    store.getState().setFiel(info('AAA010101AAA'), '/a.cer', '/a.key');
    store.getState().setToken({ token: 'SECRETO', expira: 'x' });
    const v = guardado();
    expect(Object.keys(v)).toEqual(['state', 'version']);
    expect(v.version).toBe(0);
    expect(Object.keys(v.state)).toEqual(['fieles', 'fielActivaId', 'fielInfo', 'cerPath', 'keyPath', 'rfcActivo']);
    expect(Object.keys(v.state.fieles[0])).toEqual(['id', 'fielInfo', 'cerPath', 'keyPath']);
    expect(guardadoCrudo()).not.toMatch(/token|password|SECRETO/);
  });

  it('a restart restores the e.firmas, the active one and the working RFC, with no token', async () => {
    let store = await cargarPagina();
    store.getState().setFiel(info('AAA010101AAA'), '/a.cer', '/a.key');
    store.getState().setFiel(info('BBB010101BBB'), '/b.cer', '/b.key');
    store.getState().setRfcActivo('REP010101REP');
    store.getState().setToken({ token: 't', expira: 'x' });
    const antes = store.getState();
    store = await cargarPagina();
    const st = store.getState();
    expect(st.fieles).toEqual(antes.fieles);
    expect([st.fielActivaId, st.fielInfo, st.cerPath, st.keyPath, st.rfcActivo, st.token]).toEqual([
      antes.fielActivaId, antes.fielInfo, '/b.cer', '/b.key', 'REP010101REP', null,
    ]);
  });

  const entrada = { id: 'id-1', fielInfo: info('AAA010101AAA'), cerPath: '/a.cer', keyPath: '/a.key' };
  const valido = {
    fieles: [entrada],
    fielActivaId: 'id-1',
    fielInfo: entrada.fielInfo,
    cerPath: '/a.cer',
    keyPath: '/a.key',
    rfcActivo: 'AAA010101AAA',
  };

  it.each([
    ['version 0', JSON.stringify({ state: valido, version: 0 }), 'AAA010101AAA', 1],
    ['no version', JSON.stringify({ state: valido }), 'AAA010101AAA', 1],
    ['version 1', JSON.stringify({ state: valido, version: 1 }), '', 0],
    ['a text version', JSON.stringify({ state: valido, version: '0' }), '', 0],
    ['unreadable JSON', '{"state": {', '', 0],
    ['a JSON array', '[1,2]', '', 0],
  ])('restoring a saved value with %s', async (_n, text, rfc, n) => {
    window.localStorage.setItem(FIEL_STORAGE_KEY, text);
    const st = (await cargarPagina()).getState();
    expect(st.rfcActivo).toBe(rfc);
    expect(st.fieles).toHaveLength(n);
  });

  it('an unreadable saved value is overwritten by the next change', async () => {
    window.localStorage.setItem(FIEL_STORAGE_KEY, '{bad');
    const store = await cargarPagina();
    store.getState().setRfcActivo('AAA010101AAA');
    expect(guardado().state.rfcActivo).toBe('AAA010101AAA');
  });

  it('a tampered saved value restores only the saved fields of the right type', async () => {
    const tampered = {
      state: {
        ...valido,
        fieles: [
          { ...entrada, extra: '<img src=x onerror=alert(1)>', fielInfo: { ...entrada.fielInfo, password: 'p' } },
          { id: 5, fielInfo: null, cerPath: '/x', keyPath: '/y' },
          'basura',
        ],
        token: { token: 'robado', expira: 'x' },
        setFiel: 'no es función',
        password: 'p',
        cerPath: 42,
      },
      version: 0,
    };
    window.localStorage.setItem(FIEL_STORAGE_KEY, JSON.stringify(tampered));
    const store = await cargarPagina();
    const st = store.getState();
    expect(st.token).toBeNull();
    expect(typeof st.setFiel).toBe('function');
    expect(st.fieles).toEqual([entrada]);
    expect(st.cerPath).toBe('');
    expect('password' in st).toBe(false);
    st.setFiel(info('BBB010101BBB'), '/b.cer', '/b.key');
    expect(guardadoCrudo()).not.toMatch(/password|extra|robado/);
  });

  it('keeps working in memory when local storage refuses reads and writes', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    const store = await cargarPagina();
    expect(() => store.getState().setFiel(info('AAA010101AAA'), '/a.cer', '/a.key')).not.toThrow();
    expect(store.getState().rfcActivo).toBe('AAA010101AAA');
    expect(() => store.getState().eliminarFiel(store.getState().fieles[0].id)).not.toThrow();
    expect(store.getState().fieles).toEqual([]);
  });
});

describe('cfdiStore', () => {
  it('starts empty at every page load and replaces the whole list', async () => {
    vi.resetModules();
    let { useCfdiStore } = await import('./cfdiStore');
    useCfdiStore.getState().setCfdis([{ uuid: 'A' } as never, { uuid: 'B' } as never]);
    useCfdiStore.getState().setCfdis([{ uuid: 'C' } as never]);
    expect(useCfdiStore.getState().cfdis.map((c) => c.uuid)).toEqual(['C']);
    vi.resetModules();
    ({ useCfdiStore } = await import('./cfdiStore'));
    expect(useCfdiStore.getState().cfdis).toEqual([]);
  });
});
