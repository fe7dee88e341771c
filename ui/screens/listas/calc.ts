// Listas Negras: the catalogue, the statistics by type, the busy state of the list buttons,
// the alert badges' tint and the listing it comes from, and the messages of a list change.

export interface ListaNegraStat {
  tipo: string;
  total: number;
  fecha_actualizacion: string;
}

export interface AlertaCfdi {
  uuid: string;
  fecha: string;
  tipo_cfdi: string;
  rfc_emisor: string;
  nombre_emisor: string;
  rfc_receptor: string;
  nombre_receptor: string;
  total: number;
  alerta_emisor: string;
  alerta_receptor: string;
  sit_emisor: string;
  sit_receptor: string;
  /** Each list the party stands on, with its situation there. */
  listas_emisor: Listado[];
  listas_receptor: Listado[];
}

export interface Listado {
  tipo: string;
  situacion: string;
}

export type Color = 'red' | 'yellow' | 'orange';

export interface ListaCatalogo {
  tipo: string;
  label: string;
  descripcion: string;
  color: Color;
}

export const LISTAS: ListaCatalogo[] = [
  {
    tipo: '69-B',
    label: 'Lista 69-B (Completa)',
    descripcion:
      'Histórico completo: Definitivos, Presuntos y Desvirtuados (art. 69-B CFF). Archivo más grande ~20 MB.',
    color: 'red',
  },
  {
    tipo: '69-Firmes',
    label: 'Lista 69 — Firmes',
    descripcion: 'Contribuyentes con créditos fiscales con resolución firme (art. 69 CFF)',
    color: 'yellow',
  },
  {
    tipo: '69-Exigibles',
    label: 'Lista 69 — Exigibles',
    descripcion: 'Contribuyentes con créditos fiscales exigibles no pagados (art. 69 CFF)',
    color: 'yellow',
  },
  {
    tipo: '69-NoLocalizados',
    label: 'Lista 69 — No Localizados',
    descripcion: 'Contribuyentes cuyo domicilio fiscal no pudo ser localizado por el SAT',
    color: 'orange',
  },
];

/** The host the core downloads the lists from. */
export const HOST_LISTAS = 'omawww.sat.gob.mx';

export function statsPorTipo(stats: ListaNegraStat[]): Map<string, ListaNegraStat> {
  return new Map(stats.map((s) => [s.tipo, s]));
}

export const totalListas = (stats: ListaNegraStat[]) => stats.reduce((s, x) => s + x.total, 0);

export interface Ocupado {
  importando: string | null;
  descargando: string | null;
}

/** The two buttons of a card: both disabled while any list changes; only the card whose type
 *  changes reads "Descargando…" or "Importando…". */
export function botonesTarjeta(tipo: string, o: Ocupado) {
  const ocupado = o.importando !== null || o.descargando !== null;
  return {
    deshabilitados: ocupado,
    descargar: o.descargando === tipo ? 'Descargando…' : 'Descargar del SAT',
    importar: o.importando === tipo ? 'Importando…' : 'CSV local',
  };
}

export type Tinte = 'red' | 'orange' | 'yellow' | 'neutral';

/** The tints from the most serious listing to a listing no longer current. */
const GRAVEDAD: Tinte[] = ['red', 'orange', 'yellow', 'neutral'];

const sinAcentos = (s: string) => s.normalize('NFD').replace(/[\u0300-\u036f]/g, '');

/** One listing's tint: by its situation first (a taxpayer cleared on the 69-B list, Desvirtuado
 *  or Sentencia Favorable, is listed no longer), then by its list. */
export function tinteListado({ tipo, situacion }: Listado): Tinte {
  const s = sinAcentos(situacion.toLowerCase());
  if (s.includes('definitivo')) return 'red';
  if (s.includes('presunto')) return 'orange';
  if (s.includes('desvirtuado') || s.includes('sentencia favorable')) return 'neutral';
  if (tipo === '69-B' || /69B-Definitivos|EFOS/.test(tipo)) return 'red';
  if (tipo === '69-NoLocalizados' || s.includes('no localizado')) return 'orange';
  return 'yellow';
}

export interface ListadoTenido extends Listado {
  tinte: Tinte;
}

export interface AlertaParte {
  /** The badge's tint: that of the party's most serious current listing. */
  tinte: Tinte;
  /** Each listing with its own tint, most serious first: the first is where the badge's tint
   *  comes from. */
  listados: ListadoTenido[];
}

/** A listed party's alert: the most serious of its listings sets the tint, so a party cleared on
 *  one list but current on another takes the current listing's colour. */
export function alertaParte(listas: Listado[]): AlertaParte {
  const listados = listas
    .map((l) => ({ ...l, tinte: tinteListado(l) }))
    .sort((a, b) => GRAVEDAD.indexOf(a.tinte) - GRAVEDAD.indexOf(b.tinte));
  return { tinte: listados[0]?.tinte ?? 'neutral', listados };
}

/** A listing as the alert names it: the list, and its situation when there is one. */
export const textoListado = (l: Listado) => (l.situacion ? `${l.tipo}: ${l.situacion}` : l.tipo);

export const textoExito = (tipo: string, cuantos: number, accion: 'descargados del SAT' | 'importados') =>
  `${tipo}: ${cuantos.toLocaleString('es-MX')} ${cuantos === 1 ? `registro ${accion.replace('dos', 'do')}` : `registros ${accion}`}`;

export const pestanaAlertas = (n: number) => (n > 0 ? `Alertas en mis CFDIs (${n})` : 'Alertas en mis CFDIs');

export interface SinAlertas {
  titulo: string;
  detalle: string;
  /** true only when lists were there to compare against: the green shield. */
  verificado: boolean;
}

/** What the alerts table says while it lists nothing: no alert is claimed before any list is
 *  loaded to compare with. */
export function sinAlertas(totalListas: number): SinAlertas {
  return totalListas > 0
    ? {
        titulo: 'Sin alertas detectadas',
        detalle: 'Ningún emisor ni receptor de tus CFDIs aparece en las listas negras del SAT.',
        verificado: true,
      }
    : {
        titulo: 'Sin listas para verificar',
        detalle: 'Importa las listas del SAT primero para poder verificar.',
        verificado: false,
      };
}
