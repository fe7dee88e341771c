import { describe, expect, it } from 'vitest';
import type { VerificacionResult } from '../../lib/types';
import {
  causaFaltan,
  CODIGOS_SAT,
  conteoFinal,
  esSesionRechazada,
  esSinEscritura,
  finalDeVerificacion,
  leerFallo,
  motivoDePaquete,
  motivoPaquete,
  periodoSolicitud,
  texto5005Propia,
  textoIncompleta,
  XMLS_NO_ENCONTRADOS,
  XMLS_NO_ENCONTRADOS_VENCIDO,
  type Importe,
} from './respuestasSat';

describe('leerFallo', () => {
  const XML = '<s:Envelope><s:Body><x CodEstatus="305" Mensaje="Certificado Inválido"/></s:Body></s:Envelope>';
  it.each([
    {
      caso: 'verification failure wrapped by the retries stop',
      texto: `Error: El servicio del SAT no responde tras 5 reintentos: Error del servicio SAT (CodEstatus=305): Certificado Inválido | Respuesta: ${XML}`,
      aviso: {
        texto:
          'Error: El servicio del SAT no responde tras 5 reintentos: Error del servicio SAT. El SAT no acepta el certificado (certificado inválido). Usa tu e.firma (FIEL), no el sello digital (CSD) de facturación. Mensaje del SAT (código 305): «Certificado Inválido».',
        codigo: '305',
        detalles: XML,
      },
    },
    {
      caso: 'a SOAP fault without status',
      texto: 'Error del servicio SAT (CodEstatus=): Fault: Bad Request | Respuesta: <f/>',
      aviso: { texto: 'Error del servicio SAT. Mensaje del SAT: «Bad Request».', codigo: '', detalles: '<f/>' },
    },
    {
      caso: 'a request code this page does not know keeps the core description',
      texto: '[5099] Error desconocido del servicio SAT. | SAT: Otro | Respuesta: <r/>',
      aviso: { texto: 'Error desconocido del servicio SAT. Mensaje del SAT (código 5099): «Otro».', codigo: '5099', detalles: '<r/>' },
    },
    {
      caso: 'a token in the quoted answer is hidden',
      texto: 'Token no encontrado. Respuesta SAT: <Token Id="1">eyJhbGci.secreto</Token> access_token="abc"',
      aviso: {
        texto: 'El SAT no entregó el token de la sesión.',
        codigo: '',
        detalles: '<Token Id="1">…</Token> access_token="…"',
      },
    },
    {
      caso: 'a session the SAT refused (HTTP 401)',
      texto: 'Sesión rechazada por el SAT (HTTP 401). Respuesta: <html/>',
      aviso: { texto: 'El SAT no aceptó la sesión (HTTP 401).', codigo: '', detalles: '<html/>' },
    },
    { caso: 'any other text as it is', texto: 'Error de red al conectar con el SAT: x', aviso: { texto: 'Error de red al conectar con el SAT: x', codigo: '', detalles: '' } },
  ])('$caso', ({ texto, aviso }) => {
    expect(leerFallo(texto)).toEqual(aviso);
  });
});

describe('finalDeVerificacion', () => {
  const base: VerificacionResult = {
    estado: 'Error',
    cod_estado_sol: '4',
    mensaje: 'El SAT reportó un error interno al procesar la solicitud.',
    numero_cfdis: 0,
    total_paquetes: 0,
    paquetes: [],
    sat_raw: '<x/>',
    codigo_estado_solicitud: '5000',
    mensaje_sat: 'Solicitud Aceptada',
  };
  it.each<[string, Partial<VerificacionResult>, string]>([
    // The call's own "Solicitud Aceptada" is never told as why the request ended.
    ['state 4', {}, 'Error del SAT: El SAT reportó un error interno al procesar la solicitud.'],
    ['state 6', { cod_estado_sol: '6', mensaje: 'Solicitud expirada.' }, 'Error del SAT: Solicitud expirada.'],
    [
      'state 5 with its code',
      { estado: 'Rechazada', cod_estado_sol: '5', mensaje: 'Solicitud rechazada por el SAT. Causas', codigo_estado_solicitud: '5003' },
      `Solicitud rechazada por el SAT: ${CODIGOS_SAT['5003']} Código del SAT: 5003.`,
    ],
    [
      'the SAT no longer has the request (5004): its message is about the request',
      { cod_estado_sol: '5004', mensaje: 'Solicitud expirada: …', codigo_estado_solicitud: '', mensaje_sat: 'No se encontró la solicitud' },
      'Error del SAT: Solicitud expirada: … Mensaje del SAT: «No se encontró la solicitud».',
    ],
  ])('%s', (_n, cambio, texto) => expect(finalDeVerificacion({ ...base, ...cambio })).toEqual({ tipo: 'detenida', texto }));

  it('a duplicate (5005) takes the explanation the page gives for it', () => {
    const v = { ...base, estado: 'Rechazada', cod_estado_sol: '5', codigo_estado_solicitud: '5005' };
    expect(finalDeVerificacion(v, { '5005': 'Propia.' })).toEqual({
      tipo: 'detenida',
      texto: 'Solicitud rechazada por el SAT: Propia. Código del SAT: 5005.',
    });
  });
});

describe('the 5005 text for a request this application made', () => {
  // Made 2026-11-03 18:30 UTC; the SAT lets it go 72 hours later. Both in local time: written
  // out for the zones the page's tests run under, formatted here for any other.
  const horas: Record<string, [string, string]> = {
    'America/Mexico_City': ['03/11/2026, 12:30 p.m.', '06/11/2026, 12:30 p.m.'],
    'Pacific/Kiritimati': ['04/11/2026, 08:30 a.m.', '07/11/2026, 08:30 a.m.'],
    UTC: ['03/11/2026, 06:30 p.m.', '06/11/2026, 06:30 p.m.'],
    'Etc/UTC': ['03/11/2026, 06:30 p.m.', '06/11/2026, 06:30 p.m.'],
  };
  it('names when it was made and when the SAT lets it go', () => {
    const local = (t: number) =>
      new Date(t).toLocaleString('es-MX', { year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit' });
    const [hecha, vence] = horas[Intl.DateTimeFormat().resolvedOptions().timeZone] ?? [
      local(Date.UTC(2026, 10, 3, 18, 30)).replace(/\s/g, ' '),
      local(Date.UTC(2026, 10, 6, 18, 30)).replace(/\s/g, ' '),
    ];
    // The locale may space "p.m." with a no-break space.
    const texto = texto5005Propia({ created_at: '2026-11-03 18:30:00', estado: 'Parcial' }).replace(/\s/g, ' ');
    expect(texto).toBe(
      `Ya existe en el SAT una solicitud vigente con estos mismos parámetros: la hizo esta aplicación el ${hecha} ` +
        '(en el historial, «Parcial»). El SAT la conserva hasta que termine o venza, 72 horas después de hecha ' +
        `(el ${vence}), y mientras tanto no acepta otra igual. Vuelve a solicitarla después, o cambia el periodo o los filtros.`,
    );
  });
});

describe('a failed package as the user is told it', () => {
  // The text, its clause, whether the SAT will never give it again, whether the SAT gave it.
  it.each<[string, string, boolean, boolean]>([
    ['Error al descargar paquete: 5007 - No existe el paquete solicitado | Respuesta SAT: <x/>', 'el SAT ya no lo tiene (conserva los paquetes 72 horas)', true, false],
    ['Error al descargar paquete: 5008 - Máximo de descargas permitidas | Respuesta SAT: <x/>', 'el SAT ya no permite descargarlo otra vez (cada paquete se descarga dos veces como máximo)', true, false],
    ['Error al descargar paquete: 404 - Error no Controlado | Respuesta SAT: <x/>', 'el SAT tuvo un error no controlado al entregarlo', false, false],
    ['Error al descargar paquete:  -  | Respuesta SAT: ', 'el SAT no lo entregó (código sin código)', false, false],
    ['No se encontró el paquete ZIP en la respuesta del SAT. Respuesta: <x/>', 'la respuesta del SAT no traía el paquete', false, false],
    ['Paquete vencido: la solicitud tiene más de 72 horas y el SAT ya no lo entrega.', 'la solicitud pasó de 72 horas y el SAT ya no lo tiene', true, false],
    ['Paquete dañado o incompleto: Unrecognized archive format', 'llegó dañado o incompleto y no se pudo abrir', false, true],
    ['Paquete dañado o incompleto: Invalid Base64 character', 'llegó dañado o incompleto y no se pudo abrir', false, true],
    ['Paquete rechazado: bomba.xml pasa de 256 MiB al descomprimirse', 'se rechazó por seguridad: al descomprimirse pasa del tamaño que puede tener un paquete de CFDIs', false, true],
    ['No se pudieron guardar los XMLs en la carpeta de descarga: No space left on device', 'no se pudo guardar en la carpeta de descarga', false, true],
    ['Operation timed out after 120001 milliseconds with 0 bytes received', 'falló la comunicación con el SAT al descargarlo', false, false],
    [
      'Los XMLs del paquete se guardaron en la carpeta de descarga, pero no se pudo anotar cuáles en la base de datos: database is locked',
      'se descargó, pero no se pudo anotar en la base de datos qué XMLs escribió',
      false,
      true,
    ],
  ])('%s', (texto, motivo, definitivo, servido) => {
    // The library's own words stay among the details, never in the sentence.
    expect(motivoPaquete(texto)).toEqual({ motivo, definitivo, servido, detalles: texto });
  });

  // How many of a package's XMLs are gone, as the end names each package set aside for it.
  it.each<[number, number, string]>([
    [100, 100, 'sus XMLs ya no están en la carpeta'],
    [1, 1, 'sus XMLs ya no están en la carpeta'],
    [50, 100, '50 de sus 100 XMLs ya no están en la carpeta'],
    [1, 100, '1 de sus 100 XMLs ya no está en la carpeta'],
  ])('%i of %i XMLs gone', (faltan, total, clausula) => {
    const causa = causaFaltan(faltan, total, '/datos/Enero');
    expect(motivoPaquete(XMLS_NO_ENCONTRADOS + causa)).toMatchObject({ motivo: `se descargó, pero ${clausula}`, definitivo: false });
    expect(motivoPaquete(XMLS_NO_ENCONTRADOS_VENCIDO + causa)).toMatchObject({
      motivo: `se descargó, pero ${clausula} y la solicitud pasó de 72 horas: el SAT ya no lo tiene`,
      definitivo: true,
    });
  });

  it('a package the SAT gave twice and that failed both times is not asked for again', () => {
    const danado = 'Paquete dañado o incompleto: Truncated ZIP file data';
    expect(motivoDePaquete({ motivo: danado, descargas: 1 }).definitivo).toBe(false);
    expect(motivoDePaquete({ motivo: danado })).toMatchObject({ definitivo: false });
    expect(motivoDePaquete({ motivo: danado, descargas: 2 })).toMatchObject({
      motivo: 'llegó dañado o incompleto y no se pudo abrir, y ya se descargó las dos veces que el SAT permite',
      definitivo: true,
    });
  });

  it('tells a refused session and a folder that cannot be written apart from a package fault', () => {
    expect(esSesionRechazada('Sesión rechazada por el SAT (HTTP 401). Respuesta: ')).toBe(true);
    expect(esSesionRechazada('Error al descargar paquete: 300 - Usuario No Válido | Respuesta SAT: <x/>')).toBe(true);
    expect(esSesionRechazada('Error del servicio SAT (CodEstatus=300): Usuario No Válido | Respuesta: <x/>')).toBe(true);
    expect(esSesionRechazada('[300] Error desconocido del servicio SAT. | SAT: Usuario No Válido | Respuesta: <x/>')).toBe(true);
    expect(esSesionRechazada('Error al descargar paquete: 5008 - Máximo | Respuesta SAT: <x/>')).toBe(false);
    expect(esSinEscritura('No se pudieron guardar los XMLs en la carpeta de descarga: No space left on device')).toBe(true);
    expect(esSinEscritura('Paquete dañado o incompleto: x')).toBe(false);
  });

  const PERIODO = periodoSolicitud({ tipo: 'recibidos', fecha_inicio: '2026-01-01T00:00:00', fecha_fin: '2026-01-31T23:59:59' });
  it('names the period a new request must ask for', () => {
    expect(PERIODO).toBe('de CFDIs recibidos del 01/01/2026 al 31/01/2026');
    expect(periodoSolicitud({ tipo: 'emitidos', fecha_inicio: '2024-03-01T00:00:00', fecha_fin: '2024-03-31T23:59:59' })).toBe(
      'de CFDIs emitidos del 01/03/2024 al 31/03/2024',
    );
    expect(periodoSolicitud({ tipo: 'folio', fecha_inicio: 'ffee0011-aa', fecha_fin: 'ffee0011-aa' })).toBe('del UUID ffee0011-aa');
  });

  it('an incomplete end names each failed package and advises only what can help', () => {
    const a = textoIncompleta(
      10,
      [
        { orden: 3, id_paquete: 'P3', motivo: 'Paquete dañado o incompleto: Truncated ZIP file data' },
        { orden: 7, id_paquete: 'P7', motivo: 'Error al descargar paquete: 5008 - Máximo | Respuesta SAT: <x/>' },
      ],
      1234,
      { leidos: 1234, nuevos: 1000 },
      PERIODO,
    );
    expect(a.texto.split('\n')).toEqual([
      'Descarga incompleta: se descargaron 8 de 10 paquetes (1234 XMLs, 1000 nuevos importados).',
      'No se pudo descargar el paquete 3 de 10: llegó dañado o incompleto y no se pudo abrir.',
      'No se pudo descargar el paquete 7 de 10: el SAT ya no permite descargarlo otra vez (cada paquete se descarga dos veces como máximo).',
      'El SAT ya no entregará el paquete 7: para sus CFDIs haz una nueva solicitud de CFDIs recibidos del 01/01/2026 al 31/01/2026. Los CFDIs ya guardados no se duplican.',
      'Usa «Reanudar» para volver a intentar solo el paquete que falló; lo ya descargado se conserva.',
    ]);
    expect(a.detalles).toBe(
      'Paquete 3 de 10 (P3): Paquete dañado o incompleto: Truncated ZIP file data\n\nPaquete 7 de 10 (P7): Error al descargar paquete: 5008 - Máximo | Respuesta SAT: <x/>',
    );
  });

  it('when only packages the SAT will not give again are left, the request is closed and «Reanudar» never advised', () => {
    const a = textoIncompleta(
      10,
      [
        { orden: 2, id_paquete: 'P2', motivo: 'Error al descargar paquete: 5007 - No existe | Respuesta SAT: <x/>' },
        { orden: 5, id_paquete: 'P5', motivo: 'Paquete rechazado: bomba.xml pasa de 256 MiB al descomprimirse', descargas: 2 },
        { orden: 9, id_paquete: 'P9', motivo: 'Paquete vencido: la solicitud tiene más de 72 horas y el SAT ya no lo entrega.' },
      ],
      800,
      null,
      PERIODO,
    );
    expect(a.texto.split('\n')).toEqual([
      'Descarga incompleta: se descargaron 7 de 10 paquetes (800 XMLs).',
      'No se pudo descargar el paquete 2 de 10: el SAT ya no lo tiene (conserva los paquetes 72 horas).',
      'No se pudo descargar el paquete 5 de 10: se rechazó por seguridad: al descomprimirse pasa del tamaño que puede tener un paquete de CFDIs, y ya se descargó las dos veces que el SAT permite.',
      'No se pudo descargar el paquete 9 de 10: la solicitud pasó de 72 horas y el SAT ya no lo tiene.',
      'El SAT ya no entregará los paquetes 2, 5 y 9 y esta solicitud queda cerrada: para sus CFDIs haz una nueva solicitud de CFDIs recibidos del 01/01/2026 al 31/01/2026. Los CFDIs ya guardados no se duplican.',
    ]);
  });

  // Each count says what it counts: the packages' XMLs, and the folder's when it held more.
  it.each<[string, number, Importe | null, boolean, string]>([
    ['complete, the folder holding just the packages', 20, { leidos: 20, nuevos: 18 }, true, '20 XMLs · 18 nuevos importados'],
    [
      'complete, more XMLs in the folder',
      800,
      { leidos: 987, nuevos: 811 },
      true,
      '800 XMLs descargados · 811 nuevos importados de los 987 XMLs de la carpeta',
    ],
    ['incomplete, nothing imported', 800, null, false, '(800 XMLs)'],
    ['incomplete', 800, { leidos: 800, nuevos: 800 }, false, '(800 XMLs, 800 nuevos importados)'],
    [
      'incomplete, more XMLs in the folder',
      800,
      { leidos: 987, nuevos: 811 },
      false,
      '(800 XMLs descargados; 811 nuevos importados de los 987 XMLs de la carpeta)',
    ],
    // A count of one takes its noun in the singular.
    ['complete, one XML', 1, { leidos: 1, nuevos: 1 }, true, '1 XML · 1 nuevo importado'],
    ['complete, one XML and nothing imported', 1, null, true, '1 XML · 0 nuevos importados'],
    ['complete, one of the folder', 1, { leidos: 3, nuevos: 1 }, true, '1 XML descargado · 1 nuevo importado de los 3 XMLs de la carpeta'],
    ['incomplete, the folder holding one', 0, { leidos: 1, nuevos: 1 }, false, '(0 XMLs descargados; 1 nuevo importado del XML de la carpeta)'],
    ['incomplete, one', 1, { leidos: 1, nuevos: 0 }, false, '(1 XML, 0 nuevos importados)'],
  ])('counts: %s', (_n, xmls, importe, completa, texto) => expect(conteoFinal(xmls, importe, completa)).toBe(texto));
});
