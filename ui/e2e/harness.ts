// Starts dorvex-test-bridge over a fresh data folder and a fresh home folder, and Debian's
// Chromium (headless, fresh profile) through playwright-core.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium, type BrowserContext, type Page } from 'playwright-core';

export interface Harness {
  url: string;
  home: string;
  root: string;
  context: BrowserContext;
  page: Page;
  startScripts: string;
  control: (path: string, body?: unknown) => Promise<unknown>;
  calls: () => Promise<{ op: string; args: Record<string, unknown>; ok: boolean; answer: unknown }[]>;
  /** Kills the bridge at once, as a crash would, and starts a new one over the same data folder
   *  at a new address (`url` follows it), after `mientras` (what happens while the application
   *  is closed: time passing, files left behind). The page is not reloaded. */
  restartBridge: (mientras?: () => void | Promise<void>) => Promise<void>;
  close: () => Promise<void>;
}

export interface Bridge {
  url: string;
  stop: () => Promise<void>;
  /** SIGKILL: nothing of the core gets to finish what it was doing. */
  kill: () => Promise<void>;
}

/** Starts dorvex-test-bridge over `root`/data with `root`/home as the home folder; `extra` are
 *  further options. Resolves once it listens. */
export async function startBridge(root: string, extra: string[] = []): Promise<Bridge> {
  const bridgePath = process.env.DORVEX_BRIDGE;
  if (!bridgePath) throw new Error('DORVEX_BRIDGE must name the dorvex-test-bridge executable');
  const bridge: ChildProcess = spawn(
    bridgePath,
    ['--data-dir', join(root, 'data'), '--home', join(root, 'home'), ...extra],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const url = await new Promise<string>((resolve, reject) => {
    bridge.once('error', reject);
    bridge.once('exit', (code) => reject(new Error(`dorvex-test-bridge exited with ${code}`)));
    createInterface({ input: bridge.stdout! }).once('line', resolve);
  });
  const end = (signal: NodeJS.Signals) => async () => {
    if (bridge.exitCode !== null || bridge.signalCode !== null) return;
    const exited = new Promise((r) => bridge.once('exit', r));
    bridge.kill(signal);
    await exited;
  };
  return { url, stop: end('SIGTERM'), kill: end('SIGKILL') };
}

export const newRoot = () => realpathSync(mkdtempSync(join(tmpdir(), 'dorvex-e2e-')));

/** `bridgeArgs` are added to the bridge's command line (e.g. --sat-base and --ca-file). */
export async function startHarness(opts: { bridgeArgs?: string[] } = {}): Promise<Harness> {
  const root = newRoot();
  const home = join(root, 'home');
  let bridge = await startBridge(root, opts.bridgeArgs ?? []);
  const url = bridge.url;
  // Nothing started here outlives a failed start.
  const context = await chromium
    .launchPersistentContext(join(root, 'profile'), {
      executablePath: process.env.DORVEX_CHROMIUM ?? '/usr/bin/chromium',
      headless: true,
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
      ],
    })
    .catch(async (e) => {
      await bridge.stop();
      rmSync(root, { recursive: true, force: true });
      throw e;
    });
  const page = context.pages()[0] ?? (await context.newPage());
  const control = async (path: string, body?: unknown) => {
    const res = await fetch(harness.url + '__test__/' + path, {
      method: body === undefined ? 'GET' : 'POST',
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return res.json();
  };
  const startScripts = await (await fetch(url + '__test__/start-scripts.js')).text();
  const harness: Harness = {
    url,
    home,
    root,
    context,
    page,
    startScripts,
    control,
    calls: () => control('calls') as never,
    restartBridge: async (mientras) => {
      await bridge.kill();
      await mientras?.();
      bridge = await startBridge(root, opts.bridgeArgs ?? []);
      harness.url = bridge.url;
    },
    close: async () => {
      await context.close();
      await bridge.stop();
      rmSync(root, { recursive: true, force: true });
    },
  };
  return harness;
}

/** Saves an active test e.firma for `rfc` (Mi Empresa, valid until 2029) in the page's local
 *  storage, as the e.firma store keeps it; the next load of the page restores it. */
export async function guardarFielDePrueba(page: Page, rfc: string): Promise<void> {
  await page.evaluate((rfc) => {
    const fielInfo = { rfc, rfc_representante: null, nombre: 'Mi Empresa', tipo: 'Moral', fecha_vencimiento: 'Mon, 15 Jan 2029 12:00:00 +0000', vigente: true };
    localStorage.setItem(
      'dorvex-fiel-v2',
      JSON.stringify({
        state: { fieles: [{ id: 'f1', fielInfo, cerPath: '/a.cer', keyPath: '/a.key' }], fielActivaId: 'f1', fielInfo, cerPath: '/a.cer', keyPath: '/a.key', rfcActivo: rfc },
        version: 0,
      }),
    );
  }, rfc);
}
