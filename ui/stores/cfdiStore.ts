// The CFDI list the invoice screen loaded last, in memory only (empty at every page load).
import { create } from 'zustand';
import type { Cfdi } from '../lib/types';

export interface CfdiState {
  cfdis: Cfdi[];
  setCfdis: (cfdis: Cfdi[]) => void;
}

export const useCfdiStore = create<CfdiState>()((set) => ({
  cfdis: [],
  setCfdis: (cfdis) => set({ cfdis }),
}));
