// The client's shape: one operation per command the page calls, each sending its positional
// arguments in order, one key each, and the core's command table holds no name the page does
// not know. Whether the keys are the ones the real core reads is checked against the core
// itself (ui/e2e/commands.e2e.ts). The list below is the core's full command list.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as client from './commands';

const CORE = [
  'get_config',
  'set_config',
  'get_all_config',
  'get_app_info',
  'respaldar_db',
  'obtener_ruta_cfdis',
  'abrir_directorio',
  'parsear_xml',
  'parsear_directorio',
  'guardar_cfdis',
  'obtener_cfdis',
  'obtener_cfdi_detalle',
  'reimportar_directorio',
  'inspeccionar_key',
  'validar_fiel',
  'obtener_token_sat',
  'probar_conexion_sat',
  'solicitar_descarga',
  'verificar_solicitud',
  'descargar_paquete',
  'guardar_solicitud',
  'actualizar_solicitud',
  'obtener_solicitud_pendiente',
  'obtener_historial_solicitudes',
  'comprobar_paquetes',
  'obtener_reporte_iva',
  'obtener_anios_disponibles',
  'obtener_diot',
  'generar_txt_diot',
  'obtener_conciliacion_ppd',
  'obtener_canceladas',
  'importar_lista_negra',
  'descargar_lista_sat',
  'obtener_stats_listas',
  'obtener_alertas_cfdis',
  'verificar_rfcs',
  'obtener_nomina',
  'obtener_conceptos_detalle',
  'obtener_impuestos_detalle',
  'obtener_nomina_desglosada',
];
// Commands of the core that the page never calls.
const SIN_CLIENTE = ['parsear_xml', 'inspeccionar_key', 'get_all_config', 'verificar_rfcs'];

const llamadas: { url: string; body: unknown }[] = [];
beforeEach(() => {
  llamadas.length = 0;
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    llamadas.push({ url, body: JSON.parse(String(init.body)) });
    return new Response('null', { status: 200 });
  });
});
afterEach(() => vi.unstubAllGlobals());

const operaciones = Object.entries(client).filter(([name]) => name !== 'callCommand') as [
  string,
  (...a: unknown[]) => Promise<unknown>,
][];

describe('command client', () => {
  it('offers one operation for every core command but the four the page never calls', () => {
    const esperadas = CORE.filter((n) => !SIN_CLIENTE.includes(n));
    expect(operaciones.map(([n]) => n).sort()).toEqual([...esperadas].sort());
    expect(operaciones).toHaveLength(36);
  });

  it.each(operaciones)('%s sends its command with its arguments in order, one key each', async (name, op) => {
    const args = Array.from({ length: op.length }, (_, i) => ({ argumento: i }));
    await op(...args);
    expect(llamadas).toHaveLength(1);
    expect(llamadas[0].url).toBe('/ipc/' + name);
    expect(Object.values(llamadas[0].body as object)).toEqual(args);
  });
});

describe('the core command table', () => {
  const source = readFileSync(resolve(__dirname, '../../src/command_table.cpp'), 'utf8');
  const tabla = [...source.matchAll(/\{\s*"([a-z_]+)"\s*,\s*RunMode::/g)].map((m) => m[1]);

  it('holds only known commands, once each, in the known order', () => {
    expect(tabla.length).toBeGreaterThanOrEqual(7);
    const orden = CORE;
    expect(tabla.filter((n) => !CORE.includes(n))).toEqual([]);
    expect(new Set(tabla).size).toBe(tabla.length);
    expect(tabla).toEqual(orden.filter((n) => tabla.includes(n)));
  });
});
