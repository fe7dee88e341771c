// Rules every page source keeps: text from others (CFDI names, SAT answers, list files) is
// never turned into markup, no code is built from text, and only lib/bridge.ts talks to the
// core or the host.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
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
