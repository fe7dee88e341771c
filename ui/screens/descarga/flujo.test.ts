// The download workflow as one table of scenarios: a scripted fake core (answers queued per
// command, the last one repeated), a fake clock in milliseconds that the waits advance, and the
// screen's setters recorded. Each row checks the calls made and what the screen ends up showing.
import { describe, expect, it } from 'vitest';
import type {
  ComprobacionPaquetes,
  PaqueteGuardado,
  SolicitudGuardada,
  TokenResult,
  VerificacionResult,
} from '../../lib/types';
import { fechaCreada } from './derivados';
import {
  AVISO_CANCELADA,
  construirParams,
  TEXTO_SESION_RECHAZADA,
  diasEntre,
  iniciar,
  preguntaRango,
  reanudar,
  rutaDe,
  solicitudesEnCurso,
  transcurrido,
  type Comandos,
  type Formulario,
  type Omitidos,
  type Paso,
  type Progreso,
} from './flujo';
import { TEXTO_5005_AJENA, texto5005Propia } from './respuestasSat';

type Llamada = [string, ...unknown[]];
// An answer: a value, a rejection, or a function of the call's arguments and the clock.
// `tarde` answers a little later, on a timer, and logs when it does.
type Respuesta = unknown | { rechazo: unknown } | { dura: number; valor: unknown } | { tarde: unknown };

const RFC = 'EKU9003173C9';
const CARPETA = '/datos/cfdis/EKU9003173C9/2024/Marzo';
const EF = { cerPath: '/f/a.cer', keyPath: '/f/a.key', password: 'secreto' };

const ver = (estado: string, paquetes: string[] = [], extra: Partial<VerificacionResult> = {}): VerificacionResult => ({
  estado,
  mensaje: `msg ${estado}`,
  numero_cfdis: 0,
  total_paquetes: paquetes.length,
  paquetes,
  sat_raw: `<raw ${estado}/>`,
  ...extra,
});
const tok = (n: number): TokenResult => ({ token: `T${n}`, expira: 'x' });
const paq = (id_paquete: string, estado: PaqueteGuardado['estado'] = 'Pendiente', xmls = 0, motivo = ''): PaqueteGuardado => ({
  id_paquete,
  orden: Number(id_paquete.slice(1)),
  estado,
  xmls,
  motivo,
});
const RECHAZO_401 = 'Sesión rechazada por el SAT (HTTP 401). Respuesta: ';
const RECHAZO_300_PAQUETE = 'Error al descargar paquete: 300 - Usuario No Válido | Respuesta SAT: <x CodEstatus="300"/>';
const RECHAZO_300_VERIFICA = 'Error del servicio SAT (CodEstatus=300): Usuario No Válido | Respuesta: <x CodEstatus="300"/>';
const rechazo = (v: unknown) => ({ rechazo: v });
const VENCIDO = 'Paquete vencido: la solicitud tiene más de 72 horas y el SAT ya no lo entrega.';
// Stored more than 72 hours before the fake clock's start (1970-01-01 00:16:40 UTC).
const VENCIDA = '1969-12-28 00:00:00';
const LO_ESCRITO = Symbol('the CFDIs of the XMLs the packages wrote');
const LO_ANOTADO = Symbol('what the core finds of the files each package wrote');
// Every CFDI sent is new but those of another request in the folder (stored before); one batch.
const LO_NUEVO = Symbol('the CFDIs sent that were not stored');
const NINGUNO = 'XMLs no encontrados: Ninguno de sus 100 XMLs está en la carpeta /datos/old.';
const NINGUNO_VENCIDO = 'XMLs no encontrados, solicitud vencida: Ninguno de sus 100 XMLs está en la carpeta /datos/old.';
// Six packages of 100 XMLs, the first four in the folder; the last two `resto`: still to come,
// lost with the request past 72 hours ('Fallido'), or in the folder too.
function seis(resto: 'Pendiente' | 'Fallido' | 'Descargado'): PaqueteGuardado[] {
  const cuatro = [1, 2, 3, 4].map((k) => ({ ...paq(`P${k}`, 'Descargado', 100), descargas: 1 }));
  const dos = [5, 6].map((k) =>
    resto === 'Fallido' ? paq(`P${k}`, 'Fallido', 0, VENCIDO) : resto === 'Descargado' ? { ...paq(`P${k}`, 'Descargado', 100), descargas: 1 } : paq(`P${k}`),
  );
  return [...cuatro, ...dos];
}

const FORM: Formulario = {
  fechaInicio: '2024-03-01',
  fechaFin: '2024-03-31',
  direccion: 'recibidas',
  tipoComprobante: '',
  uuid: '',
  rfcEmisor: '',
  receptores: '',
};

const SOL: SolicitudGuardada = {
  id: 'REQ-OLD',
  tipo: 'recibidos',
  fecha_inicio: '2024-01-01T00:00:00',
  fecha_fin: '2024-01-31T23:59:59',
  estado: 'EnProceso',
  total_paquetes: 0,
  paquetes_descargados: 0,
  xmls_procesados: 0,
  destino_dir: '/datos/old',
  created_at: '2024-01-02 03:04:05',
};
// A request of the form's period that the SAT accepted and named packages for.
const MARZO: SolicitudGuardada = {
  ...SOL,
  tipo: 'recibidos',
  fecha_inicio: '2024-03-01T00:00:00',
  fecha_fin: '2024-03-31T23:59:59',
  total_paquetes: 2,
};

interface Escenario {
  nombre: string;
  form?: Partial<Formulario>;
  reanudar?: Partial<SolicitudGuardada>;
  respuestas: Record<string, Respuesta[]>;
  confirmar?: boolean;
  // Called before each wait with the clock and the number of the wait (1, 2, ...).
  alEsperar?: (t: number, n: number) => 'cancelar' | void;
  // Called at each command call with its name.
  alLlamar?: (nombre: string) => 'cancelar' | void;
  // The folder as the core finds it: what it is, the files gone of each package, and XMLs of
  // other requests in it.
  carpeta?: { estado?: ComprobacionPaquetes['carpeta']; faltan?: Record<string, number>; otros?: number };
  comprobar: (r: Resultado) => void;
}

interface Resultado {
  llamadas: Llamada[];
  nombres: string[];
  registros: unknown[][];
  // Each record as "estado descargados/total xmls", then " código=…" and the packages sent.
  filas: string[];
  omitidos: Omitidos | null;
  ofrecida: SolicitudGuardada | null;
  paso: Paso;
  error: string;
  aviso: string;
  diag: string;
  carpeta: string;
  progreso: Progreso;
  mensajes: string[];
  tokensGuardados: string[];
  tokenAlFinal: string | null;
  preguntas: string[];
  esperas: number;
  devuelto: unknown;
  ahora: number;
}

const BASE: Record<string, Respuesta[]> = {
  obtener_token_sat: [tok(1), tok(2), tok(3), tok(4)],
  obtener_ruta_cfdis: [CARPETA],
  solicitar_descarga: [{ id_solicitud: 'REQ-1', mensaje: '[5000] Solicitud recibida con éxito' }],
  guardar_solicitud: [null],
  verificar_solicitud: [ver('Terminada', ['P1', 'P2'])],
  actualizar_solicitud: [null],
  descargar_paquete: [{ xmls_count: 1000 }, { xmls_count: 234 }],
  // One CFDI for each XML the run's packages wrote (the folder holds what they wrote).
  comprobar_paquetes: [LO_ANOTADO],
  parsear_directorio: [LO_ESCRITO],
  guardar_cfdis: [12],
  obtener_historial_solicitudes: [[]],
};

function fila(a: unknown[]): string {
  const [, , estado, total, bajados, xmls, codigo, paquetes] = a as [
    string,
    string,
    string,
    number,
    number,
    number,
    string | undefined,
    PaqueteGuardado[] | undefined,
  ];
  let t = `${estado} ${bajados}/${total} ${xmls}`;
  if (codigo !== undefined) t += ` código=${codigo}`;
  if (paquetes)
    t += ' ' + paquetes.map((p) => `${p.id_paquete}:${p.estado}${p.xmls ? `:${p.xmls}` : ''}${p.motivo ? `(${p.motivo})` : ''}`).join(',');
  return t;
}

async function correr(e: Escenario): Promise<Resultado> {
  let ahora = 1_000_000;
  let cancelado = false;
  let esperas = 0;
  const colas: Record<string, Respuesta[]> = { ...BASE, ...e.respuestas };
  const usadas: Record<string, number> = {};
  const llamadas: Llamada[] = [];
  // A resumed request's folder holds what its earlier runs wrote, and the core the names of it.
  const enCarpeta = (e.reanudar?.paquetes ?? []).filter((p) => p.estado === 'Descargado' || p.estado === 'Guardado');
  let escritos = enCarpeta.reduce((a, p) => a + p.xmls, 0);
  const anotados = new Map(enCarpeta.map((p) => [p.id_paquete, p.xmls]));
  const faltan = (id: string) => Math.min(anotados.get(id) ?? 0, e.carpeta?.faltan?.[id] ?? 0);
  const r = {
    paso: 'solicitud' as Paso,
    error: 'previo',
    aviso: 'aviso previo',
    diag: 'diag previo',
    carpeta: '/anterior',
    progreso: { total: 9, descargados: 9, xmls: 9, mensaje: 'previo' } as Progreso,
    mensajes: [] as string[],
    tokensGuardados: [] as string[],
    tokenAlFinal: null as string | null,
    preguntas: [] as string[],
    omitidos: null as Omitidos | null,
    ofrecida: null as SolicitudGuardada | null,
  };
  const cmd = new Proxy({} as Comandos, {
    get:
      (_t, nombre: string) =>
      (...args: unknown[]) => {
        // As the bridge sends them: a copy taken at the call.
        llamadas.push([nombre, ...(structuredClone(args) as unknown[])]);
        if (e.alLlamar?.(nombre) === 'cancelar') cancelado = true;
        const cola = colas[nombre];
        if (!cola) throw new Error(`unexpected command ${nombre}`);
        const i = usadas[nombre] ?? 0;
        usadas[nombre] = i + 1;
        const a = cola[Math.min(i, cola.length - 1)] as Respuesta;
        if (a === LO_NUEVO) return Promise.resolve((args[0] as unknown[]).length - (e.carpeta?.otros ?? 0));
        if (a === LO_ESCRITO) {
          const hay = escritos - [...anotados.keys()].reduce((t, id) => t + faltan(id), 0) + (e.carpeta?.otros ?? 0);
          return Promise.resolve(Array.from({ length: hay }, (_, k) => `c${k + 1}`));
        }
        if (a === LO_ANOTADO) {
          const estado = e.carpeta?.estado ?? 'ok';
          const ids = args[1] as string[];
          return Promise.resolve({
            carpeta: estado,
            paquetes: ids.map((id) => {
              const archivos = anotados.get(id) ?? 0;
              return { id_paquete: id, archivos, faltan: estado === 'no_existe' ? archivos : estado === 'ok' ? faltan(id) : 0 };
            }),
          });
        }
        if (nombre === 'descargar_paquete' && a && typeof a === 'object' && 'xmls_count' in a) {
          escritos += (a as { xmls_count: number }).xmls_count;
          anotados.set(args[1] as string, (a as { xmls_count: number }).xmls_count);
        }
        if (a && typeof a === 'object' && 'rechazo' in a) return Promise.reject((a as { rechazo: unknown }).rechazo);
        if (a && typeof a === 'object' && 'tarde' in a)
          return new Promise((res) =>
            setTimeout(() => {
              llamadas.push([`<resuelta ${nombre}>`]);
              res((a as { tarde: unknown }).tarde);
            }, 5),
          );
        if (a && typeof a === 'object' && 'dura' in a) {
          const d = a as { dura: number; valor: unknown };
          ahora += d.dura;
          return Promise.resolve(d.valor);
        }
        return Promise.resolve(a);
      },
  });
  const env = {
    cmd,
    ahora: () => ahora,
    esperar: async (ms: number) => {
      ahora += ms;
    },
    confirmar: async (m: string) => {
      r.preguntas.push(m);
      return e.confirmar ?? true;
    },
    setToken: (t: TokenResult) => {
      r.tokensGuardados.push(t.token);
      r.tokenAlFinal = t.token;
    },
    soltarToken: (t: TokenResult) => {
      if (r.tokenAlFinal === t.token) r.tokenAlFinal = null;
    },
  };
  const vista = {
    paso: (p: Paso) => (r.paso = p),
    progreso: (p: Partial<Progreso>) => {
      r.progreso = { ...r.progreso, ...p };
      if (p.mensaje !== undefined) r.mensajes.push(p.mensaje);
    },
    error: (t: string) => (r.error = t),
    aviso: (t: string) => (r.aviso = t),
    diagnostico: (t: string) => (r.diag = t),
    carpeta: (f: string) => (r.carpeta = f),
    cancelacion: (on: boolean) => (cancelado = on),
    olvidarPendiente: () => r.mensajes.push('<olvidar pendiente>'),
    ofrecerPendiente: (s: SolicitudGuardada) => (r.ofrecida = s),
    omitidos: (o: Omitidos) => (r.omitidos = o),
  };
  const corrida = {
    efirma: EF,
    rfc: RFC,
    vista,
    cancelado: () => cancelado,
  };
  const esperarOriginal = env.esperar;
  env.esperar = async (ms: number) => {
    esperas++;
    if (e.alEsperar?.(ahora, esperas) === 'cancelar') cancelado = true;
    return esperarOriginal(ms);
  };
  const devuelto = e.reanudar
    ? await reanudar(env, corrida, { ...SOL, ...e.reanudar })
    : await iniciar(env, corrida, { ...FORM, ...e.form });
  return {
    ...r,
    llamadas,
    nombres: llamadas.map((l) => l[0]),
    registros: llamadas.filter((l) => l[0] === 'actualizar_solicitud').map((l) => l.slice(1)),
    filas: llamadas.filter((l) => l[0] === 'actualizar_solicitud').map(fila),
    esperas,
    devuelto,
    ahora,
  };
}

const args = (r: Resultado, nombre: string) => r.llamadas.filter((l) => l[0] === nombre).map((l) => l.slice(1));
const repetir = <T,>(n: number, v: T): T[] => Array.from({ length: n }, () => v);

const ESCENARIOS: Escenario[] = [
  {
    nombre: 'UUID request: folder uuid/first eight characters as typed, row "folio" with the UUID as both dates',
    form: { uuid: '  AbCd1234-0000-4000-8000-000000000001 ', fechaInicio: '', fechaFin: '2020-01-01' },
    respuestas: { verificar_solicitud: [ver('Terminada', ['P1'])], descargar_paquete: [{ xmls_count: 1 }], guardar_cfdis: [1] },
    comprobar: (r) => {
      const U = 'AbCd1234-0000-4000-8000-000000000001';
      expect(r.preguntas).toEqual([]);
      expect(args(r, 'obtener_ruta_cfdis')).toEqual([[RFC, 'uuid', 'AbCd1234']]);
      expect(args(r, 'solicitar_descarga')).toEqual([
        [
          'T1',
          EF.cerPath,
          EF.keyPath,
          EF.password,
          { rfc: RFC, es_emitidos: false, tipo_solicitud: 'CFDI', rfc_receptores: [], estado_comprobante: 'Vigente', folio_uuid: U },
        ],
      ]);
      expect(args(r, 'guardar_solicitud')).toEqual([['REQ-1', RFC, 'folio', U, U, CARPETA]]);
      expect(r.paso).toBe('listo');
      expect(r.progreso).toEqual({ total: 1, descargados: 1, xmls: 1, mensaje: 'Descarga completa: 1 XML · 1 nuevo importado' });
      expect(r.error).toBe('');
      expect(r.diag).toBe('');
      expect(r.carpeta).toBe(CARPETA);
    },
  },
  {
    nombre: 'date range with two packages: the whole road, records and final line in plain digits',
    form: { receptores: ',\n,', direccion: 'emitidas', tipoComprobante: 'I' },
    respuestas: {
      verificar_solicitud: [ver('Aceptada'), ver('EnProceso', [], { numero_cfdis: 1234 }), ver('Terminada', ['P1', 'P2'])],
    },
    comprobar: (r) => {
      expect(r.nombres).toEqual([
        'obtener_token_sat',
        'obtener_ruta_cfdis',
        'solicitar_descarga',
        'guardar_solicitud',
        'verificar_solicitud',
        'actualizar_solicitud',
        'verificar_solicitud',
        'actualizar_solicitud',
        'verificar_solicitud',
        'actualizar_solicitud',
        'actualizar_solicitud',
        'descargar_paquete',
        'actualizar_solicitud',
        'descargar_paquete',
        'actualizar_solicitud',
        'comprobar_paquetes',
        'parsear_directorio',
        'guardar_cfdis',
        'actualizar_solicitud',
      ]);
      expect(args(r, 'obtener_ruta_cfdis')).toEqual([[RFC, '2024', 'Marzo']]);
      expect(args(r, 'solicitar_descarga')[0][4]).toEqual({
        rfc: RFC,
        es_emitidos: true,
        tipo_solicitud: 'CFDI',
        rfc_receptores: [],
        estado_comprobante: 'Vigente',
        fecha_inicio: '2024-03-01T00:00:00',
        fecha_fin: '2024-03-31T23:59:59',
        tipo_comprobante: 'I',
      });
      expect(args(r, 'guardar_solicitud')).toEqual([
        ['REQ-1', RFC, 'emitidos', '2024-03-01T00:00:00', '2024-03-31T23:59:59', CARPETA],
      ]);
      expect(args(r, 'descargar_paquete')).toEqual([
        ['T1', 'P1', EF.cerPath, EF.keyPath, EF.password, RFC, CARPETA],
        ['T1', 'P2', EF.cerPath, EF.keyPath, EF.password, RFC, CARPETA],
      ]);
      expect(args(r, 'comprobar_paquetes')).toEqual([[CARPETA, ['P1', 'P2']]]);
      expect(args(r, 'parsear_directorio')).toEqual([[CARPETA]]);
      expect(args(r, 'guardar_cfdis').map((a) => (a[0] as string[]).length)).toEqual([1234]);
      expect(r.filas).toEqual([
        'Aceptada 0/0 0',
        'EnProceso 0/0 0',
        'Terminada 0/2 0',
        'Descargando 0/2 0 P1:Pendiente,P2:Pendiente',
        'Descargando 1/2 1000 P1:Descargado:1000',
        'Descargando 2/2 1234 P2:Descargado:234',
        'Terminada 2/2 1234 P1:Guardado:1000,P2:Guardado:234',
      ]);
      expect(r.paso).toBe('listo');
      expect(r.progreso).toEqual({
        total: 2,
        descargados: 2,
        xmls: 1234,
        mensaje: 'Descarga completa: 1234 XMLs · 12 nuevos importados',
      });
      // 60 waits before each of the three verifications, the count grouped as es-MX writes it.
      expect(r.esperas).toBe(180);
      expect(r.mensajes).toContain('Obteniendo token del SAT...');
      expect(r.mensajes).toContain('Enviando solicitud al SAT...');
      expect(r.mensajes).toContain('Esperando respuesta del SAT... próxima consulta en 60s · 0s transcurrido');
      expect(r.mensajes).toContain('Esperando respuesta del SAT... próxima consulta en 1s · 59s transcurrido');
      expect(r.mensajes).toContain('Esperando respuesta del SAT... próxima consulta en 60s · 2m transcurrido · 1,234 CFDIs');
      expect(r.mensajes).toContain('Descargando paquete 2 de 2...');
      expect(r.tokensGuardados).toEqual(['T1']);
      expect(r.tokenAlFinal).toBeNull();
    },
  },
  ...(
    [
      ['Rechazada', 'Error: Solicitud rechazada por el SAT: msg Rechazada'],
      // The run's own "Error: " never doubles the SAT text's.
      ['Error', 'Error del SAT: msg Error'],
    ] as const
  ).map(
    ([estado, texto]): Escenario => ({
      nombre: `SAT answers "${estado}": row recorded as Error (awaited), diagnostic set, run stopped`,
      respuestas: { verificar_solicitud: [ver('EnProceso'), ver(estado)] },
      comprobar: (r) => {
        expect(r.filas).toEqual(['EnProceso 0/0 0', `${estado} 0/0 0`, 'Error 0/0 0 código=']);
        expect(r.nombres.at(-1)).toBe('actualizar_solicitud');
        expect(r.error).toBe(texto);
        expect(r.diag).toBe(`<raw ${estado}/>`);
        expect(r.paso).toBe('solicitud');
      },
    }),
  ),
  ...(['Terminada', 'Rechazada'] as const).map(
    (estado): Escenario => ({
      nombre: `the background record of a "${estado}" answer reaches the core before the next record`,
      respuestas: {
        verificar_solicitud: [ver(estado, ['P1'])],
        actualizar_solicitud: [{ tarde: null }, null],
      },
      comprobar: (r) => {
        const i = r.nombres.indexOf('<resuelta actualizar_solicitud>');
        expect(r.nombres.slice(i - 2, i + 2)).toEqual([
          'verificar_solicitud',
          'actualizar_solicitud',
          '<resuelta actualizar_solicitud>',
          'actualizar_solicitud',
        ]);
        expect(r.filas.slice(0, 2)).toEqual([
          `${estado} 0/1 0`,
          estado === 'Terminada' ? 'Descargando 0/1 0 P1:Pendiente' : 'Error 0/0 0 código=',
        ]);
      },
    }),
  ),
  {
    nombre: 'five failures, an answer, then six failures: the stop names the last failure',
    respuestas: {
      verificar_solicitud: [
        ...repetir(5, rechazo('caído')),
        ver('EnProceso'),
        ...repetir(5, rechazo('caído')),
        rechazo('Error de red al conectar con el SAT: timeout'),
      ],
    },
    comprobar: (r) => {
      expect(args(r, 'verificar_solicitud')).toHaveLength(12);
      expect(r.error).toBe('Error: El servicio del SAT no responde tras 5 reintentos: Error de red al conectar con el SAT: timeout');
      expect(r.esperas).toBe(12 * 60);
      expect(r.paso).toBe('solicitud');
    },
  },
  {
    nombre: 'empty answers and failed calls count together; the sixth being empty gives the empty-answer text',
    respuestas: { verificar_solicitud: [rechazo('x'), null, rechazo('y'), null, rechazo('z'), null] },
    comprobar: (r) => {
      expect(args(r, 'verificar_solicitud')).toHaveLength(6);
      expect(r.error).toBe('Error: El SAT devolvió respuesta vacía tras 5 reintentos.');
      expect(r.registros).toEqual([]);
    },
  },
  {
    nombre: '60 answers still "EnProceso": the waiting-time text with the elapsed time',
    respuestas: { verificar_solicitud: [ver('EnProceso')] },
    comprobar: (r) => {
      expect(args(r, 'verificar_solicitud')).toHaveLength(60);
      expect(r.error).toBe(
        'Error: Tiempo de espera agotado (60m). El SAT sigue en proceso — puedes reanudar más tarde usando el ID guardado.',
      );
      expect(args(r, 'descargar_paquete')).toEqual([]);
    },
  },
  {
    nombre: '"Terminada" on the 60th answer is downloaded',
    respuestas: { verificar_solicitud: [...repetir(59, ver('EnProceso')), ver('Terminada', ['P1', 'P2'])] },
    comprobar: (r) => {
      expect(args(r, 'verificar_solicitud')).toHaveLength(60);
      expect(args(r, 'descargar_paquete')).toHaveLength(2);
      expect(r.paso).toBe('listo');
    },
  },
  ...(
    [
      ['"Terminada" without packages', ver('Terminada', []), 'Terminada'],
      ['state 5 with code 5004 (the peer\'s no-package answer)', ver('Rechazada', [], { codigo_estado_solicitud: '5004' }), 'Rechazada'],
    ] as const
  ).map(
    ([nombre, v, estado]): Escenario => ({
      nombre: `${nombre}: finished with no CFDIs, stored "Terminada" 0/0/0, nothing downloaded or imported`,
      respuestas: { verificar_solicitud: [v] },
      comprobar: (r) => {
        expect(r.nombres).not.toContain('descargar_paquete');
        expect(r.nombres).not.toContain('parsear_directorio');
        expect(r.registros).toEqual([
          ['REQ-1', estado, 0, 0, 0],
          ['REQ-1', 'Terminada', 0, 0, 0],
        ]);
        expect(r.paso).toBe('listo');
        expect(r.error).toBe('');
        expect(r.progreso).toEqual({ total: 0, descargados: 0, xmls: 0, mensaje: 'El SAT no encontró CFDIs con esos parámetros.' });
      },
    }),
  ),
  {
    nombre: 'a rejection with a documented code: its own explanation and the SAT\'s message, said once',
    respuestas: {
      verificar_solicitud: [
        ver('Rechazada', [], {
          mensaje: 'Solicitud rechazada por el SAT. Causas más comunes: …',
          codigo_estado_solicitud: '5002',
          mensaje_sat: 'Se agotó las solicitudes de por vida',
        }),
      ],
    },
    comprobar: (r) => {
      // The answer's Mensaje speaks of the call, not of the request: only the code is told.
      expect(r.error).toBe(
        'Error: Solicitud rechazada por el SAT: Se agotaron las solicitudes de por vida con estos mismos parámetros: el SAT no permite repetirla. Cambia el rango de fechas o los filtros. Código del SAT: 5002.',
      );
      // Kept with the row, so that "Reintentar" offers what can succeed.
      expect(r.filas.at(-1)).toBe('Error 0/0 0 código=5002');
    },
  },
  {
    nombre: 'the list is stored in batches of at most 2,000 with "Guardando X de Y" and the answers added up',
    respuestas: {
      parsear_directorio: [Array.from({ length: 4500 }, (_, i) => ({ uuid: `U${i}` }))],
      guardar_cfdis: [2000, 1999, 500],
    },
    comprobar: (r) => {
      expect(args(r, 'guardar_cfdis').map((a) => (a[0] as unknown[]).length)).toEqual([2000, 2000, 500]);
      expect(r.mensajes).toContain('Guardando 2,000 de 4,500 CFDIs en la base de datos...');
      // The folder held more than the packages wrote (another run's XMLs): each count says what
      // it counts, and none exceeds what it is counted from.
      expect(r.progreso.mensaje).toBe('Descarga completa: 1234 XMLs descargados · 4499 nuevos importados de los 4500 XMLs de la carpeta');
      expect(r.filas.at(-1)).toBe('Terminada 2/2 1234 P1:Guardado:1000,P2:Guardado:234');
    },
  },
  ...(
    [
      ['listing the folder', { parsear_directorio: [rechazo('Permission denied')] }, 'Permission denied'],
      ['a batch refused', { guardar_cfdis: [rechazo('Payload too large')] }, 'Payload too large'],
    ] as [string, Record<string, Respuesta[]>, string][]
  ).map(
    ([nombre, respuestas, causa]): Escenario => ({
      nombre: `storing fails (${nombre}): the folder named, the request left to resume, never a finished run`,
      respuestas,
      comprobar: (r) => {
        expect(r.paso).toBe('solicitud');
        expect(r.error).toBe(
          `Los 1234 XMLs se descargaron en ${CARPETA}, pero no se pudieron guardar en la base de datos. Usa «Importar XMLs descargados» para importarlos sin descargarlos de nuevo, o impórtalos desde Facturas → "Importar XMLs" eligiendo esa carpeta.`,
        );
        expect(r.diag).toBe(causa);
        // Both packages stay recorded as in the folder, not stored: a resume imports them.
        expect(r.filas.slice(-2)).toEqual(['Descargando 2/2 1234 P2:Descargado:234', 'Incompleta 2/2 1234']);
      },
    }),
  ),
  {
    nombre: 'a package that fails is set aside: the others are downloaded and stored, the request ends incomplete',
    respuestas: {
      verificar_solicitud: [ver('Terminada', ['P1', 'P2', 'P3'])],
      descargar_paquete: [
        { xmls_count: 7 },
        rechazo('Error al descargar paquete: 5007 - No existe el paquete solicitado | Respuesta SAT: <s:Envelope/>'),
        { xmls_count: 5 },
      ],
    },
    comprobar: (r) => {
      expect(args(r, 'descargar_paquete').map((a) => a[1])).toEqual(['P1', 'P2', 'P3']);
      expect(args(r, 'parsear_directorio')).toEqual([[CARPETA]]);
      expect(r.filas.slice(2)).toEqual([
        'Descargando 1/3 7 P1:Descargado:7',
        'Descargando 1/3 7 P2:Fallido(Error al descargar paquete: 5007 - No existe el paquete solicitado | Respuesta SAT: <s:Envelope/>)',
        'Descargando 2/3 12 P3:Descargado:5',
        // Nothing a retry could bring: the request ends, with what it stored.
        'Parcial 2/3 12 P1:Guardado:7,P3:Guardado:5',
      ]);
      expect(r.error).toBe(
        'Descarga incompleta: se descargaron 2 de 3 paquetes (12 XMLs, 12 nuevos importados).\n' +
          'No se pudo descargar el paquete 2 de 3: el SAT ya no lo tiene (conserva los paquetes 72 horas).\n' +
          'El SAT ya no entregará el paquete 2 y esta solicitud queda cerrada: para sus CFDIs haz una nueva solicitud de CFDIs recibidos del 01/03/2024 al 31/03/2024. Los CFDIs ya guardados no se duplican.',
      );
      expect(r.diag).toBe(
        'Paquete 2 de 3 (P2): Error al descargar paquete: 5007 - No existe el paquete solicitado | Respuesta SAT: <s:Envelope/>',
      );
      expect(r.progreso).toMatchObject({ total: 3, descargados: 2, xmls: 12 });
      expect(r.paso).toBe('solicitud');
    },
  },
  {
    nombre: 'every package failing for reasons a retry may mend: nothing to import, each named, "Reanudar" advised',
    respuestas: {
      descargar_paquete: [
        rechazo('No se encontró el paquete ZIP en la respuesta del SAT. Respuesta: x'),
        rechazo('Paquete dañado o incompleto: Truncated ZIP file data'),
      ],
    },
    comprobar: (r) => {
      expect(r.nombres).not.toContain('parsear_directorio');
      expect(r.filas.at(-1)).toBe('Incompleta 0/2 0');
      expect(r.error).toBe(
        'Descarga incompleta: se descargaron 0 de 2 paquetes (0 XMLs).\n' +
          'No se pudo descargar el paquete 1 de 2: la respuesta del SAT no traía el paquete.\n' +
          'No se pudo descargar el paquete 2 de 2: llegó dañado o incompleto y no se pudo abrir.\n' +
          'Usa «Reanudar» para volver a intentar solo los 2 paquetes que fallaron; lo ya descargado se conserva.',
      );
      expect(r.diag).toBe(
        'Paquete 1 de 2 (P1): No se encontró el paquete ZIP en la respuesta del SAT. Respuesta: x\n\n' +
          'Paquete 2 de 2 (P2): Paquete dañado o incompleto: Truncated ZIP file data',
      );
    },
  },
  {
    nombre: 'a folder that cannot be written stops at once: the packages after it are not fetched',
    respuestas: {
      verificar_solicitud: [ver('Terminada', ['P1', 'P2', 'P3'])],
      descargar_paquete: [
        { xmls_count: 7 },
        rechazo('No se pudieron guardar los XMLs en la carpeta de descarga: No space left on device'),
      ],
    },
    comprobar: (r) => {
      expect(args(r, 'descargar_paquete')).toHaveLength(2);
      expect(r.nombres).not.toContain('parsear_directorio');
      // The SAT gave the package: one of its two downloads is spent, and counted.
      expect(r.filas.at(-1)).toBe(
        'Descargando 1/3 7 P2:Fallido(No se pudieron guardar los XMLs en la carpeta de descarga: No space left on device)',
      );
      expect((r.registros.at(-1)?.[6] as PaqueteGuardado[])[0].descargas).toBe(1);
      expect(r.error).toBe(
        `No se pudieron guardar en ${CARPETA} los XMLs del paquete 2 de 3. Revisa que el disco tenga espacio y que la carpeta se pueda escribir, y usa «Reanudar»: lo ya descargado se conserva.`,
      );
      expect(r.diag).toBe('No se pudieron guardar los XMLs en la carpeta de descarga: No space left on device');
      expect(r.paso).toBe('solicitud');
    },
  },
  {
    nombre: 'the entries packages left out are gathered, named by package, and counted on the final line',
    respuestas: {
      descargar_paquete: [
        { xmls_count: 6, omitidos: 1, archivos_omitidos: [['leeme.txt', 'no es un archivo .xml']] },
        { xmls_count: 2, omitidos: 2, archivos_omitidos: [['x.xml', 'El XML no contiene un UUID válido (¿es un CFDI?)'], ['y.xml', 'r']] },
      ],
    },
    comprobar: (r) => {
      expect(r.omitidos).toEqual({
        total: 3,
        archivos: [
          ['Paquete 1 · leeme.txt', 'no es un archivo .xml'],
          ['Paquete 2 · x.xml', 'El XML no contiene un UUID válido (¿es un CFDI?)'],
          ['Paquete 2 · y.xml', 'r'],
        ],
      });
      expect(r.progreso.mensaje).toBe('Descarga completa: 8 XMLs · 12 nuevos importados · 3 archivos omitidos');
    },
  },
  {
    nombre: 'cancel during the countdown stops within one second; nothing more is called',
    respuestas: {},
    alEsperar: (_t, n) => (n === 30 ? 'cancelar' : undefined),
    comprobar: (r) => {
      expect(r.esperas).toBe(30);
      expect(r.error).toBe('');
      expect(r.aviso).toBe(AVISO_CANCELADA);
      expect(r.nombres).toEqual(['obtener_token_sat', 'obtener_ruta_cfdis', 'solicitar_descarga', 'guardar_solicitud']);
      expect(r.paso).toBe('solicitud');
    },
  },
  {
    nombre: 'cancel during the verification that answers "Terminada" has no effect on the downloads and the import',
    respuestas: { verificar_solicitud: [ver('Terminada', ['P1', 'P2'])] },
    alLlamar: (nombre) => (nombre === 'verificar_solicitud' ? 'cancelar' : undefined),
    comprobar: (r) => {
      expect(r.paso).toBe('listo');
      expect(r.error).toBe('');
      expect(args(r, 'descargar_paquete')).toHaveLength(2);
    },
  },
  {
    nombre: 'cancel during a verification that answers "EnProceso" stops before the next wait',
    respuestas: { verificar_solicitud: [ver('EnProceso')] },
    alLlamar: (nombre) => (nombre === 'verificar_solicitud' ? 'cancelar' : undefined),
    comprobar: (r) => {
      expect(r.esperas).toBe(60);
      expect(r.registros).toEqual([['REQ-1', 'EnProceso', 0, 0, 0]]);
      expect(r.error).toBe('');
      expect(r.aviso).toBe(AVISO_CANCELADA);
    },
  },
  {
    nombre: 'a token exactly 240,000 ms old is reused; one a millisecond older is renewed and handed to the store',
    respuestas: {
      // The request is accepted at t0; three verifications answer 60 s apart (one after a call
      // of 60,000 ms), the third at 240,000 ms exactly, then the first package 1 ms later.
      verificar_solicitud: [ver('EnProceso'), { dura: 60_000, valor: ver('EnProceso') }, ver('Terminada', ['P1', 'P2'])],
      descargar_paquete: [{ dura: 1, valor: { xmls_count: 1 } }, { xmls_count: 1 }],
    },
    comprobar: (r) => {
      expect(args(r, 'verificar_solicitud').map((a) => a[0])).toEqual(['T1', 'T1', 'T1']);
      expect(args(r, 'descargar_paquete').map((a) => a[0])).toEqual(['T1', 'T2']);
      expect(r.mensajes).toContain('Renovando token SAT...');
      expect(r.tokensGuardados).toEqual(['T1', 'T2']);
      expect(r.tokenAlFinal).toBeNull();
    },
  },
  {
    nombre: 'range of 32 days asks; "no" sends nothing and changes nothing',
    form: { fechaInicio: '2024-03-01', fechaFin: '2024-04-02' },
    confirmar: false,
    respuestas: {},
    comprobar: (r) => {
      expect(r.preguntas).toEqual([preguntaRango(32)]);
      expect(r.llamadas).toEqual([]);
      expect(r.devuelto).toBe(false);
      expect([r.paso, r.error, r.diag, r.carpeta, r.progreso.mensaje]).toEqual([
        'solicitud',
        'previo',
        'diag previo',
        '/anterior',
        'previo',
      ]);
    },
  },
  ...(
    [
      ['2024-03-01', '2024-03-31'],
      ['2024-03-01', '2024-04-01'],
    ] as const
  ).map(
    ([a, b]): Escenario => ({
      nombre: `range ${a} to ${b} (${diasEntre(a, b)} days) starts without a question`,
      form: { fechaInicio: a, fechaFin: b },
      respuestas: {},
      comprobar: (r) => {
        expect(r.preguntas).toEqual([]);
        expect(r.paso).toBe('listo');
      },
    }),
  ),
  {
    nombre: 'a request answered 5004 ends finished with no CFDIs; nothing is stored',
    respuestas: {
      solicitar_descarga: [rechazo('[5004] No se encontró información para los parámetros dados. | SAT: No se encontró la información | Respuesta: <x/>')],
    },
    comprobar: (r) => {
      expect(r.paso).toBe('listo');
      expect(r.progreso.mensaje).toBe('El SAT no encontró CFDIs con esos parámetros.');
      expect(r.nombres).not.toContain('guardar_solicitud');
      expect(r.error).toBe('');
    },
  },
  ...(
    [
      ['a stored unfinished request of those parameters is offered to resume', { ...SOL, id: 'REQ-IGUAL', tipo: 'recibidos', fecha_inicio: '2024-03-01T00:00:00', fecha_fin: '2024-03-31T23:59:59' }, true],
      ['one this application ended (Parcial) within 72 hours is named with its date', { ...MARZO, estado: 'Parcial', created_at: '1969-12-31 12:00:00' }, false, true],
      ['a finished one (Terminada) likewise', { ...MARZO, estado: 'Terminada', created_at: '1969-12-30 00:16:41' }, false, true],
      // Past the 72 hours the SAT keeps a request, it is not the duplicate; nor is one the SAT
      // refused or found nothing for (no packages), which it does not hold.
      ['one ended more than 72 hours ago is not', { ...MARZO, estado: 'Parcial', created_at: '1969-12-29 00:16:39' }, false],
      ['one the SAT refused is not', { ...MARZO, estado: 'Error', total_paquetes: 0, codigo_estado_solicitud: '5003' }, false],
      ['one the SAT found nothing for is not', { ...MARZO, estado: 'Terminada', total_paquetes: 0 }, false],
      ['one of other dates is not', { ...SOL, tipo: 'recibidos' }, false],
    ] as [string, SolicitudGuardada, boolean, boolean?][]
  ).map(
    ([nombre, guardada, ofrecida, propia]): Escenario => ({
      nombre: `a duplicate request (5005): ${nombre}`,
      respuestas: {
        solicitar_descarga: [
          rechazo('[5005] Solicitud duplicada — ya existe una solicitud pendiente con estos parámetros. | SAT: Solicitud duplicada | Respuesta: <s:Envelope a="1"/>'),
        ],
        obtener_historial_solicitudes: [[guardada]],
      },
      comprobar: (r) => {
        expect(args(r, 'obtener_historial_solicitudes')).toEqual([[RFC]]);
        expect(r.ofrecida).toEqual(ofrecida ? guardada : null);
        // The banner the advice points to is there only when a request was offered.
        expect(r.error).toBe(
          (ofrecida
            ? 'Ya existe en el SAT una solicitud vigente con estos mismos parámetros. Reanúdala desde «Descarga anterior incompleta» o espera a que termine en lugar de enviarla de nuevo.'
            : propia
              ? texto5005Propia(guardada)
              : TEXTO_5005_AJENA) + ' Mensaje del SAT (código 5005): «Solicitud duplicada».',
        );
        if (propia) expect(r.error).toContain(`la hizo esta aplicación el ${fechaCreada(guardada.created_at)} (en el historial, «${guardada.estado}»)`);
        expect(r.diag).toBe('<s:Envelope a="1"/>');
        expect(r.paso).toBe('solicitud');
      },
    }),
  ),
  {
    nombre: 'a result without an id stops with the SAT text',
    respuestas: { solicitar_descarga: [{ id_solicitud: '', mensaje: '[5002] Límite' }] },
    comprobar: (r) => {
      expect(r.error).toBe('Error: SAT rechazó la solicitud: [5002] Límite');
      expect(r.nombres).toEqual(['obtener_token_sat', 'obtener_ruta_cfdis', 'solicitar_descarga']);
    },
  },
  {
    nombre: 'a failure without a value after a start shows the start fallback',
    respuestas: { obtener_token_sat: [rechazo(null)] },
    comprobar: (r) => {
      expect(r.error).toBe('Error durante la descarga');
      expect(r.paso).toBe('solicitud');
    },
  },
  {
    nombre: 'resume: keeps the diagnostic, uses the stored folder, renews its token without handing it to the store',
    reanudar: {},
    respuestas: {
      // The verification call itself takes long enough for the token to age past the limit.
      verificar_solicitud: [{ dura: 180_001, valor: ver('Terminada', ['P1']) }],
      descargar_paquete: [{ xmls_count: 3 }],
      guardar_cfdis: [3],
    },
    comprobar: (r) => {
      expect(r.mensajes[0]).toBe('<olvidar pendiente>');
      expect(r.mensajes).toContain('Retomando solicitud anterior...');
      expect(r.diag).toBe('diag previo');
      expect(r.carpeta).toBe('/datos/old');
      expect(r.nombres).not.toContain('obtener_ruta_cfdis');
      expect(args(r, 'verificar_solicitud').map((a) => a[0])).toEqual(['T1']);
      expect(args(r, 'descargar_paquete')).toEqual([['T2', 'P1', EF.cerPath, EF.keyPath, EF.password, RFC, '/datos/old']]);
      expect(r.mensajes).toContain('Renovando token SAT...');
      expect(r.filas.at(-1)).toBe('Terminada 1/1 3 P1:Guardado:3');
      expect(r.tokensGuardados).toEqual([]);
      expect(r.paso).toBe('listo');
    },
  },
  ...(
    [
      [{ tipo: 'recibidos', fecha_inicio: '2023-12-01T00:00:00' }, ['2023', 'Diciembre']],
      [{ tipo: 'folio', fecha_inicio: 'ffee0011-aaaa-4000-8000-000000000000' }, ['uuid', 'ffee0011']],
    ] as const
  ).map(
    ([fila, ruta]): Escenario => ({
      nombre: `resume of a ${fila.tipo} row without a folder takes the folder a new run would (${ruta.join('/')})`,
      reanudar: { ...fila, destino_dir: '' },
      respuestas: { obtener_ruta_cfdis: ['/datos/derivada'] },
      comprobar: (r) => {
        expect(args(r, 'obtener_ruta_cfdis')).toEqual([[RFC, ...ruta]]);
        expect(args(r, 'descargar_paquete').map((a) => a[6])).toEqual(['/datos/derivada', '/datos/derivada']);
        expect(args(r, 'parsear_directorio')).toEqual([['/datos/derivada']]);
        expect(r.carpeta).toBe('/datos/derivada');
      },
    }),
  ),
  ...(
    [
      [
        'fetches only the packages not in the folder, none twice, and stores what is not stored, without asking the SAT again',
        [paq('P1', 'Guardado', 3), paq('P2', 'Descargado', 4), paq('P3', 'Fallido', 0, 'x'), paq('P4')],
        ['P3', 'P4'],
        true,
        'Terminada 4/4 14 P2:Guardado:4,P3:Guardado:5,P4:Guardado:2',
      ],
      [
        'with every package in the folder imports them and downloads nothing',
        [paq('P1', 'Descargado', 3), paq('P2', 'Descargado', 4)],
        [],
        true,
        'Terminada 2/2 7 P1:Guardado:3,P2:Guardado:4',
      ],
      ['with every package stored only records the end', [paq('P1', 'Guardado', 3)], [], false, 'Terminada 1/1 3'],
    ] as [string, PaqueteGuardado[], string[], boolean, string][]
  ).map(
    ([nombre, paquetes, bajados, importa, ultima]): Escenario => ({
      nombre: `resume of a request whose packages are known ${nombre}`,
      reanudar: { estado: 'Incompleta', total_paquetes: paquetes.length, paquetes },
      respuestas: { descargar_paquete: [{ xmls_count: 5 }, { xmls_count: 2 }] },
      comprobar: (r) => {
        expect(r.nombres).not.toContain('verificar_solicitud');
        expect(r.esperas).toBe(0);
        expect(args(r, 'descargar_paquete').map((a) => a[1])).toEqual(bajados);
        expect(r.nombres.includes('parsear_directorio')).toBe(importa);
        expect(r.filas.at(-1)).toBe(ultima);
        expect(r.paso).toBe('listo');
        expect(r.error).toBe('');
      },
    }),
  ),
  {
    nombre: 'a package the SAT gave damaged a second time is not advised again: the request ends and names the new request',
    reanudar: {
      estado: 'Incompleta',
      total_paquetes: 2,
      paquetes: [paq('P1', 'Guardado', 3), { ...paq('P2', 'Fallido', 0, 'Paquete dañado o incompleto: x'), descargas: 1 }],
    },
    respuestas: { descargar_paquete: [rechazo('Paquete dañado o incompleto: Truncated ZIP file data')] },
    comprobar: (r) => {
      expect(args(r, 'descargar_paquete').map((a) => a[1])).toEqual(['P2']);
      expect(r.filas).toEqual([
        'Descargando 1/2 3 P1:Guardado:3,P2:Fallido(Paquete dañado o incompleto: x)',
        'Descargando 1/2 3 P2:Fallido(Paquete dañado o incompleto: Truncated ZIP file data)',
        'Parcial 1/2 3',
      ]);
      expect((r.registros[1][6] as PaqueteGuardado[])[0].descargas).toBe(2);
      expect(r.error).toBe(
        'Descarga incompleta: se descargó 1 de 2 paquetes (3 XMLs).\n' +
          'No se pudo descargar el paquete 2 de 2: llegó dañado o incompleto y no se pudo abrir, y ya se descargó las dos veces que el SAT permite.\n' +
          'El SAT ya no entregará el paquete 2 y esta solicitud queda cerrada: para sus CFDIs haz una nueva solicitud de CFDIs recibidos del 01/01/2024 al 31/01/2024. Los CFDIs ya guardados no se duplican.',
      );
      expect(r.error).not.toContain('Reanudar');
    },
  },
  {
    nombre: 'each download the SAT gave is counted with its package, a failed one only when the package came',
    respuestas: {
      verificar_solicitud: [ver('Terminada', ['P1', 'P2', 'P3'])],
      descargar_paquete: [
        { xmls_count: 2 },
        rechazo('Paquete rechazado: bomba.xml pasa de 256 MiB al descomprimirse'),
        rechazo('Operation timed out after 120001 milliseconds with 0 bytes received'),
      ],
    },
    comprobar: (r) => {
      const contadas = r.registros.slice(1).map((a) => (a[6] as PaqueteGuardado[]).map((p) => `${p.id_paquete}×${p.descargas ?? 0}`));
      expect(contadas).toEqual([['P1×0', 'P2×0', 'P3×0'], ['P1×1'], ['P2×1'], ['P3×0'], ['P1×1']]);
      expect(r.filas.at(-1)).toBe('Incompleta 1/3 2 P1:Guardado:2');
      expect(r.error).toContain('Usa «Reanudar» para volver a intentar solo los 2 paquetes que fallaron');
    },
  },
  ...(
    [
      [
        'only packages the SAT will not give again: no token, no SAT call, the request ends with what it stored',
        [paq('P1', 'Guardado', 3), paq('P2', 'Fallido', 0, 'Error al descargar paquete: 5008 - Máximo | Respuesta SAT: <x/>')],
        {},
        false,
        'Parcial 1/2 3',
        'Descarga incompleta: se descargó 1 de 2 paquetes (3 XMLs).\n' +
          'No se pudo descargar el paquete 2 de 2: el SAT ya no permite descargarlo otra vez (cada paquete se descarga dos veces como máximo).\n' +
          'El SAT ya no entregará el paquete 2 y esta solicitud queda cerrada: para sus CFDIs haz una nueva solicitud de CFDIs recibidos del 01/01/2024 al 31/01/2024. Los CFDIs ya guardados no se duplican.',
      ],
      [
        // As the start-up clean-up leaves a request past 72 hours with XMLs in its folder.
        'past 72 hours, XMLs in the folder: they are stored without the SAT, and what is left is said',
        [
          paq('P1', 'Guardado', 3),
          paq('P2', 'Descargado', 4),
          paq('P3', 'Fallido', 0, 'Paquete vencido: la solicitud tiene más de 72 horas y el SAT ya no lo entrega.'),
          paq('P4', 'Fallido', 0, 'Paquete vencido: la solicitud tiene más de 72 horas y el SAT ya no lo entrega.'),
        ],
        { parsear_directorio: [['c1', 'c2', 'c3', 'c4', 'c5', 'c6', 'c7', 'c8', 'c9']], guardar_cfdis: [6] },
        true,
        'Parcial 2/4 7 P2:Guardado:4',
        // The folder also holds 2 XMLs a package cut short left there.
        'Descarga incompleta: se descargaron 2 de 4 paquetes (7 XMLs descargados; 6 nuevos importados de los 9 XMLs de la carpeta).\n' +
          'No se pudo descargar el paquete 3 de 4: la solicitud pasó de 72 horas y el SAT ya no lo tiene.\n' +
          'No se pudo descargar el paquete 4 de 4: la solicitud pasó de 72 horas y el SAT ya no lo tiene.\n' +
          'El SAT ya no entregará los paquetes 3 y 4 y esta solicitud queda cerrada: para sus CFDIs haz una nueva solicitud de CFDIs recibidos del 01/01/2024 al 31/01/2024. Los CFDIs ya guardados no se duplican.',
      ],
      [
        'nothing stored and nothing the SAT will give: the request ends as an error',
        [paq('P1', 'Fallido', 0, 'Error al descargar paquete: 5007 - No existe | Respuesta SAT: <x/>')],
        {},
        false,
        'Error 0/1 0',
        'Descarga incompleta: se descargaron 0 de 1 paquete (0 XMLs).\n' +
          'No se pudo descargar el paquete 1 de 1: el SAT ya no lo tiene (conserva los paquetes 72 horas).\n' +
          'El SAT ya no entregará el paquete 1 y esta solicitud queda cerrada: para sus CFDIs haz una nueva solicitud de CFDIs recibidos del 01/01/2024 al 31/01/2024. Los CFDIs ya guardados no se duplican.',
      ],
      // The XMLs a request past 72 hours left to store are no longer where they were written:
      // said so, and the request ends (no banner again) naming the new request of its period.
      [
        'past 72 hours, its folder deleted or moved: never blamed on the database',
        [paq('P1', 'Descargado', 100), paq('P2', 'Descargado', 200), paq('P3', 'Fallido', 0, VENCIDO)],
        { parsear_directorio: [rechazo('Directorio no encontrado: /datos/old')] },
        true,
        'Error 0/3 0 ' +
          'P1:Fallido(XMLs no encontrados, solicitud vencida: Directorio no encontrado: /datos/old),' +
          'P2:Fallido(XMLs no encontrados, solicitud vencida: Directorio no encontrado: /datos/old)',
        'No se encontró la carpeta /datos/old, donde se descargaron los 300 XMLs de esta solicitud (quizá se borró o se movió), así que no se pudieron importar.\n' +
          'Descarga incompleta: se importaron 0 de 3 paquetes (0 XMLs).\n' +
          'No se pudo importar el paquete 1 de 3: se descargó, pero sus XMLs ya no están en la carpeta y la solicitud pasó de 72 horas: el SAT ya no lo tiene.\n' +
          'No se pudo importar el paquete 2 de 3: se descargó, pero sus XMLs ya no están en la carpeta y la solicitud pasó de 72 horas: el SAT ya no lo tiene.\n' +
          'No se pudo descargar el paquete 3 de 3: la solicitud pasó de 72 horas y el SAT ya no lo tiene.\n' +
          'El SAT ya no entregará los paquetes 1, 2 y 3 y esta solicitud queda cerrada: para sus CFDIs haz una nueva solicitud de CFDIs recibidos del 01/01/2024 al 31/01/2024. Los CFDIs ya guardados no se duplican.',
        VENCIDA,
      ],
      [
        'past 72 hours, its folder emptied: the packages are not recorded as stored',
        [paq('P1', 'Guardado', 5), paq('P2', 'Descargado', 1), paq('P3', 'Descargado', 0), paq('P4', 'Fallido', 0, VENCIDO)],
        { parsear_directorio: [[]] },
        true,
        'Parcial 2/4 5 P2:Fallido(XMLs no encontrados, solicitud vencida: La carpeta /datos/old no tiene ningún XML.),P3:Guardado',
        'La carpeta /datos/old ya no tiene el XML que se descargó en ella (quizá se borró o se movió), así que no se pudo importar.\n' +
          'Descarga incompleta: se importaron 2 de 4 paquetes (5 XMLs).\n' +
          'No se pudo importar el paquete 2 de 4: se descargó, pero sus XMLs ya no están en la carpeta y la solicitud pasó de 72 horas: el SAT ya no lo tiene.\n' +
          'No se pudo descargar el paquete 4 de 4: la solicitud pasó de 72 horas y el SAT ya no lo tiene.\n' +
          'El SAT ya no entregará los paquetes 2 y 4 y esta solicitud queda cerrada: para sus CFDIs haz una nueva solicitud de CFDIs recibidos del 01/01/2024 al 31/01/2024. Los CFDIs ya guardados no se duplican.',
        VENCIDA,
      ],
      [
        // Within the SAT's 72 hours the package can be downloaded again.
        'its folder deleted within 72 hours: «Reanudar» downloads the package again',
        [paq('P1', 'Guardado', 5), { ...paq('P2', 'Descargado', 100), descargas: 1 }],
        { parsear_directorio: [rechazo('Directorio no encontrado: /datos/old')] },
        true,
        'Incompleta 1/2 5 P2:Fallido(XMLs no encontrados: Directorio no encontrado: /datos/old)',
        'No se encontró la carpeta /datos/old, donde se descargaron los 100 XMLs de esta solicitud (quizá se borró o se movió), así que no se pudieron importar.\n' +
          'Descarga incompleta: se importó 1 de 2 paquetes (5 XMLs).\n' +
          'No se pudo importar el paquete 2 de 2: se descargó, pero sus XMLs ya no están en la carpeta.\n' +
          'Usa «Reanudar» para volver a intentar solo el paquete que falló; lo ya descargado se conserva.',
      ],
    ] as [string, PaqueteGuardado[], Record<string, Respuesta[]>, boolean, string, string, string?][]
  ).map(
    ([nombre, paquetes, respuestas, importa, ultima, error, created_at]): Escenario => ({
      nombre: `resume: ${nombre}`,
      reanudar: { estado: 'Incompleta', total_paquetes: paquetes.length, paquetes, ...(created_at ? { created_at } : {}) },
      respuestas,
      comprobar: (r) => {
        // XMLs not where they were written: nothing to store, and the store is not blamed.
        if (/no se pudo importar|no se pudieron importar/.test(error)) expect(r.nombres).not.toContain('guardar_cfdis');
        expect(r.error).not.toContain('base de datos');
        expect(r.nombres).not.toContain('obtener_token_sat');
        expect(r.nombres).not.toContain('verificar_solicitud');
        expect(r.nombres).not.toContain('descargar_paquete');
        expect(r.nombres.includes('parsear_directorio')).toBe(importa);
        expect(r.filas.at(-1)).toBe(ultima);
        expect(r.error).toBe(error);
        expect(r.paso).toBe('solicitud');
      },
    }),
  ),
  // A month of six packages of 100 XMLs, killed after the fourth: its folder is deleted, emptied
  // or half emptied (or shared with another request's XMLs), and «Reanudar» stores what is left.
  // Packages whose files are gone are set aside, never stored as whole, and the end says so first.
  ...(
    [
      [
        'deleted or emptied, written again by packages 5 and 6: packages 1 to 4 are to download again',
        seis('Pendiente'),
        { faltan: { P1: 100, P2: 100, P3: 100, P4: 100 } },
        'Incompleta 2/6 200 ' + [1, 2, 3, 4].map((k) => `P${k}:Fallido(${NINGUNO})`).join(',') + ',P5:Guardado:100,P6:Guardado:100',
        [
          'La carpeta /datos/old ya no tiene 400 de los 600 XMLs que se descargaron en ella (quizá se borraron o se movieron), así que no se pudieron importar.',
          'Descarga incompleta: se importaron 2 de 6 paquetes (200 XMLs, 200 nuevos importados).',
          ...[1, 2, 3, 4].map((k) => `No se pudo importar el paquete ${k} de 6: se descargó, pero sus XMLs ya no están en la carpeta.`),
          'Usa «Reanudar» para volver a intentar solo los 4 paquetes que fallaron; lo ya descargado se conserva.',
        ],
      ],
      [
        'half emptied: each package with files gone is set aside, saying how many; what is there is stored',
        seis('Pendiente'),
        { faltan: { P1: 100, P2: 50, P3: 1 } },
        `Incompleta 3/6 300 P1:Fallido(${NINGUNO}),P2:Fallido(XMLs no encontrados: Faltan 50 de sus 100 XMLs en la carpeta /datos/old.),` +
          'P3:Fallido(XMLs no encontrados: Falta 1 de sus 100 XMLs en la carpeta /datos/old.),P4:Guardado:100,P5:Guardado:100,P6:Guardado:100',
        [
          'La carpeta /datos/old ya no tiene 151 de los 600 XMLs que se descargaron en ella (quizá se borraron o se movieron), así que no se pudieron importar.',
          'Descarga incompleta: se importaron 3 de 6 paquetes (300 XMLs descargados; 449 nuevos importados de los 449 XMLs de la carpeta).',
          'No se pudo importar el paquete 1 de 6: se descargó, pero sus XMLs ya no están en la carpeta.',
          'No se pudo importar el paquete 2 de 6: se descargó, pero 50 de sus 100 XMLs ya no están en la carpeta.',
          'No se pudo importar el paquete 3 de 6: se descargó, pero 1 de sus 100 XMLs ya no está en la carpeta.',
          'Usa «Reanudar» para volver a intentar solo los 3 paquetes que fallaron; lo ya descargado se conserva.',
        ],
      ],
      [
        'shared with another request, whose 300 XMLs stay: they hide no loss',
        seis('Pendiente'),
        { faltan: { P1: 100, P2: 100, P3: 100, P4: 100 }, otros: 300 },
        'Incompleta 2/6 200 ' + [1, 2, 3, 4].map((k) => `P${k}:Fallido(${NINGUNO})`).join(',') + ',P5:Guardado:100,P6:Guardado:100',
        [
          'La carpeta /datos/old ya no tiene 400 de los 600 XMLs que se descargaron en ella (quizá se borraron o se movieron), así que no se pudieron importar.',
          'Descarga incompleta: se importaron 2 de 6 paquetes (200 XMLs descargados; 200 nuevos importados de los 500 XMLs de la carpeta).',
          ...[1, 2, 3, 4].map((k) => `No se pudo importar el paquete ${k} de 6: se descargó, pero sus XMLs ya no están en la carpeta.`),
          'Usa «Reanudar» para volver a intentar solo los 4 paquetes que fallaron; lo ya descargado se conserva.',
        ],
      ],
      [
        // Another request's XMLs gone from the folder are no loss of this one.
        'shared with another request, none of its own XMLs gone: it ends as finished',
        seis('Pendiente'),
        { otros: 300 },
        'Terminada 6/6 600 ' + [1, 2, 3, 4, 5, 6].map((k) => `P${k}:Guardado:100`).join(','),
        null,
      ],
      [
        'half emptied past 72 hours: the packages with files gone are lost with the request, which ends',
        seis('Fallido'),
        { faltan: { P1: 100, P2: 50 } },
        `Parcial 2/6 200 P1:Fallido(${NINGUNO_VENCIDO}),` +
          'P2:Fallido(XMLs no encontrados, solicitud vencida: Faltan 50 de sus 100 XMLs en la carpeta /datos/old.),P3:Guardado:100,P4:Guardado:100',
        [
          'La carpeta /datos/old ya no tiene 150 de los 400 XMLs que se descargaron en ella (quizá se borraron o se movieron), así que no se pudieron importar.',
          'Descarga incompleta: se importaron 2 de 6 paquetes (200 XMLs descargados; 250 nuevos importados de los 250 XMLs de la carpeta).',
          'No se pudo importar el paquete 1 de 6: se descargó, pero sus XMLs ya no están en la carpeta y la solicitud pasó de 72 horas: el SAT ya no lo tiene.',
          'No se pudo importar el paquete 2 de 6: se descargó, pero 50 de sus 100 XMLs ya no están en la carpeta y la solicitud pasó de 72 horas: el SAT ya no lo tiene.',
          ...[5, 6].map((k) => `No se pudo descargar el paquete ${k} de 6: la solicitud pasó de 72 horas y el SAT ya no lo tiene.`),
          'El SAT ya no entregará los paquetes 1, 2, 5 y 6 y esta solicitud queda cerrada: para sus CFDIs haz una nueva solicitud de CFDIs recibidos del 01/01/2024 al 31/01/2024. Los CFDIs ya guardados no se duplican.',
        ],
        VENCIDA,
      ],
      [
        'shared with another request past 72 hours, all of its own XMLs gone: nothing of it is stored',
        seis('Fallido'),
        { faltan: { P1: 100, P2: 100, P3: 100, P4: 100 }, otros: 300 },
        'Error 0/6 0 ' + [1, 2, 3, 4].map((k) => `P${k}:Fallido(${NINGUNO_VENCIDO})`).join(','),
        [
          'La carpeta /datos/old ya no tiene ninguno de los 400 XMLs que se descargaron en ella (quizá se borraron o se movieron), así que no se pudieron importar.',
          'Descarga incompleta: se importaron 0 de 6 paquetes (0 XMLs descargados; 0 nuevos importados de los 300 XMLs de la carpeta).',
          ...[1, 2, 3, 4].map(
            (k) =>
              `No se pudo importar el paquete ${k} de 6: se descargó, pero sus XMLs ya no están en la carpeta y la solicitud pasó de 72 horas: el SAT ya no lo tiene.`,
          ),
          ...[5, 6].map((k) => `No se pudo descargar el paquete ${k} de 6: la solicitud pasó de 72 horas y el SAT ya no lo tiene.`),
          'El SAT ya no entregará los paquetes 1, 2, 3, 4, 5 y 6 y esta solicitud queda cerrada: para sus CFDIs haz una nueva solicitud de CFDIs recibidos del 01/01/2024 al 31/01/2024. Los CFDIs ya guardados no se duplican.',
        ],
        VENCIDA,
      ],
    ] as [string, PaqueteGuardado[], NonNullable<Escenario['carpeta']>, string, string[] | null, string?][]
  ).map(
    ([nombre, paquetes, carpeta, ultima, lineas, created_at]): Escenario => ({
      nombre: `resume of six packages, the folder ${nombre}`,
      reanudar: { estado: 'Incompleta', total_paquetes: 6, paquetes, ...(created_at ? { created_at } : {}) },
      carpeta,
      respuestas: { descargar_paquete: [{ xmls_count: 100 }], guardar_cfdis: [LO_NUEVO] },
      comprobar: (r) => {
        expect(args(r, 'descargar_paquete').map((a) => a[1])).toEqual(created_at ? [] : ['P5', 'P6']);
        expect(args(r, 'comprobar_paquetes')).toEqual([['/datos/old', paquetes.slice(0, created_at ? 4 : 6).map((p) => p.id_paquete)]]);
        expect(r.filas.at(-1)).toBe(ultima);
        if (lineas === null) {
          expect(r.paso).toBe('listo');
          expect(r.error).toBe('');
          expect(r.progreso.mensaje).toBe('Descarga completa: 600 XMLs descargados · 600 nuevos importados de los 900 XMLs de la carpeta');
          return;
        }
        expect(r.error).toBe(lineas.join('\n'));
        expect(r.paso).toBe('solicitud');
        expect(r.progreso.mensaje).not.toMatch(/^Descarga completa/);
        // What the SAT gave is counted: a package set aside within 72 hours is downloaded once more.
        const ultimos = r.registros.at(-1)?.[6] as PaqueteGuardado[];
        for (const p of ultimos.filter((x) => x.estado === 'Fallido')) expect(p.descargas).toBe(1);
      },
    }),
  ),
  {
    nombre: 'resume of six packages after their files went missing: packages 1 to 4 downloaded again, the request ends',
    reanudar: {
      estado: 'Incompleta',
      total_paquetes: 6,
      paquetes: [
        ...[1, 2, 3, 4].map((k) => ({ ...paq(`P${k}`, 'Fallido', 0, NINGUNO), descargas: 1 })),
        { ...paq('P5', 'Guardado', 100), descargas: 1 },
        { ...paq('P6', 'Guardado', 100), descargas: 1 },
      ],
    },
    respuestas: { descargar_paquete: [{ xmls_count: 100 }], guardar_cfdis: [LO_NUEVO] },
    comprobar: (r) => {
      expect(args(r, 'descargar_paquete').map((a) => a[1])).toEqual(['P1', 'P2', 'P3', 'P4']);
      expect(r.filas.at(-1)).toBe('Terminada 6/6 600 ' + [1, 2, 3, 4].map((k) => `P${k}:Guardado:100`).join(','));
      expect((r.registros.at(-1)?.[6] as PaqueteGuardado[]).map((p) => p.descargas)).toEqual([2, 2, 2, 2]);
      expect(r.progreso.mensaje).toBe('Descarga completa: 600 XMLs · 600 nuevos importados');
      expect(r.paso).toBe('listo');
    },
  },
  // A folder there but that cannot be looked in: the XMLs may be whole behind it, so the request
  // waits for them as it is (within the SAT's 72 hours or past them), and the text speaks of the
  // folder, never of the database.
  ...(
    [
      [
        'no_es_carpeta',
        'Not a directory',
        '',
        'En /datos/old, donde se descargaron los 600 XMLs de esta solicitud, ya no hay una carpeta sino un archivo u otro elemento, así que no se pudieron importar. Vuelve a poner ahí la carpeta con sus XMLs y usa «Importar XMLs descargados» para importarlos; la solicitud queda guardada.',
      ],
      [
        'sin_permiso',
        'Permission denied',
        '',
        'No hay permiso para leer la carpeta /datos/old, donde se descargaron los 600 XMLs de esta solicitud, así que no se pudieron importar. Devuelve a tu usuario el permiso de lectura de esa carpeta y usa «Importar XMLs descargados» para importarlos; la solicitud queda guardada.',
      ],
      [
        'sin_permiso',
        'Permission denied',
        VENCIDA,
        'No hay permiso para leer la carpeta /datos/old, donde se descargaron los 400 XMLs de esta solicitud, así que no se pudieron importar. Devuelve a tu usuario el permiso de lectura de esa carpeta y usa «Importar XMLs descargados» para importarlos; la solicitud queda guardada.',
      ],
    ] as [ComprobacionPaquetes['carpeta'], string, string, string][]
  ).map(
    ([estado, fallo, created_at, error]): Escenario => ({
      nombre: `resume with the folder ${estado === 'no_es_carpeta' ? 'replaced by a file' : 'unreadable'}${created_at ? ' past 72 hours' : ''}: kept for when the XMLs come back`,
      reanudar: {
        estado: 'Incompleta',
        total_paquetes: 6,
        paquetes: created_at ? seis('Fallido') : seis('Descargado'),
        ...(created_at ? { created_at } : {}),
      },
      carpeta: { estado },
      respuestas: { parsear_directorio: [rechazo(fallo)] },
      comprobar: (r) => {
        expect(r.error).toBe(error);
        expect(r.nombres).not.toContain('parsear_directorio');
        expect(r.nombres).not.toContain('guardar_cfdis');
        expect(r.nombres).not.toContain('descargar_paquete');
        // Recorded unfinished, its packages as they were.
        expect(r.registros.at(-1)).toEqual(['REQ-OLD', 'Incompleta', 6, created_at ? 4 : 6, created_at ? 400 : 600]);
        expect(r.paso).toBe('solicitud');
      },
    }),
  ),
  ...(
    [
      ['another stored unfinished request of those parameters is offered', true],
      ['none kept here: the text says so, pointing to no banner', false],
      // The retry a 'Parcial' end advises, while the SAT still holds the request that ended.
      ['one this application ended: named with its date', false, 'Parcial'],
    ] as [string, boolean, string?][]
  ).map(
    ([nombre, guardada, cerrada]): Escenario => ({
      nombre: `a duplicate (5005) answered while verifying: ${nombre}`,
      respuestas: {
        verificar_solicitud: [ver('Rechazada', [], { codigo_estado_solicitud: '5005' })],
        obtener_historial_solicitudes: [
          [
            // The request itself is never offered as its own duplicate.
            { ...SOL, id: 'REQ-1', tipo: 'recibidos', fecha_inicio: '2024-03-01T00:00:00', fecha_fin: '2024-03-31T23:59:59' },
            ...(guardada
              ? [{ ...SOL, id: 'REQ-IGUAL', tipo: 'recibidos', fecha_inicio: '2024-03-01T00:00:00', fecha_fin: '2024-03-31T23:59:59' }]
              : []),
            ...(cerrada ? [{ ...MARZO, id: 'REQ-PARCIAL', estado: cerrada }] : []),
          ],
        ],
      },
      comprobar: (r) => {
        expect(r.ofrecida?.id ?? null).toBe(guardada ? 'REQ-IGUAL' : null);
        expect(r.error).toBe(
          'Error: Solicitud rechazada por el SAT: ' +
            (guardada
              ? 'Ya existe en el SAT una solicitud vigente con estos mismos parámetros. Reanúdala desde «Descarga anterior incompleta» o espera a que termine en lugar de enviarla de nuevo.'
              : cerrada
                ? texto5005Propia({ created_at: SOL.created_at, estado: cerrada })
                : TEXTO_5005_AJENA) +
            ' Código del SAT: 5005.',
        );
        expect(r.filas.at(-1)).toBe('Error 0/0 0 código=5005');
      },
    }),
  ),
  {
    nombre: 'a token the SAT refuses before its time (401) is renewed once and the call repeated; the run finishes',
    respuestas: {
      descargar_paquete: [rechazo(RECHAZO_401), { xmls_count: 1 }, { xmls_count: 2 }],
    },
    comprobar: (r) => {
      expect(args(r, 'descargar_paquete').map((a) => `${a[0]}:${a[1]}`)).toEqual(['T1:P1', 'T2:P1', 'T2:P2']);
      expect(r.mensajes).toContain('Renovando token SAT...');
      expect(r.tokensGuardados).toEqual(['T1', 'T2']);
      expect(r.filas.at(-1)).toBe('Terminada 2/2 3 P1:Guardado:1,P2:Guardado:2');
      expect(r.paso).toBe('listo');
    },
  },
  {
    nombre: 'a verification refused with status 300 is repeated with a new token, not counted as a failure',
    respuestas: { verificar_solicitud: [rechazo(RECHAZO_300_VERIFICA), ver('Terminada', ['P1'])] },
    comprobar: (r) => {
      expect(args(r, 'verificar_solicitud').map((a) => a[0])).toEqual(['T1', 'T2']);
      expect(r.esperas).toBe(60);
      expect(r.paso).toBe('listo');
    },
  },
  ...(
    [
      ['a package', { descargar_paquete: [rechazo(RECHAZO_401), rechazo(RECHAZO_300_PAQUETE)] }, true],
      ['a verification', { verificar_solicitud: [rechazo(RECHAZO_401)] }, true],
      ['the request', { solicitar_descarga: [rechazo(RECHAZO_401)] }, false],
    ] as [string, Record<string, Respuesta[]>, boolean][]
  ).map(
    ([que, respuestas, guardada]): Escenario => ({
      nombre: `a second refusal of ${que} ends the run at once, told as a refused session`,
      respuestas,
      comprobar: (r) => {
        expect(r.error).toBe(
          TEXTO_SESION_RECHAZADA + (guardada ? ' La solicitud queda guardada: usa «Reanudar» para seguir donde se quedó.' : ''),
        );
        expect(r.error).not.toContain('reintentos');
        expect(args(r, 'obtener_token_sat')).toHaveLength(2);
        expect(r.nombres).not.toContain('parsear_directorio');
        expect(r.nombres.includes('guardar_solicitud')).toBe(guardada);
        expect(r.diag).not.toBe('');
        expect(r.paso).toBe('solicitud');
      },
    }),
  ),
  {
    nombre: 'a new token that cannot be had among the packages stops the run with its text',
    respuestas: {
      obtener_token_sat: [tok(1), rechazo('Error de red al conectar con el SAT: timeout')],
      descargar_paquete: [rechazo(RECHAZO_401)],
    },
    comprobar: (r) => {
      expect(args(r, 'descargar_paquete')).toHaveLength(1);
      expect(r.error).toBe('Error de red al conectar con el SAT: timeout');
      expect(r.filas.at(-1)).toBe('Descargando 0/2 0 P1:Pendiente,P2:Pendiente');
    },
  },
  {
    nombre: 'a failure without a value after a resume shows the resume fallback',
    reanudar: {},
    respuestas: { obtener_token_sat: [rechazo(undefined)] },
    comprobar: (r) => expect(r.error).toBe('Error al reanudar la descarga'),
  },
];

describe('download workflow', () => {
  it.each(ESCENARIOS.map((e) => [e.nombre, e] as const))('%s', async (_n, e) => {
    const r = await correr(e);
    e.comprobar(r);
    expect(solicitudesEnCurso().size).toBe(0);
  });

  it('refuses a second run of a request that is running; the first goes on to its end', async () => {
    let soltar: () => void = () => {};
    const pausa = new Promise<void>((res) => (soltar = res));
    const errores: string[] = [];
    const pasos: string[] = [];
    const vista = (tag: string) => ({
      paso: (p: Paso) => pasos.push(`${tag}:${p}`),
      progreso: () => {},
      error: (t: string) => t && errores.push(`${tag}:${t}`),
      aviso: () => {},
      diagnostico: () => {},
      carpeta: () => {},
      cancelacion: () => {},
      olvidarPendiente: () => {},
    });
    const llamadas: string[] = [];
    const cmd = new Proxy({} as Comandos, {
      get: (_t, nombre: string) => async () => {
        llamadas.push(nombre);
        if (nombre === 'obtener_token_sat') return tok(1);
        if (nombre === 'verificar_solicitud') {
          await pausa;
          return ver('Terminada', []);
        }
        if (nombre === 'parsear_directorio') return [];
        if (nombre === 'guardar_cfdis') return 0;
        return null;
      },
    });
    const env = {
      cmd,
      ahora: () => 0,
      esperar: async () => {},
      confirmar: async () => true,
      setToken: () => {},
      soltarToken: () => {},
    };
    const corrida = (tag: string) => ({ efirma: EF, rfc: RFC, vista: vista(tag), cancelado: () => false });
    const primera = reanudar(env, corrida('a'), SOL);
    await expect.poll(() => llamadas.includes('verificar_solicitud')).toBe(true);
    expect(solicitudesEnCurso().has('REQ-OLD')).toBe(true);
    await reanudar(env, corrida('b'), SOL);
    expect(errores).toEqual(['b:Error: Esta solicitud ya se está descargando. Espera a que termine antes de reanudarla.']);
    expect(pasos).toEqual(['a:descargando']);
    soltar();
    await primera;
    expect(pasos).toEqual(['a:descargando', 'a:listo']);
    expect(solicitudesEnCurso().size).toBe(0);
  });
});

describe('workflow helpers', () => {
  it.each([
    [0, '0s'],
    [59_999, '59s'],
    [60_000, '1m'],
    [61_000, '1m 1s'],
    [3_600_000, '60m'],
    [4_500_000, '75m'],
  ])('elapsed %i ms reads %s', (ms, texto) => expect(transcurrido(ms)).toBe(texto));

  it.each([
    ['2024-01-01', '2024-01-31', 30],
    ['2024-03-01', '2024-04-01', 31],
    ['2024-02-01', '2024-03-01', 29],
    ['2024-03-05', '2024-03-05', 0],
    // A daylight-saving change in between counts no fraction of a day.
    ['2022-04-01', '2022-05-01', 30],
    ['2024-03-05', '', 0],
  ])('%s to %s is %i days', (a, b, d) => expect(diasEntre(a, b)).toBe(d));

  it.each([
    ['', '2024-01-01', ['2024', 'Enero']],
    ['', '2023-12-31', ['2023', 'Diciembre']],
    [' abcdEF12-3456 ', '2024-05-01', ['uuid', 'abcdEF12']],
  ] as const)('folder of uuid "%s" and start %s', (u, f, esperado) => expect(rutaDe(u, f)).toEqual(esperado));

  it('parameters leave out an empty issuer and "Todos", and split receivers on commas and line breaks', () => {
    expect(
      construirParams(
        { ...FORM, receptores: 'aaa010101aaa,\r\n bbb010101bbb ,,\nccc', rfcEmisor: '  XYZ010101AB1 ' },
        RFC,
      ),
    ).toEqual({
      rfc: RFC,
      es_emitidos: false,
      tipo_solicitud: 'CFDI',
      rfc_receptores: ['AAA010101AAA', 'BBB010101BBB', 'CCC'],
      estado_comprobante: 'Vigente',
      fecha_inicio: '2024-03-01T00:00:00',
      fecha_fin: '2024-03-31T23:59:59',
      rfc_emisor: 'XYZ010101AB1',
    });
  });
});
