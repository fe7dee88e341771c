// The client against the core: every client operation sends its command's name with exactly
// the core's argument keys, in order, and the core's command table holds no name the page
// does not know. The table below is the core's full command list (name -> argument keys).
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as client from './commands';

const CORE: [string, string[]][] = [
  ['get_config', ['key']],
  ['set_config', ['key', 'value']],
  ['get_all_config', []],
  ['get_app_info', []],
  ['respaldar_db', ['destino']],
  ['obtener_ruta_cfdis', ['rfc', 'anio', 'mes']],
  ['abrir_directorio', ['path']],
  ['parsear_xml', ['xmlPath']],
  ['parsear_directorio', ['dirPath']],
  ['guardar_cfdis', ['cfdis']],
  ['obtener_cfdis', []],
  ['obtener_cfdi_detalle', ['uuid']],
  ['reimportar_directorio', ['dirPath']],
  ['inspeccionar_key', ['keyPath']],
  ['validar_fiel', ['cerPath', 'keyPath', 'password']],
  ['obtener_token_sat', ['cerPath', 'keyPath', 'password']],
  ['probar_conexion_sat', []],
  ['solicitar_descarga', ['token', 'cerPath', 'keyPath', 'password', 'params']],
  ['verificar_solicitud', ['token', 'idSolicitud', 'cerPath', 'keyPath', 'password', 'rfc']],
  ['descargar_paquete', ['token', 'idPaquete', 'cerPath', 'keyPath', 'password', 'rfc', 'destinoDir']],
  ['guardar_solicitud', ['id', 'rfc', 'tipo', 'fechaInicio', 'fechaFin', 'destinoDir']],
  ['actualizar_solicitud', ['id', 'estado', 'totalPaquetes', 'paquetesDescargados', 'xmlsProcesados']],
  ['obtener_solicitud_pendiente', ['rfc']],
  ['obtener_historial_solicitudes', ['rfc']],
  ['obtener_reporte_iva', ['rfc', 'anio']],
  ['obtener_anios_disponibles', ['rfc']],
  ['obtener_diot', ['rfc', 'periodo']],
  ['generar_txt_diot', ['lineas']],
  ['obtener_conciliacion_ppd', ['rfc', 'anio']],
  ['obtener_canceladas', ['rfc', 'fechaInicio', 'fechaFin']],
  ['importar_lista_negra', ['tipo', 'csvPath']],
  ['descargar_lista_sat', ['tipo']],
  ['obtener_stats_listas', []],
  ['obtener_alertas_cfdis', ['rfc']],
  ['verificar_rfcs', ['rfcs']],
  ['obtener_nomina', ['rfc', 'anio']],
  ['obtener_conceptos_detalle', ['rfc', 'anio']],
  ['obtener_impuestos_detalle', ['rfc', 'anio']],
  ['obtener_nomina_desglosada', ['rfc', 'anio']],
];
const CORE_KEYS = new Map(CORE);
// Commands of the core that the page never calls.
const SIN_CLIENTE = ['parsear_xml', 'inspeccionar_key', 'get_all_config', 'verificar_rfcs'];

// Argument keys whose values are not texts.
const NO_TEXTO: Record<string, (i: number) => unknown> = {
  totalPaquetes: (i) => i,
  paquetesDescargados: (i) => i,
  xmlsProcesados: (i) => i,
  params: (i) => ({ rfc: `p${i}`, es_emitidos: true, tipo_solicitud: 'CFDI', rfc_receptores: [] }),
  cfdis: (i) => [{ uuid: `c${i}` }],
  lineas: (i) => [{ rfc_tercero: `l${i}` }],
};
const valor = (key: string, i: number) => (NO_TEXTO[key] ? NO_TEXTO[key](i) : `${key}-${i}`);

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
    const esperadas = CORE.map(([n]) => n).filter((n) => !SIN_CLIENTE.includes(n));
    expect(operaciones.map(([n]) => n).sort()).toEqual([...esperadas].sort());
    expect(operaciones).toHaveLength(35);
  });

  it.each(operaciones)('%s sends its command with the core keys in order', async (name, op) => {
    const keys = CORE_KEYS.get(name)!;
    const args = keys.map((k, i) => valor(k, i));
    await op(...args);
    expect(llamadas).toHaveLength(1);
    expect(llamadas[0].url).toBe('/ipc/' + name);
    expect(Object.entries(llamadas[0].body as object)).toEqual(keys.map((k, i) => [k, args[i]]));
  });
});

describe('the core command table', () => {
  const source = readFileSync(resolve(__dirname, '../../src/command_table.cpp'), 'utf8');
  const tabla = [...source.matchAll(/\{\s*"([a-z_]+)"\s*,\s*RunMode::/g)].map((m) => m[1]);

  it('holds only known commands, once each, in the known order', () => {
    expect(tabla.length).toBeGreaterThanOrEqual(7);
    const orden = CORE.map(([n]) => n);
    expect(tabla.filter((n) => !CORE_KEYS.has(n))).toEqual([]);
    expect(new Set(tabla).size).toBe(tabla.length);
    expect(tabla).toEqual(orden.filter((n) => tabla.includes(n)));
  });
});
