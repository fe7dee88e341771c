// The update banner's place above the main area. 3,000 ms after the page loads it asks the
// host once whether an update exists; a failed check leaves only a console warning. It shows
// nothing until the update flow has something to say.
import { useEffect } from 'react';
import { invoke } from '../lib/bridge';

export const RETRASO_BUSQUEDA_MS = 3000;

export function UpdateBanner() {
  useEffect(() => {
    const t = window.setTimeout(() => {
      invoke('plugin:updater|check').catch((e) => console.warn('No se pudo buscar actualizaciones:', e));
    }, RETRASO_BUSQUEDA_MS);
    return () => window.clearTimeout(t);
  }, []);
  return null;
}
