// Rules every page source keeps: text from others (CFDI names, SAT answers, list files) is
// never turned into markup, no code is built from text, and only lib/bridge.ts talks to the
// core or the host.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const root = resolve(__dirname, '..');
function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return sources(p);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [p] : [];
  });
}
const files = ['shell', 'lib', 'stores', 'components', 'screens'].flatMap((d) => sources(join(root, d)));

describe('page source rules', () => {
  it.each([
    ['dangerouslySetInnerHTML', /dangerouslySetInnerHTML/],
    ['innerHTML / outerHTML', /\.(inner|outer)HTML\b/],
    ['insertAdjacentHTML', /insertAdjacentHTML/],
    ['document.write', /document\.write/],
    ['eval', /\beval\s*\(/],
    ['new Function', /new\s+Function\s*\(/],
  ])('no source uses %s', (_name, pattern) => {
    const hits = files.filter((f) => pattern.test(readFileSync(f, 'utf8'))).map((f) => relative(root, f));
    expect(hits).toEqual([]);
  });

  it('only lib/bridge.ts calls fetch or XMLHttpRequest', () => {
    const hits = files
      .filter((f) => /\bfetch\s*\(|XMLHttpRequest/.test(readFileSync(f, 'utf8')))
      .map((f) => relative(root, f));
    expect(hits).toEqual(['lib/bridge.ts']);
  });
});

// Import direction: lib <- stores <- components <- screens <- shell; a screen imports no other.
const CAPAS = ['lib', 'stores', 'components', 'screens', 'shell'];
const capa = (rel: string) => CAPAS.indexOf(rel.split('/')[0]);
const pantalla = (rel: string) => rel.split('/')[1].replace(/\.(ts|tsx)$/, '').toLowerCase();

describe('import direction', () => {
  const imports = files.flatMap((f) => {
    const from = relative(root, f);
    return [...readFileSync(f, 'utf8').matchAll(/from\s+'(\.{1,2}\/[^']+)'/g)].map((m) => ({
      from,
      to: relative(root, resolve(dirname(f), m[1])),
    }));
  });

  it('no unit imports from a layer above its own', () => {
    expect(imports.filter(({ from, to }) => capa(to) > capa(from))).toEqual([]);
  });

  it('no screen imports another screen', () => {
    const cruzados = imports.filter(
      ({ from, to }) => from.startsWith('screens/') && to.startsWith('screens/') && pantalla(from) !== pantalla(to),
    );
    expect(cruzados).toEqual([]);
  });

  it('sees the imports it checks', () => {
    expect(imports.some(({ from, to }) => from === 'shell/App.tsx' && to === 'screens/Inicio')).toBe(true);
  });
});
