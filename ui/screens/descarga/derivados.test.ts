// The screen's derived values as tables: the range checks and the line under the dates, when a
// start is possible, the history rows and what "Reintentar" puts in the form.
import { describe, expect, it } from 'vitest';
import type { PaqueteGuardado, SolicitudGuardada } from '../../lib/types';
import {
  accionFila,
  AVISO_5002,
  AVISO_5003_UN_DIA,
  mitades,
  colorEstado,
  faltaRango,
  fechaCreada,
  formularioDeReintento,
  lineaFechas,
  lineaPendiente,
  lineaXmls,
  periodo,
  tituloHistorial,
  puedeIniciar,
  type Linea,
} from './derivados';
import { accionPendiente, type Formulario } from './flujo';

const F: Formulario = {
  fechaInicio: '',
  fechaFin: '',
  direccion: 'recibidas',
  tipoComprobante: 'E',
  uuid: '',
  rfcEmisor: 'AAA010101AAA',
  receptores: 'X',
};
const UNO = 'El rango no puede superar 1 año. El SAT rechazará la solicitud.';
const ORDEN = 'La fecha inicio debe ser anterior a la fecha fin.';
const GRIS = 'Selecciona fecha inicio y fin, o ingresa un UUID en opciones avanzadas.';

describe('download screen: form checks', () => {
  it.each<[string, Partial<Formulario>, boolean, Linea, boolean, string]>([
    ['same day', { fechaInicio: '2024-03-05', fechaFin: '2024-03-05' }, true, null, true, ''],
    ['start after end', { fechaInicio: '2024-03-06', fechaFin: '2024-03-05' }, true, { clase: 'error', texto: ORDEN }, false, ''],
    ['366 days', { fechaInicio: '2023-03-01', fechaFin: '2024-03-01' }, true, { clase: 'error', texto: UNO }, false, ''],
    ['365 days', { fechaInicio: '2023-03-02', fechaFin: '2024-03-01' }, true, { clase: 'aviso', texto: 'Rango de 365 días — el SAT recomienda máximo 31. Puede quedar en proceso indefinidamente.' }, true, ''],
    ['40 days', { fechaInicio: '2024-03-01', fechaFin: '2024-04-10' }, true, { clase: 'aviso', texto: 'Rango de 40 días — el SAT recomienda máximo 31. Puede quedar en proceso indefinidamente.' }, true, ''],
    ['31 days', { fechaInicio: '2024-03-01', fechaFin: '2024-04-01' }, true, null, true, ''],
    ['no dates, no UUID', {}, true, { clase: 'info', texto: GRIS }, false, 'Falta rango de fechas.'],
    ['one date only', { fechaInicio: '2024-03-01' }, true, { clase: 'info', texto: GRIS }, false, 'Falta rango de fechas.'],
    ['UUID with reversed dates', { uuid: ' abc ', fechaInicio: '2024-03-06', fechaFin: '2024-03-05' }, true, null, true, ''],
    ['UUID of blanks counts as none', { uuid: '   ' }, true, { clase: 'info', texto: GRIS }, false, 'Falta rango de fechas.'],
    ['not validated', { fechaInicio: '2024-03-05', fechaFin: '2024-03-05' }, false, null, false, ''],
  ])('%s', (_n, cambio, validada, linea, puede, falta) => {
    const f = { ...F, ...cambio };
    expect(lineaFechas(f)).toEqual(linea);
    expect(puedeIniciar(validada, f)).toBe(puede);
    expect(faltaRango(f)).toBe(falta);
  });
});

const S: SolicitudGuardada = {
  id: 'R',
  tipo: 'recibidos',
  fecha_inicio: '2024-03-01T00:00:00',
  fecha_fin: '2024-03-31T23:59:59',
  estado: 'Terminada',
  total_paquetes: 2,
  paquetes_descargados: 2,
  xmls_procesados: 1234,
  destino_dir: '/d',
  created_at: '2024-03-01 06:30:00',
};

describe('download screen: history rows', () => {
  it.each<[string, Partial<SolicitudGuardada>, string, string, string, 'reintentar' | 'mitades' | 'pendiente' | null]>([
    ['Terminada with XMLs', {}, 'green', '01/03/2024 – 31/03/2024', '1,234 XMLs · 2/2 paquetes', null],
    ['Terminada with 0 XMLs', { xmls_procesados: 0 }, 'green', '01/03/2024 – 31/03/2024', '', null],
    ['Error', { estado: 'Error' }, 'red', '01/03/2024 – 31/03/2024', '', 'reintentar'],
    ['Error for too many CFDIs (5003): the two halves', { estado: 'Error', codigo_estado_solicitud: '5003' }, 'red', '01/03/2024 – 31/03/2024', '', 'mitades'],
    ['5003 over a single day cannot be halved', { estado: 'Error', codigo_estado_solicitud: '5003', fecha_fin: '2024-03-01T23:59:59' }, 'red', '01/03/2024 – 01/03/2024', '', 'reintentar'],
    ['Incompleta: resumable, with what it stored', { estado: 'Incompleta', paquetes_descargados: 1 }, 'amber', '01/03/2024 – 31/03/2024', '1,234 XMLs · 1/2 paquetes', 'pendiente'],
    // Ended with packages the SAT will not give again: what it stored, and a new request of its period.
    ['Parcial', { estado: 'Parcial', paquetes_descargados: 1 }, 'amber', '01/03/2024 – 31/03/2024', '1,234 XMLs · 1/2 paquetes', 'reintentar'],
    ['EnProceso', { estado: 'EnProceso' }, 'amber', '01/03/2024 – 31/03/2024', '', 'pendiente'],
    ['Descargando', { estado: 'Descargando', xmls_procesados: 5 }, 'amber', '01/03/2024 – 31/03/2024', '', 'pendiente'],
    ['UUID', { tipo: 'folio', fecha_inicio: 'u-1', fecha_fin: 'u-1' }, 'green', 'UUID: u-1', '1,234 XMLs · 2/2 paquetes', null],
    ['one XML of one package', { xmls_procesados: 1, total_paquetes: 1, paquetes_descargados: 1 }, 'green', '01/03/2024 – 31/03/2024', '1 XML · 1/1 paquete', null],
  ])('%s', (_n, cambio, color, linea2, linea3, accion) => {
    const s = { ...S, ...cambio };
    expect(colorEstado(s.estado)).toBe(color);
    expect(periodo(s)).toBe(linea2);
    expect(lineaXmls(s)).toBe(linea3);
    expect(accionFila(s)).toBe(accion);
  });

  it.each([
    [{}, 'recibidos · 01/03/2024 – 31/03/2024'],
    [{ tipo: 'folio', fecha_inicio: 'u-1' }, 'UUID: u-1'],
  ])('banner line of %o', (cambio, texto) => expect(lineaPendiente({ ...S, ...cambio })).toBe(texto));

  const p = (estado: PaqueteGuardado['estado'], motivo = '', descargas = 0): PaqueteGuardado => ({
    id_paquete: 'P',
    orden: 1,
    estado,
    xmls: 1,
    motivo,
    descargas,
  });
  const DANADO = 'Paquete dañado o incompleto: x';
  const VENCIDO = 'Paquete vencido: la solicitud tiene más de 72 horas y el SAT ya no lo entrega.';
  const SAT_5007 = 'Error al descargar paquete: 5007 - No existe el paquete solicitado | Respuesta SAT: <x/>';
  const SAT_5008 = 'Error al descargar paquete: 5008 - Máximo de descargas permitidas | Respuesta SAT: <x/>';
  // The banner's button says what pressing it does: only storing what is in the folder, or more.
  it.each<[string, PaqueteGuardado[], string]>([
    ['packages not known yet', [], 'Reanudar'],
    ['a package still to fetch', [p('Descargado'), p('Pendiente')], 'Reanudar'],
    ['a package a retry may bring', [p('Descargado'), p('Fallido', DANADO, 1)], 'Reanudar'],
    ['only XMLs to store, the rest past 72 hours', [p('Guardado'), p('Descargado'), p('Fallido', VENCIDO)], 'Importar XMLs descargados'],
    ['only XMLs to store, the rest given twice', [p('Descargado'), p('Fallido', DANADO, 2)], 'Importar XMLs descargados'],
    // Nothing to fetch or store: the press only ends the request and says what to do.
    ['only a package the SAT no longer has (5007)', [p('Guardado'), p('Fallido', SAT_5007)], 'Cerrar solicitud'],
    ['only a package given its two downloads (5008)', [p('Fallido', SAT_5008)], 'Cerrar solicitud'],
    ['every package stored', [p('Guardado'), p('Guardado')], 'Cerrar solicitud'],
  ])('banner button with %s', (_n, paquetes, boton) => expect(accionPendiente(paquetes)).toBe(boton));

  // The vitest runs under Mexico City (UTC-6) and Kiritimati (UTC+14): the UTC text is shown
  // as that zone's local time, never as the same digits.
  it('creation time is read as UTC and shown in local time; other text as it is', () => {
    const local = new Date(Date.UTC(2024, 2, 1, 3, 30, 0));
    const esperado = local.toLocaleString('es-MX', {
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
    });
    expect(fechaCreada('2024-03-01 03:30:00')).toBe(esperado);
    const zona = Intl.DateTimeFormat().resolvedOptions().timeZone;
    // The year is shown: a history spans years.
    if (zona === 'America/Mexico_City') expect(fechaCreada('2024-03-01 03:30:00')).toMatch(/^29\/02\/2024.*09:30 p/);
    if (zona === 'Pacific/Kiritimati') expect(fechaCreada('2024-03-01 03:30:00')).toMatch(/^01\/03\/2024.*05:30 p/);
    for (const raro of ['ayer', '2024-13-01 00:00:00', '2024-02-30 10:00:00', '', '2024-03-01'])
      expect(fechaCreada(raro)).toBe(raro);
  });
});

it.each([
  [0, 'Solicitudes para'],
  [1, 'Última solicitud para'],
  [2, 'Últimas 2 solicitudes para'],
])('history header for %i requests', (n, texto) => expect(tituloHistorial(n)).toBe(texto));

describe('download screen: Reintentar', () => {
  const form: Formulario = { ...F, fechaInicio: '2020-01-01', fechaFin: '2020-01-02', uuid: 'viejo' };
  it.each<[string, Partial<SolicitudGuardada>, Partial<Formulario>, boolean]>([
    ['folio: the UUID, advanced options open, dates kept', { tipo: 'folio', fecha_inicio: 'U-9', fecha_fin: 'U-9' }, { uuid: 'U-9', fechaInicio: '2020-01-01', fechaFin: '2020-01-02', direccion: 'recibidas' }, true],
    ['emitidos: dates and direction, UUID emptied', { tipo: 'emitidos' }, { uuid: '', fechaInicio: '2024-03-01', fechaFin: '2024-03-31', direccion: 'emitidas' }, false],
    ['recibidos', { tipo: 'recibidos' }, { uuid: '', fechaInicio: '2024-03-01', fechaFin: '2024-03-31', direccion: 'recibidas' }, false],
  ])('%s', (_n, cambio, esperado, avanzadas) => {
    const r = formularioDeReintento({ ...S, ...cambio }, { ...form, direccion: 'recibidas' });
    expect(r.form).toEqual({ ...form, ...esperado });
    expect(r.form.tipoComprobante).toBe('E');
    expect(r.form.rfcEmisor).toBe('AAA010101AAA');
    expect(r.avanzadas).toBe(avanzadas);
    expect(r.aviso).toBe('');
  });

  it('after 5002 prepares nothing the SAT refuses for good, and says why', () => {
    const r = formularioDeReintento({ ...S, estado: 'Error', codigo_estado_solicitud: '5002' }, form);
    expect(r.form).toEqual(form);
    expect(r.aviso).toBe(AVISO_5002);
  });

  it.each<[string, string, string, 1 | 2 | undefined, [string, string], string]>([
    ['a month, first half', '2024-03-01', '2024-03-31', 1, ['2024-03-01', '2024-03-16'], 'primera mitad del periodo, del 01/03/2024 al 16/03/2024. Después solicita la otra mitad, del 17/03/2024 al 31/03/2024.'],
    ['a month, second half', '2024-03-01', '2024-03-31', 2, ['2024-03-17', '2024-03-31'], 'segunda mitad del periodo, del 17/03/2024 al 31/03/2024. Después solicita la otra mitad, del 01/03/2024 al 16/03/2024.'],
    ['two days across a year', '2023-12-31', '2024-01-01', 2, ['2024-01-01', '2024-01-01'], 'segunda mitad del periodo, del 01/01/2024 al 01/01/2024. Después solicita la otra mitad, del 31/12/2023 al 31/12/2023.'],
    ['a leap February', '2024-02-01', '2024-02-29', 1, ['2024-02-01', '2024-02-15'], 'primera mitad del periodo, del 01/02/2024 al 15/02/2024. Después solicita la otra mitad, del 16/02/2024 al 29/02/2024.'],
  ])('after 5003 prepares one half of the period: %s', (_n, a, b, mitad, [c, d], aviso) => {
    const s = { ...S, tipo: 'emitidos', estado: 'Error', codigo_estado_solicitud: '5003', fecha_inicio: `${a}T00:00:00`, fecha_fin: `${b}T23:59:59` };
    const r = formularioDeReintento(s, form, mitad);
    expect([r.form.fechaInicio, r.form.fechaFin, r.form.direccion, r.form.uuid]).toEqual([c, d, 'emitidas', '']);
    expect(r.aviso).toBe(`El SAT no entrega tantos CFDIs en una sola solicitud (código 5003): se preparó la ${aviso}`);
  });

  it('after 5003 over one day prepares that day with the advice to narrow it', () => {
    const r = formularioDeReintento(
      { ...S, estado: 'Error', codigo_estado_solicitud: '5003', fecha_fin: '2024-03-01T23:59:59' },
      form,
    );
    expect([r.form.fechaInicio, r.form.fechaFin]).toEqual(['2024-03-01', '2024-03-01']);
    expect(r.aviso).toBe(AVISO_5003_UN_DIA);
    expect(mitades({ ...S, tipo: 'folio' })).toBeNull();
  });
});
