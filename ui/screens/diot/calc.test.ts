import { describe, expect, it } from 'vitest';
import {
  archivoTxt,
  celdaMonto,
  celdaTotal,
  compararIva,
  libroDiot,
  lineasTxt,
  lineasVisibles,
  mesYAnio,
  notasLinea,
  periodoAnterior,
  regionOcho,
  totalesDiot,
  type DiotLinea,
} from './calc';

const linea = (rfc: string, nombre: string, v: Partial<DiotLinea> = {}): DiotLinea => ({
  tipo_tercero: rfc ? '04' : '15',
  tipo_operacion: rfc ? '03' : '87',
  rfc_tercero: rfc,
  nombre,
  num_cfdi: 1,
  total_operaciones: 1160,
  iva_16: 160,
  iva_8: 0,
  iva_0: 0,
  iva_exento: 0,
  iva_retenido: 0,
  base_16: 1000,
  ...v,
});

const LINEAS = [linea('AAA010101AAA', 'Acme', { num_cfdi: 2, total_operaciones: 1234567 }), linea('', 'Público')];

describe('period', () => {
  it.each([
    [new Date(2025, 2, 1), '2025-02'],
    [new Date(2025, 2, 31, 23, 59), '2025-02'],
    [new Date(2026, 0, 10), '2025-12'],
  ])('opened %s → %s', (hoy, esperado) => expect(periodoAnterior(hoy)).toBe(esperado));

  it.each([
    ['2025-01', { mes: 'Enero', anio: '2025' }],
    ['2025-13', { mes: '13', anio: '2025' }],
    ['', { mes: '', anio: '' }],
  ])('%s is read as %j', (p, esperado) => expect(mesYAnio(p)).toEqual(esperado));
});

describe('figures', () => {
  it('totals cover all lines, the search only the view', () => {
    expect(lineasVisibles(LINEAS, 'acm')).toHaveLength(1);
    expect(lineasVisibles(LINEAS, 'aaa0')).toHaveLength(1);
    expect(lineasVisibles(LINEAS, 'nadie')).toHaveLength(0);
    expect(totalesDiot(LINEAS)).toEqual({
      num_cfdi: 3,
      total_operaciones: 1235727,
      iva_16: 320,
      iva_8: 0,
      iva_0: 0,
      iva_exento: 0,
      iva_retenido: 0,
    });
  });

  it.each([
    [0, '—'],
    [1234567, '1,234,567'],
    [-5, '-5'],
  ])('amount cell %s', (v, t) => expect(celdaMonto(v)).toBe(t));

  it.each([
    ['iva_16', 0, '0'],
    ['total_operaciones', 0, '0'],
    ['iva_8', 0, '—'],
    ['iva_retenido', 1500, '1,500'],
  ] as const)('footer %s of %s', (c, v, t) => expect(celdaTotal(c, v)).toBe(t));
});

describe('exports', () => {
  it('writes every line with its kind of third party, named after the period', () => {
    const libro = libroDiot(LINEAS, '', '2025-03');
    expect(libro.archivo).toBe('DIOT__2025-03.xlsx');
    expect(libro.hojas[0].nombre).toBe('DIOT 2025-03');
    expect(libro.hojas[0].registros.map((r) => r['Tipo Tercero'])).toEqual(['04 - Nacional', '15 - Global/Sin RFC']);
    expect(Object.keys(libro.hojas[0].registros[0])).toEqual([
      'Tipo Tercero', 'Tipo Operación', 'RFC', 'Nombre', 'Núm. CFDIs', 'Total Operaciones', 'IVA 16%', 'IVA 8%', 'IVA 0%',
      'Exento', 'IVA Retenido', 'No Objeto', 'Devoluciones', 'Región 8%', 'Observaciones',
    ]);
    expect(libro.hojas[0].anchos).toHaveLength(15);
    expect(archivoTxt('EKU9003173C9', '2025-03')).toBe('DIOT_EKU9003173C9_2025-03.txt');
  });

  it('carries the refunds of every section, the region and what the file could not declare', () => {
    const l = linea('AAA010101AAA', 'Acme', {
      devoluciones_16: 100,
      devoluciones_rfn: 10,
      base_no_objeto: 250,
      region_8: 'norte',
      devoluciones_no_declaradas: 500,
    });
    const [r] = libroDiot([l], 'X', '2025-03').hojas[0].registros;
    expect([r['No Objeto'], r.Devoluciones, r['Región 8%']]).toEqual([250, 110, 'norte']);
    expect(r.Observaciones).toMatch(/^No declarado: devoluciones, descuentos o bonificaciones por \$500\.00\./);
  });

  it('the batch file leaves out the lines with nothing to declare', () => {
    const vacia = linea('BBB010101BBB', 'Solo nota de crédito', { sin_montos: true });
    expect(lineasTxt([LINEAS[0], vacia, LINEAS[1]])).toEqual(LINEAS);
  });
});

describe('what a line could not declare', () => {
  it.each([
    ['everything declared', {}, []],
    [
      'a credit note with no purchase in its section',
      {
        devoluciones_no_declaradas: 2000,
        iva_no_declarado: 320,
        no_declarado_por_seccion: [
          { seccion: '16', valor: 0, devoluciones: 2000, devoluciones_no_declaradas: 2000, iva_no_declarado: 320 },
        ],
        sin_montos: true,
      },
      [
        'No declarado a 16 %: devoluciones, descuentos o bonificaciones por $2,000.00 e IVA restituido por $320.00. ' +
          'Las notas de crédito del mes a 16 % ($2,000.00 de valor) no tienen compras del mes a 16 % a este ' +
          'proveedor de las que descontarse. El archivo del SAT no admite devoluciones mayores que el valor de los ' +
          'actos ni IVA negativo. El IVA restituido disminuye el IVA acreditable de tu declaración del mes (art. 7 LIVA).',
        'No se incluye en el TXT: no tiene montos que declarar este mes.',
      ],
    ],
    [
      // 1,392 returned at 16 % against 2,240 bought, of which 1,160 at 16 %: only that section is exceeded.
      'a credit note past its own section only',
      {
        devoluciones_no_declaradas: 200,
        iva_no_declarado: 32,
        no_declarado_por_seccion: [
          { seccion: '16', valor: 1000, devoluciones: 1200, devoluciones_no_declaradas: 200, iva_no_declarado: 32 },
        ],
      },
      [
        'No declarado a 16 %: devoluciones, descuentos o bonificaciones por $200.00 e IVA restituido por $32.00. ' +
          'Las notas de crédito del mes a 16 % ($1,200.00 de valor) exceden las compras del mes a 16 % a este ' +
          'proveedor ($1,000.00). El archivo del SAT no admite devoluciones mayores que el valor de los actos ni IVA ' +
          'negativo. El IVA restituido disminuye el IVA acreditable de tu declaración del mes (art. 7 LIVA).',
      ],
    ],
    [
      'two border sections, one with only IVA given back',
      {
        devoluciones_no_declaradas: 50,
        iva_no_declarado: 8,
        no_declarado_por_seccion: [
          { seccion: 'rfn', valor: 100, devoluciones: 150, devoluciones_no_declaradas: 50, iva_no_declarado: 0 },
          { seccion: 'rfs', valor: 100, devoluciones: 100, devoluciones_no_declaradas: 0, iva_no_declarado: 8 },
        ],
      },
      [
        'No declarado a 8 % en la región fronteriza norte: devoluciones, descuentos o bonificaciones por $50.00. ' +
          'Las notas de crédito del mes a 8 % en la región fronteriza norte ($150.00 de valor) exceden las compras ' +
          'del mes a 8 % en la región fronteriza norte a este proveedor ($100.00). El archivo del SAT no admite ' +
          'devoluciones mayores que el valor de los actos ni IVA negativo.',
        'No declarado a 8 % en la región fronteriza sur: IVA restituido por $8.00. El IVA de las notas de crédito ' +
          'del mes a 8 % en la región fronteriza sur excede el IVA de las compras del mes a 8 % en la región ' +
          'fronteriza sur a este proveedor. El archivo del SAT no admite devoluciones mayores que el valor de los ' +
          'actos ni IVA negativo. El IVA restituido disminuye el IVA acreditable de tu declaración del mes (art. 7 ' +
          'LIVA).',
      ],
    ],
    [
      // A line without its sections says what was left out, never that the month was exceeded.
      'only IVA given back, without the sections',
      { iva_no_declarado: 80 },
      [
        'No declarado: IVA restituido por $80.00. El archivo del SAT no admite devoluciones mayores que el valor de ' +
          'los actos ni IVA negativo. El IVA restituido disminuye el IVA acreditable de tu declaración del mes ' +
          '(art. 7 LIVA).',
      ],
    ],
    [
      'values and withholding below zero',
      { valor_no_declarado: 200, retencion_no_declarada: 16 },
      [
        'No declarado: $200.00 de actos a tasa 0 %, exentos o no objeto que las notas de crédito dejan por debajo de ' +
          'cero; el archivo no admite valores negativos.',
        'No declarado: $16.00 de IVA retenido que las notas de crédito dejan por debajo de cero.',
      ],
    ],
    [
      'rate-0 lines stored without their factor',
      { tasa_cero_sin_factor: 2 },
      [
        '2 líneas de IVA a tasa 0 guardadas sin su tipo de factor se declararon como exentas; reimporta la carpeta ' +
          'de XML para distinguir la tasa 0 % de lo exento.',
      ],
    ],
    [
      'one such line',
      { tasa_cero_sin_factor: 1 },
      [
        'Una línea de IVA a tasa 0 guardada sin su tipo de factor se declaró como exenta; reimporta la carpeta de XML ' +
          'para distinguir la tasa 0 % de lo exento.',
      ],
    ],
    [
      'a CFDI 3.2 stored before its rate was read',
      { iva_sin_tasa: 5600, lineas_sin_tasa: 1, sin_montos: true },
      [
        'No declarado: IVA por $5,600.00 de una línea guardada sin su tasa o con ella mal leída: CFDI 3.2 importados ' +
          'con una versión anterior, que no leía bien la tasa de ese formato. Reimporta la carpeta de XML para ' +
          'declararlo.',
        'No se incluye en el TXT: no tiene montos que declarar este mes.',
      ],
    ],
    [
      'CFDI 3.2 at rate 0, and bases worked out',
      { iva_sin_tasa: 320, lineas_sin_tasa: 2, tasa_cero_cfdi_32: 2, bases_calculadas: 3 },
      [
        'No declarado: IVA por $320.00 de 2 líneas guardadas sin su tasa o con ella mal leída: CFDI 3.2 importados ' +
          'con una versión anterior, que no leía bien la tasa de ese formato. Reimporta la carpeta de XML para ' +
          'declararlo.',
        '2 líneas de IVA a tasa 0 de CFDI 3.2 se declararon a tasa 0 %: ese formato no indica el tipo de factor, así ' +
          'que no distingue lo exento.',
        'La base de 3 líneas de IVA se calculó como IVA ÷ tasa: los CFDI 3.2 y 3.3 no indican la base en los ' +
          'impuestos del comprobante. Los 3.3 la indican en sus conceptos: si se importaron con una versión ' +
          'anterior, que no la guardaba, reimporta la carpeta de XML.',
      ],
    ],
    [
      'one of each',
      { tasa_cero_cfdi_32: 1, bases_calculadas: 1 },
      [
        'Una línea de IVA a tasa 0 de CFDI 3.2 se declaró a tasa 0 %: ese formato no indica el tipo de factor, así ' +
          'que no distingue lo exento.',
        'La base de una línea de IVA se calculó como IVA ÷ tasa: los CFDI 3.2 y 3.3 no indican la base en los ' +
          'impuestos del comprobante. Los 3.3 la indican en sus conceptos: si se importaron con una versión ' +
          'anterior, que no la guardaba, reimporta la carpeta de XML.',
      ],
    ],
    [
      'CFDI 3.2 stored with their type as written',
      { cfdi_32_sin_tipo: 2 },
      [
        '2 CFDI 3.2 de este proveedor se guardaron con una versión anterior, que no leía el tipo de ese formato ' +
          '(ingreso, egreso, traslado): una nota de crédito cuenta como compra y el reporte de IVA deja fuera su ' +
          'total. Reimporta la carpeta de XML para leerlo.',
      ],
    ],
    [
      'one of them',
      { cfdi_32_sin_tipo: 1 },
      [
        'Un CFDI 3.2 de este proveedor se guardó con una versión anterior, que no leía el tipo de ese formato ' +
          '(ingreso, egreso, traslado): una nota de crédito cuenta como compra y el reporte de IVA deja fuera su ' +
          'total. Reimporta la carpeta de XML para leerlo.',
      ],
    ],
    [
      'the region of credit notes with no related CFDI stored',
      { notas_region_mes: 1, notas_region_propia: 2 },
      [
        'La región fronteriza de una nota de crédito a 8 % se tomó de las compras a 8 % del mes a este proveedor, ' +
          'todas de esa región, pues no tiene guardado un CFDI relacionado de una sola región. Si se importó con ' +
          'una versión anterior, que no guardaba los CFDI relacionados, reimporta la carpeta de XML.',
        'La región fronteriza de 2 notas de crédito a 8 % se tomó de su propio código postal de expedición, pues no ' +
          'tienen guardado un CFDI relacionado de una sola región ni hay compras a 8 % del mes a este proveedor de ' +
          'una sola región. Si se importaron con una versión anterior, que no guardaba los CFDI relacionados, ' +
          'reimporta la carpeta de XML.',
      ],
    ],
  ] as [string, Partial<DiotLinea>, string[]][])('%s', (_, v, notas) => {
    expect(notasLinea(linea('AAA010101AAA', 'Acme', v))).toEqual(notas);
  });

  it.each([
    [{}, ''],
    [{ region_8: 'sur' }, 'IVA 8 %: región fronteriza sur, según el código postal de expedición del CFDI.'],
    [
      { region_8: 'norte', region_8_supuesta: true },
      'IVA 8 %: región fronteriza norte (el código postal de expedición de algún CFDI no está en un estado ' +
        'fronterizo: se usó la región norte).',
    ],
  ] as [Partial<DiotLinea>, string][])('region of %j', (v, t) => {
    expect(regionOcho(linea('AAA010101AAA', 'Acme', v))).toBe(t);
  });
});

describe('creditable IVA against the VAT report', () => {
  const conIva = (v: Partial<DiotLinea>) => linea('AAA010101AAA', 'Acme', { iva_acred_16: 0, ...v });

  it.each([
    ['the same', [conIva({ iva_acred_16: 160 }), conIva({ iva_acred_rfn: 72, iva_acred_rfs: 8 })], 240, []],
    // A credit note of 240 against an invoice of 160 in the month: the report nets -80, the DIOT
    // declares 0 and says the 80.
    [
      'IVA given back past the month',
      [conIva({ iva_no_declarado: 80 })],
      -80,
      [
        'IVA restituido por notas de crédito que excede el de las compras del mes a su proveedor a la misma tasa y ' +
          'región, que la DIOT no declara: $80.00.',
      ],
    ],
    ['rounding to whole pesos', [conIva({ iva_acred_16: 24 }), conIva({ iva_acred_16: 10 })], 34.4, ['Redondeo a pesos de cada proveedor: -$0.40.']],
    [
      'IVA of CFDIs the DIOT leaves out',
      [conIva({ iva_acred_16: 160 })],
      176,
      ['IVA de CFDIs recibidos que la DIOT no incluye (complementos de pago o nómina): $16.00.'],
    ],
    [
      'IVA of lines stored without their rate',
      [conIva({ iva_acred_16: 160 }), conIva({ iva_sin_tasa: 5600, lineas_sin_tasa: 1 })],
      5760,
      [
        'IVA de líneas guardadas sin su tasa o con ella mal leída (CFDI 3.2 importados con una versión anterior), ' +
          'que la DIOT no declara: $5,600.00.',
      ],
    ],
    [
      'both',
      [conIva({ iva_acred_16: 0, iva_no_declarado: 320 }), conIva({ iva_acred_16: 100 })],
      100 - 320 + 16,
      [
        'IVA restituido por notas de crédito que excede el de las compras del mes a su proveedor a la misma tasa y ' +
          'región, que la DIOT no declara: $320.00.',
        'IVA de CFDIs recibidos que la DIOT no incluye (complementos de pago o nómina): $16.00.',
      ],
    ],
  ] as [string, DiotLinea[], number, string[]][])('%s', (_, lineas, reporte, causas) => {
    const c = compararIva(lineas, reporte);
    expect(c.causas).toEqual(causas);
    expect(c.diferencia).toBeCloseTo(causas.length ? c.diot - reporte : 0, 9);
  });
});
