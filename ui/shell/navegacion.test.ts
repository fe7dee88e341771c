import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { NAVEGACION } from './navegacion';

describe('navigation and identity', () => {
  it('has the ten routes in sidebar order', () => {
    expect(NAVEGACION.map((e) => [e.ruta, e.etiqueta])).toEqual([
      ['/', 'Inicio'],
      ['/descarga', 'Descarga Masiva'],
      ['/facturas', 'Facturas'],
      ['/reportes', 'Reportes IVA / ISR'],
      ['/conciliacion', 'Conciliación PPD'],
      ['/nomina', 'Nómina'],
      ['/diot', 'DIOT'],
      ['/listas', 'Listas Negras'],
      ['/exportar', 'Exportar Excel'],
      ['/config', 'Configuración'],
    ]);
  });

  it('the page package carries the manifest version', () => {
    const read = (p: string) => JSON.parse(readFileSync(resolve(__dirname, p), 'utf8'));
    expect(read('../package.json').version).toBe(read('../../manifest/dorvex.json').identity.version);
    expect(__APP_VERSION__).toBe('1.3.3');
  });
});
