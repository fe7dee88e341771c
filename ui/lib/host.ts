// The host services the page uses: native dialogs, writing a file the page built, the
// application version and relaunch. Each is a host operation "plugin:<service>|<op>" that the
// host checks against the window's access list before it runs.
import { invoke, invokeConEventos, type EventoHost } from './bridge';

export interface FiltroDialogo {
  name: string;
  extensions: string[];
}

// A picker answers one path, or null when the user cancels or the dialog gives anything else.
function unaRuta(answer: unknown): string | null {
  if (typeof answer === 'string' && answer !== '') return answer;
  if (Array.isArray(answer) && answer.length === 1 && typeof answer[0] === 'string') return answer[0];
  return null;
}

/** Opens the host's file dialog for one file; the chosen path, or null. */
export async function pickFile(title: string, filters: FiltroDialogo[]): Promise<string | null> {
  return unaRuta(await invoke('plugin:dialog|open', { title, filters, directory: false, multiple: false }));
}

/** Opens the host's dialog in folder mode, starting in `startFolder` when given. */
export async function pickFolder(title: string, startFolder?: string | null): Promise<string | null> {
  const args: Record<string, unknown> = { title, filters: [], directory: true, multiple: false };
  if (startFolder) args.defaultPath = startFolder;
  return unaRuta(await invoke('plugin:dialog|open', args));
}

/** Opens the host's save dialog with one filter and a proposed file name. */
export async function pickSavePath(
  title: string,
  filter: FiltroDialogo,
  proposedName: string,
): Promise<string | null> {
  return unaRuta(await invoke('plugin:dialog|save', { title, filters: [filter], defaultPath: proposedName }));
}

/** The host's yes/no confirmation; resolves with the user's answer. */
export async function confirmar(message: string): Promise<boolean> {
  return (await invoke('plugin:dialog|confirm', { message })) === true;
}

function base64(bytes: Uint8Array): string {
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(binary);
}

/** Writes `contents` (bytes, or text as UTF-8) to `path`; the host refuses a path outside the
 *  file scope that no dialog gave. */
export async function writeFile(path: string, contents: Uint8Array | string): Promise<void> {
  const bytes = typeof contents === 'string' ? new TextEncoder().encode(contents) : contents;
  await invoke('plugin:fs|write_file', { path, data: base64(bytes) });
}

/** The application's version as the host reports it. */
export function appVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

/** Restarts the application (after an update has been installed). */
export function relaunch(): Promise<void> {
  return invoke<void>('plugin:process|restart');
}

/** What the update check found: the offered and running versions, the date, the notes and
 *  the handle (`rid`) by which the page asks to install it. */
export interface Actualizacion {
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string;
  rawJson: unknown;
}

/** Asks the host's update service whether a newer version is on offer; null when none. */
export function checkUpdate(): Promise<Actualizacion | null> {
  return invoke<Actualizacion | null>('plugin:updater|check');
}

/** Downloads, verifies and installs `update`; `onEvent` receives its progress events in order
 *  (Started with the size, Progress with the bytes since the last one, Finished). */
export function downloadAndInstall(update: Actualizacion, onEvent: (e: EventoHost) => void): Promise<void> {
  return invokeConEventos<void>('plugin:updater|download_and_install', { rid: update.rid }, onEvent);
}
