// The page in Chromium, served by dorvex-test-bridge over the real core and host rules.
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startHarness, type Harness } from './harness';

let h: Harness;
const violations: string[] = [];

beforeAll(async () => {
  h = await startHarness();
  mkdirSync(join(h.home, '.config'), { recursive: true });
  await h.page.exposeFunction('reportViolation', (v: string) => violations.push(v));
  await h.page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) =>
      (window as unknown as { reportViolation: (v: string) => void }).reportViolation(
        `${e.violatedDirective} ${e.blockedURI}`,
      ),
    );
  });
});
afterAll(async () => {
  await h?.close();
});

const RUTAS: [string, string, string][] = [
  ['/', 'Inicio', ''],
  ['/descarga', 'Descarga Masiva', 'Descarga Masiva'],
  ['/facturas', 'Facturas', 'Facturas'],
  ['/reportes', 'Reportes IVA / ISR', 'Reportes'],
  ['/conciliacion', 'Conciliación PPD', 'Conciliación PPD'],
  ['/nomina', 'Nómina', 'Nómina'],
  ['/diot', 'DIOT', 'DIOT'],
  ['/listas', 'Listas Negras', 'Listas Negras SAT'],
  ['/exportar', 'Exportar Excel', 'Exportar a Excel'],
  ['/config', 'Configuración', 'Configuración'],
];

const fiel = (rfc: string, nombre: string, tipo = 'Física') => ({
  id: `id-${rfc}`,
  fielInfo: { rfc, rfc_representante: null, nombre, tipo, fecha_vencimiento: 'Mon, 15 Jan 2029 12:00:00 +0000', vigente: true },
  cerPath: `/home/u/${rfc}.cer`,
  keyPath: `/home/u/${rfc}.key`,
});

async function abrirConFieles(fieles: ReturnType<typeof fiel>[], activa = 0) {
  await h.page.goto(h.url);
  await h.page.evaluate(
    ([f, i]) => {
      const fieles = f as ReturnType<typeof fiel>[];
      const a = fieles[i as number];
      localStorage.setItem(
        'dorvex-fiel-v2',
        JSON.stringify({
          state: {
            fieles,
            fielActivaId: a?.id ?? null,
            fielInfo: a?.fielInfo ?? null,
            cerPath: a?.cerPath ?? '',
            keyPath: a?.keyPath ?? '',
            rfcActivo: a?.fielInfo.rfc ?? '',
          },
          version: 0,
        }),
      );
    },
    [fieles, activa] as const,
  );
  await h.page.reload();
}

const selector = () => h.page.getByTestId('selector-fiel');

describe('page shell', () => {
  beforeEach(async () => {
    await h.page.goto(h.url);
    await h.page.evaluate(() => localStorage.clear());
    await h.page.reload();
  });

  it('shows the sidebar with the ten links in order, the heading and the footer', async () => {
    const p = h.page;
    expect(await p.title()).toBe('Dorvex');
    const nav = p.getByRole('navigation', { name: 'Navegación' });
    await expect.poll(() => nav.getByRole('link').allInnerTexts()).toEqual(RUTAS.map(([, label]) => label));
    await expect.poll(() => p.getByText('Gestor de CFDIs').isVisible()).toBe(true);
    await expect.poll(() => p.getByText('Dorvex v1.3.3').isVisible()).toBe(true);
    await expect.poll(() => selector().getByText('Sin FIEL activa').isVisible()).toBe(true);
    await expect
      .poll(() => p.getByRole('heading', { level: 1 }).innerText())
      .toMatch(/^Buen(os días|as tardes|as noches)$/);
  });

  it('draws with its own font on the background the window paints before it', async () => {
    const p = h.page;
    const fuente = () =>
      p.evaluate(async () => {
        await document.fonts.load('16px "Inter Variable"', 'Año');
        const cargadas = [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Inter Variable' && f.status === 'loaded');
        const archivos = performance
          .getEntriesByType('resource')
          .map((e) => new URL(e.name))
          .filter((u) => u.pathname.endsWith('.woff2'));
        return {
          cargadas: cargadas.length > 0,
          propias: archivos.length > 0 && archivos.every((u) => u.origin === location.origin),
          familia: getComputedStyle(document.body).fontFamily.split(',')[0],
        };
      });
    await expect.poll(fuente).toEqual({ cargadas: true, propias: true, familia: '"Inter Variable"' });
    // slate-900, which src/shell/window.cpp paints as rgb(15, 23, 43) until the first frame.
    const fondos = await p.evaluate(() => [document.documentElement, document.body].map((e) => getComputedStyle(e).backgroundColor));
    expect(fondos).toEqual(['oklch(0.208 0.042 265.755)', 'oklch(0.208 0.042 265.755)']);
  });

  it('follows each route and marks only its link as current', async () => {
    const p = h.page;
    // react-router applies a location change in a transition: each effect is awaited, never read at once.
    for (const [ruta, label, heading] of RUTAS) {
      await p.getByRole('navigation').getByRole('link', { name: label, exact: true }).click();
      await expect.poll(() => new URL(p.url()).pathname).toBe(ruta);
      await expect.poll(() => p.locator('nav a[aria-current="page"]').allInnerTexts()).toEqual([label]);
      if (heading) await expect.poll(() => p.getByRole('heading', { level: 1 }).innerText()).toBe(heading);
    }
  });

  it('a location below a route marks that route and shows an empty main area', async () => {
    const p = h.page;
    await p.evaluate(() => {
      history.pushState({}, '', '/facturas/x');
      dispatchEvent(new PopStateEvent('popstate'));
    });
    await expect.poll(() => p.locator('nav a[aria-current="page"]').allInnerTexts()).toEqual(['Facturas']);
    await expect.poll(() => p.getByTestId('area-principal').innerHTML()).toBe('');
  });

  it('the empty selector offers only the add entry, which opens the download screen', async () => {
    const p = h.page;
    await selector().getByRole('button').first().click();
    await expect.poll(() => selector().getByText('No hay FIELs guardadas.').isVisible()).toBe(true);
    await selector().getByText('Agregar / cargar FIEL').click();
    await expect.poll(() => new URL(p.url()).pathname).toBe('/descarga');
    await expect.poll(() => p.evaluate(() => (history.state as { usr?: unknown })?.usr)).toEqual({ agregarFiel: true });
    await expect.poll(() => selector().getByRole('menu').count()).toBe(0);
  });
});

describe('e.firma selector', () => {
  it('one e.firma: no badge and no delete button', async () => {
    await abrirConFieles([fiel('AAA010101AAA', 'Ana Pérez')]);
    await expect.poll(() => selector().getByText('Persona Física').isVisible()).toBe(true);
    expect(await selector().getByTestId('contador-fieles').count()).toBe(0);
    await selector().getByRole('button').first().click();
    await expect.poll(() => selector().getByRole('menuitem').count()).toBe(1);
    expect(await selector().getByLabel('Eliminar FIEL').count()).toBe(0);
  });

  it('three e.firmas: badge, switching, deleting with the dropdown open, and a reload keeps it', async () => {
    const p = h.page;
    const activa = () => selector().locator('button').first().innerText();
    await abrirConFieles(
      [fiel('AAA010101AAA', 'Ana Pérez'), fiel('BBB010101BB1', 'Beta SA de CV', 'Moral'), fiel('CCC010101CCC', 'Carlos Ruiz')],
      1,
    );
    await expect.poll(() => selector().getByTestId('contador-fieles').innerText()).toBe('3');
    await expect.poll(() => selector().getByText('Persona Moral').isVisible()).toBe(true);
    await selector().getByRole('button').first().click();
    await expect.poll(() => selector().getByRole('menuitem').allInnerTexts()).toEqual([
      'AAA010101AAA\nAna Pérez',
      'BBB010101BB1\nBeta SA de CV',
      'CCC010101CCC\nCarlos Ruiz',
    ]);

    // Choosing a row activates it and closes the dropdown.
    await selector().getByRole('menuitem', { name: /CCC010101CCC/ }).click();
    await expect.poll(() => selector().getByRole('menu').count()).toBe(0);
    await expect.poll(activa).toContain('CCC010101CCC');

    // Deleting the active row keeps the dropdown open; the first remaining becomes active.
    await selector().getByRole('button').first().click();
    const fila = selector().getByRole('menuitem', { name: /CCC010101CCC/ }).locator('..');
    await fila.hover();
    await fila.getByLabel('Eliminar FIEL').click();
    await expect.poll(() => selector().getByRole('menuitem').count()).toBe(2);
    await expect.poll(activa).toContain('AAA010101AAA');
    expect(await selector().getByRole('menu').isVisible()).toBe(true);

    // A press outside the selector closes the dropdown.
    await p.getByTestId('area-principal').click();
    await expect.poll(() => selector().getByRole('menu').count()).toBe(0);

    // The saved form holds the six fields, and a reload restores them.
    const saved = await p.evaluate(() => JSON.parse(localStorage.getItem('dorvex-fiel-v2')!));
    expect(Object.keys(saved.state)).toEqual(['fieles', 'fielActivaId', 'fielInfo', 'cerPath', 'keyPath', 'rfcActivo']);
    expect(saved.state.fieles.map((f: { id: string }) => f.id)).toEqual(['id-AAA010101AAA', 'id-BBB010101BB1']);
    await p.reload();
    await expect.poll(activa).toContain('AAA010101AAA');
    await expect.poll(() => selector().getByTestId('contador-fieles').innerText()).toBe('2');
  });

  it('names from certificates are shown as text, never as markup', async () => {
    const p = h.page;
    const nombre = '<img src=x onerror="window.__pwn=1">Ana';
    await abrirConFieles([fiel('AAA010101AAA', nombre)]);
    await expect.poll(() => selector().getByTitle(nombre).innerText()).toBe(nombre);
    expect(await p.locator('img').count()).toBe(0);
    expect(await p.evaluate(() => (window as unknown as { __pwn?: number }).__pwn)).toBeUndefined();
  });
});

describe('host services and the security policy', () => {
  const ipc = (op: string, args: unknown) =>
    h.page.evaluate(
      async ([o, a]) => {
        const res = await fetch('/ipc/' + encodeURIComponent(o as string), { method: 'POST', body: JSON.stringify(a) });
        return { status: res.status, value: await res.json() };
      },
      [op, args] as const,
    );

  beforeAll(async () => {
    await h.page.goto(h.url);
  });

  it('refuses a host operation outside the access list and a write into a hidden folder', async () => {
    expect(await ipc('plugin:window|close', {})).toEqual({
      status: 400,
      value: 'Permission denied: plugin:window|close is not allowed on window main',
    });
    expect(await ipc('plugin:fs|read_file', { path: join(h.home, 'x') })).toEqual({
      status: 400,
      value: 'Permission denied: plugin:fs|read_file is not allowed on window main',
    });
    const hidden = join(h.home, '.config', 'autostart.sh');
    expect(await ipc('plugin:fs|write_file', { path: hidden, data: 'eA==' })).toEqual({
      status: 400,
      value: `Permission denied: path not allowed: ${hidden}`,
    });
    expect(existsSync(hidden)).toBe(false);
  });

  it('writes a path outside the home folder once the save dialog gave it', async () => {
    const target = join(h.root, 'usb', 'reporte.txt');
    mkdirSync(join(h.root, 'usb'));
    expect((await ipc('plugin:fs|write_file', { path: target, data: 'aG9sYQ==' })).status).toBe(400);
    await h.control('dialog', { op: 'dialog|save', answer: target });
    expect(await ipc('plugin:dialog|save', { title: 'Guardar', filters: [], defaultPath: 'reporte.txt' })).toEqual({
      status: 200,
      value: target,
    });
    expect(await ipc('plugin:fs|write_file', { path: target, data: 'aG9sYQ==' })).toEqual({ status: 200, value: null });
    expect(readFileSync(target, 'utf8')).toBe('hola');
    expect(await ipc('plugin:app|version', {})).toEqual({ status: 200, value: '1.3.3' });
    expect(await ipc('get_config', { key: 'nunca' })).toEqual({ status: 200, value: null });
  });

  it('blocks inline scripts and other origins, and the page itself causes no violation', async () => {
    const p = h.page;
    violations.length = 0;
    await p.goto(h.url);
    await p.getByRole('link', { name: 'Facturas' }).click();
    await expect.poll(() => p.locator('nav a[aria-current="page"]').allInnerTexts()).toEqual(['Facturas']);
    const blocked = await p.evaluate(async () => {
      const s = document.createElement('script');
      s.textContent = 'window.__inline = 1';
      document.body.appendChild(s);
      let fetched = true;
      try {
        await fetch('http://127.0.0.2:9/');
      } catch {
        fetched = false;
      }
      return { inline: (window as unknown as { __inline?: number }).__inline, fetched };
    });
    expect(blocked).toEqual({ inline: undefined, fetched: false });
    // Exactly the two kinds provoked here (each may be reported more than once): a violation of the
    // page's own would be reported among them.
    await expect.poll(() => [...new Set(violations)].sort()).toEqual(['connect-src http://127.0.0.2:9/', 'script-src-elem inline']);
  });
});

describe('start scripts', () => {
  // Every carrier call the page makes, in the order it makes them, so that a click's effect is
  // awaited by a later call's arrival rather than by a pause.
  const sent = () =>
    h.page.evaluate(() => (window as unknown as { __sent: [string, unknown][] }).__sent.map(([op, a]) => [op, a]));
  beforeAll(async () => {
    await h.page.addInitScript(() => {
      const log: [string, unknown][] = [];
      (window as unknown as { __sent: typeof log }).__sent = log;
      const real = window.fetch.bind(window);
      window.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
        const url = String(input);
        if (url.startsWith('/ipc/')) log.push([decodeURIComponent(url.slice(5)), JSON.parse(String(init?.body ?? '{}'))]);
        return real(input, init);
      };
    });
    await h.page.addInitScript({ content: h.startScripts });
    await h.page.goto(h.url);
  });
  beforeEach(async () => {
    await h.control('reset', {});
    await h.page.evaluate(() => {
      (window as unknown as { __sent: unknown[] }).__sent.length = 0;
    });
  });

  async function clickLink(attrs: Record<string, string>, modifiers: ('Control' | 'Shift')[] = [], handled = false) {
    await h.page.evaluate(
      ([a, prevent]) => {
        document.getElementById('probe')?.remove();
        const link = document.createElement('a');
        link.id = 'probe';
        link.textContent = 'enlace';
        for (const [k, v] of Object.entries(a as Record<string, string>)) link.setAttribute(k, v);
        link.style.position = 'fixed';
        link.style.top = '0';
        link.style.right = '0';
        link.style.zIndex = '99';
        if (prevent) link.addEventListener('click', (e) => e.preventDefault());
        document.body.appendChild(link);
      },
      [attrs, handled] as const,
    );
    await h.page.locator('#probe').click({ modifiers });
  }

  const opened = async () =>
    (await h.calls()).filter((c) => c.op === 'plugin:opener|open_url').map((c) => c.args.url as string);
  const open = (url: string) => ['plugin:opener|open_url', { url }];

  it('sends new-window links of the four schemes to the link opener and keeps the page', async () => {
    const before = h.page.url();
    const urls = ['https://www.sat.gob.mx/x', 'mailto:a@b.mx', 'https://example.com/ctrl'];
    await clickLink({ href: urls[0], target: '_blank' });
    await clickLink({ href: urls[1], target: '_blank' });
    await clickLink({ href: urls[2] }, ['Control']);
    await expect.poll(sent).toEqual(urls.map(open));
    // The three calls travel on their own connections: the host may take them in any order.
    await expect.poll(async () => (await opened()).sort()).toEqual([...urls].sort());
    expect(h.page.url()).toBe(before);
    expect(h.context.pages()).toHaveLength(1);
  });

  it('leaves other links to the web view', async () => {
    await clickLink({ href: 'file:///etc/passwd', target: '_blank' });
    await clickLink({ href: 'https://example.com/handled', target: '_blank' }, [], true);
    await clickLink({ href: '#ancla' });
    // A link the opener does take, last: once its call is made, any earlier one would have been.
    await clickLink({ href: 'https://www.sat.gob.mx/fin', target: '_blank' });
    await expect.poll(sent).toEqual([open('https://www.sat.gob.mx/fin')]);
    await expect.poll(opened).toEqual(['https://www.sat.gob.mx/fin']);
    for (const extra of h.context.pages().slice(1)) await extra.close();
  });

  it('confirm returns a promise of the native answer; alert returns at once', async () => {
    await h.control('dialog', { op: 'dialog|confirm', answer: false });
    await h.control('dialog', { op: 'dialog|confirm', answer: true });
    const r = await h.page.evaluate(async () => {
      const first = window.confirm('¿Descargar un rango largo?') as unknown as Promise<boolean>;
      const isPromise = first instanceof Promise;
      const answers = [await first, await (window.confirm('otra') as unknown as Promise<boolean>)];
      const alertResult = window.alert('Hola');
      return { isPromise, answers, alertResult: alertResult === undefined };
    });
    expect(r).toEqual({ isPromise: true, answers: [false, true], alertResult: true });
    await expect
      .poll(async () =>
        (await h.calls()).filter((c) => c.op.startsWith('plugin:dialog|')).map((c) => [c.op, c.args.message, c.answer]),
      )
      .toEqual([
        ['plugin:dialog|confirm', '¿Descargar un rango largo?', false],
        ['plugin:dialog|confirm', 'otra', true],
        ['plugin:dialog|message', 'Hola', null],
      ]);
  });
});
