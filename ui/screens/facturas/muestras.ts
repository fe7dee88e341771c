// Test records: a listed CFDI with every field, overridden where a case needs it.
import type { Cfdi } from '../../lib/types';

const YO = 'AAA010101AAA';
const OTRO = 'BBB020202BBB';

export function cfdi(p: Partial<Cfdi> & { uuid: string }): Cfdi {
  return {
    version: '4.0',
    tipo: 'Ingreso',
    estatus: 'Vigente',
    serie: null,
    folio: null,
    fecha: '2024-03-10T10:00:00',
    fecha_timbrado: '2024-03-10T10:05:00',
    rfc_emisor: YO,
    nombre_emisor: 'Yo SA',
    lugar_expedicion: '06000',
    rfc_receptor: OTRO,
    nombre_receptor: 'Otro SC',
    uso_cfdi: 'G03',
    subtotal: 100,
    descuento: 0,
    total: 116,
    moneda: 'MXN',
    tipo_cambio: 1,
    metodo_pago: 'PUE',
    forma_pago: '03',
    condiciones_pago: null,
    impuestos: [],
    conceptos: [],
    nomina: null,
    pagos: [],
    ...p,
  };
}
