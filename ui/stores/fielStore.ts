// The e.firma store: the saved e.firmas, the active one and the working RFC, kept in local
// storage under "dorvex-fiel-v2". The token lives in memory only and the password never
// enters the store. Restoring takes only the six saved fields, each checked for its type, so a
// tampered or foreign saved value cannot plant a token or replace an action; when local
// storage refuses a read or a write the store keeps working in memory.
import { create } from 'zustand';
import { persist, type PersistStorage, type StorageValue } from 'zustand/middleware';
import type { FielInfo, TokenResult } from '../lib/types';

export const FIEL_STORAGE_KEY = 'dorvex-fiel-v2';

export interface FielGuardada {
  id: string;
  fielInfo: FielInfo;
  cerPath: string;
  keyPath: string;
}

export interface FielGuardado {
  fieles: FielGuardada[];
  fielActivaId: string | null;
  fielInfo: FielInfo | null;
  cerPath: string;
  keyPath: string;
  rfcActivo: string;
}

export interface FielState extends FielGuardado {
  token: TokenResult | null;
  setFiel: (fielInfo: FielInfo, cerPath: string, keyPath: string) => void;
  setFielActiva: (id: string) => void;
  eliminarFiel: (id: string) => void;
  setRfcActivo: (rfc: string) => void;
  setToken: (token: TokenResult) => void;
  clearToken: () => void;
  clearFiel: () => void;
}

const inicial: FielGuardado & { token: TokenResult | null } = {
  fieles: [],
  fielActivaId: null,
  fielInfo: null,
  cerPath: '',
  keyPath: '',
  rfcActivo: '',
  token: null,
};

function nuevoId(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

// ---- reading a saved value: only the saved fields, each of the right type ----

const esTexto = (v: unknown): v is string => typeof v === 'string';
const esObjeto = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

function leerFielInfo(v: unknown): FielInfo | null {
  if (!esObjeto(v)) return null;
  const { rfc, rfc_representante, nombre, tipo, fecha_vencimiento, vigente } = v;
  if (!esTexto(rfc) || !esTexto(nombre) || !esTexto(tipo) || !esTexto(fecha_vencimiento)) return null;
  if (rfc_representante !== null && !esTexto(rfc_representante)) return null;
  if (typeof vigente !== 'boolean') return null;
  return { rfc, rfc_representante, nombre, tipo, fecha_vencimiento, vigente };
}

function leerEntrada(v: unknown): FielGuardada | null {
  if (!esObjeto(v)) return null;
  const fielInfo = leerFielInfo(v.fielInfo);
  if (!esTexto(v.id) || !fielInfo || !esTexto(v.cerPath) || !esTexto(v.keyPath)) return null;
  return { id: v.id, fielInfo, cerPath: v.cerPath, keyPath: v.keyPath };
}

/** The saved fields of a stored state object; fields that are missing or of the wrong type are
 *  left out (they keep their initial values). */
export function leerGuardado(state: unknown): Partial<FielGuardado> {
  if (!esObjeto(state)) return {};
  const out: Partial<FielGuardado> = {};
  if (Array.isArray(state.fieles)) {
    out.fieles = state.fieles.map(leerEntrada).filter((e): e is FielGuardada => e !== null);
  }
  if (state.fielActivaId === null || esTexto(state.fielActivaId)) out.fielActivaId = state.fielActivaId;
  if (state.fielInfo === null) out.fielInfo = null;
  else if (leerFielInfo(state.fielInfo)) out.fielInfo = leerFielInfo(state.fielInfo);
  if (esTexto(state.cerPath)) out.cerPath = state.cerPath;
  if (esTexto(state.keyPath)) out.keyPath = state.keyPath;
  if (esTexto(state.rfcActivo)) out.rfcActivo = state.rfcActivo;
  return out;
}

function guardado(s: FielGuardado): FielGuardado {
  return {
    fieles: s.fieles,
    fielActivaId: s.fielActivaId,
    fielInfo: s.fielInfo,
    cerPath: s.cerPath,
    keyPath: s.keyPath,
    rfcActivo: s.rfcActivo,
  };
}

// Local storage may be missing, disabled or full: reads then restore nothing and writes are
// dropped, and the store goes on in memory.
const almacen: PersistStorage<FielGuardado> = {
  getItem(name) {
    let text: string | null;
    try {
      text = window.localStorage.getItem(name);
    } catch {
      return null;
    }
    if (text === null) return null;
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      return null;
    }
    if (!esObjeto(value)) return null;
    // Version 0 or none restores; any other version is not ours and restores nothing.
    if (value.version !== undefined && value.version !== 0) return null;
    return { state: leerGuardado(value.state) as FielGuardado, version: 0 };
  },
  setItem(name, value: StorageValue<FielGuardado>) {
    try {
      window.localStorage.setItem(name, JSON.stringify({ state: guardado(value.state), version: value.version }));
    } catch {
      // Storage refused the write: the change stays in memory for this run.
    }
  },
  removeItem(name) {
    try {
      window.localStorage.removeItem(name);
    } catch {
      // nothing to do
    }
  },
};

export const useFielStore = create<FielState>()(
  persist(
    (set, get) => ({
      ...inicial,
      setFiel: (fielInfo, cerPath, keyPath) => {
        const fieles = [...get().fieles];
        const i = fieles.findIndex((f) => f.fielInfo.rfc === fielInfo.rfc);
        const id = i >= 0 ? fieles[i].id : nuevoId();
        const entrada: FielGuardada = { id, fielInfo, cerPath, keyPath };
        if (i >= 0) fieles[i] = entrada;
        else fieles.push(entrada);
        set({ fieles, fielActivaId: id, fielInfo, cerPath, keyPath, rfcActivo: fielInfo.rfc, token: null });
      },
      setFielActiva: (id) => {
        const f = get().fieles.find((e) => e.id === id);
        if (!f) return;
        set({
          fielActivaId: f.id,
          fielInfo: f.fielInfo,
          cerPath: f.cerPath,
          keyPath: f.keyPath,
          rfcActivo: f.fielInfo.rfc,
          token: null,
        });
      },
      eliminarFiel: (id) => {
        const { fieles: antes, fielActivaId } = get();
        const fieles = antes.filter((e) => e.id !== id);
        const activaId = fielActivaId === id ? (fieles[0]?.id ?? null) : fielActivaId;
        const activa = fieles.find((e) => e.id === activaId) ?? null;
        set({
          fieles,
          fielActivaId: activa ? activa.id : null,
          fielInfo: activa ? activa.fielInfo : null,
          cerPath: activa ? activa.cerPath : '',
          keyPath: activa ? activa.keyPath : '',
          rfcActivo: activa ? activa.fielInfo.rfc : '',
          token: null,
        });
      },
      setRfcActivo: (rfc) => set({ rfcActivo: rfc }),
      setToken: (token) => set({ token }),
      clearToken: () => set({ token: null }),
      clearFiel: () => set({ fielActivaId: null, fielInfo: null, cerPath: '', keyPath: '', token: null }),
    }),
    {
      name: FIEL_STORAGE_KEY,
      version: 0,
      storage: almacen,
      partialize: (s) => guardado(s),
      merge: (saved, current) => ({ ...current, ...leerGuardado(saved), token: null }),
    },
  ),
);

/** The working RFC a screen starts from: `rfcActivo`, else the active e.firma's RFC, else "". */
export function rfcDeTrabajo(s: Pick<FielState, 'rfcActivo' | 'fielInfo'>): string {
  return s.rfcActivo || s.fielInfo?.rfc || '';
}
