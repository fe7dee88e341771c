// A company's year of CFDIs (AAA010101AAA), for the layout tests of both engines (ui/e2e/
// maquetacion.e2e.ts and tests/shell_maquetacion.test.sh) and for looking at the screens by hand:
// the twelve months up to this one, with invoices issued and received in pesos, dollars and euros,
// credit notes, instalment invoices with their payment receipts (in "XXX", no currency, as the
// SAT has them), payroll and the DIOT's generic
// supplier, and, last month (the DIOT's period), the longest figures a screen must hold:
//   an instalment invoice issued of $899,999,999.99 at 0 % IVA (an export), $456,789,012.34 paid
//   an invoice received of $950,000,000.00, so that month's IVA neto is about -$130,000,000
//   a payslip whose net is $979,753,086.42
// Every figure a report adds up stays under $1,000,000,000.00, whatever `n` (about how many CFDIs).
// One expression: the window test pastes it into its page script. The same `hoy`, the same list.
({ n = 300, hoy = new Date() } = {}) => {
  const YO = 'AAA010101AAA';
  let semilla = 20240611;
  const azar = () => ((semilla = (semilla * 1103515245 + 12345) % 2147483648) / 2147483648);
  const entre = (a, b) => a + Math.floor(azar() * (b - a + 1));
  const r2 = (x) => Math.round(x * 100) / 100;
  const dos = (v) => String(v).padStart(2, '0');
  let cuenta = 0;
  const uuid = () => {
    cuenta += 1;
    const h = cuenta.toString(16).toUpperCase().padStart(8, '0');
    return `${h}-5A5A-4B4B-8C8C-${h}0000`;
  };
  // The twelve months up to this one, oldest first, as [year, month].
  const meses = [];
  for (let k = 11; k >= 0; k--) {
    const d = new Date(hoy.getFullYear(), hoy.getMonth() - k, 1);
    meses.push([d.getFullYear(), d.getMonth() + 1]);
  }
  const fechaEn = ([a, m], dia, hora = 10) => `${a}-${dos(m)}-${dos(dia)}T${dos(hora)}:${dos(entre(0, 59))}:00`;
  const CLIENTES = [
    ['CLI010101CL1', 'Comercializadora del Bajío SA de CV'],
    ['CLI020202CL2', 'Distribuidora Nacional de Alimentos y Bebidas del Centro SA de CV'],
    ['CLI030303CL3', 'Grupo Constructor Peninsular SAPI de CV'],
    ['CLI040404CL4', 'Servicios Integrales de Logística SC'],
  ];
  const PROVEEDORES = [
    ['PRO010101PR1', 'Papelería y Consumibles de Oficina SA de CV'],
    ['PRO020202PR2', 'Transportes Refrigerados del Norte SA de CV'],
    ['PRO030303PR3', 'Arrendadora de Equipo Industrial SA de CV'],
    ['PRO040404PR4', 'Consultores Fiscales Asociados SC'],
    ['XAXX010101000', 'Público en General'],
  ];
  const TRABAJADORES = Array.from({ length: 6 }, (_, i) => [
    `EMP0${i + 1}0101EM${i + 1}`,
    ['Ana López Hernández', 'Bruno Martínez Ruiz', 'Carla Sánchez Díaz', 'Diego Ramírez Torres',
      'Elena Gómez Castillo', 'Fernando Jiménez Morales'][i],
    `EMUX0${i + 1}0101HDFXXX0${i + 1}`,
  ]);
  const cfdis = [];
  const base = (tipo, fecha, [rfcE, nomE], [rfcR, nomR], subtotal, extra = {}) => {
    const c = {
      uuid: uuid(), version: '4.0', tipo, estatus: 'Vigente', serie: 'A', folio: String(cuenta), fecha,
      fecha_timbrado: fecha, sello_cfd: '', no_certificado_sat: '', rfc_emisor: rfcE, nombre_emisor: nomE,
      lugar_expedicion: '06000', rfc_receptor: rfcR, nombre_receptor: nomR, uso_cfdi: 'G03', subtotal,
      descuento: 0, total: subtotal, moneda: 'MXN', tipo_cambio: 1, metodo_pago: 'PUE', forma_pago: '03',
      condiciones_pago: null, impuestos: [], conceptos: [], nomina: null, pagos: [], ...extra,
    };
    c.conceptos = [{ clave_prod_serv: '84111506', descripcion: 'Servicios de contabilidad', cantidad: 1,
      clave_unidad: 'E48', unidad: 'Servicio', valor_unitario: subtotal, importe: subtotal, descuento: 0 }];
    return c;
  };
  // An invoice with 16 % IVA transferred; `iva` overrides the computed tax (a round total).
  const factura = (tipo, fecha, emisor, receptor, subtotal, extra = {}, iva = r2(subtotal * 0.16)) => {
    const c = base(tipo, fecha, emisor, receptor, subtotal, extra);
    c.impuestos = [{ tipo: 'IVA', traslado_retencion: 'Traslado', tasa: 0.16, importe: iva, base_impuesto: subtotal }];
    c.total = r2(subtotal + iva);
    return c;
  };
  const nomina = (fecha, [rfc, nombre, curp], percepciones, deducciones) => {
    const c = base('Nomina', fecha, [YO, 'Mi Empresa SA de CV'], [rfc, nombre], percepciones, {
      uso_cfdi: 'CN01', forma_pago: '99', serie: 'N',
    });
    c.total = r2(percepciones - deducciones);
    c.descuento = deducciones;
    const dia = fecha.slice(0, 10);
    c.nomina = {
      version_nomina: '1.2', tipo_nomina: 'O', fecha_pago: dia, fecha_inicial_pago: `${dia.slice(0, 8)}01`,
      fecha_final_pago: dia, num_dias_pagados: 15, total_percepciones: percepciones, total_deducciones: deducciones,
      total_otros_pagos: 0, rfc_patron: YO, curp_trabajador: curp, num_seguridad_social: '12345678901',
      tipo_contrato: '01', tipo_jornada: '01', salario_base: 850, salario_diario_integrado: 890.5,
      percepciones: [{ tipo_percepcion: '001', concepto: 'Sueldo', importe_gravado: percepciones, importe_exento: 0 }],
      deducciones: [{ tipo_deduccion: '002', concepto: 'ISR', importe: deducciones }],
    };
    return c;
  };
  const pago = (fecha, factura, parcialidad, anterior, pagado) =>
    base('Pago', fecha, [factura.rfc_emisor, factura.nombre_emisor], [factura.rfc_receptor, factura.nombre_receptor], 0, {
      uso_cfdi: 'CP01', metodo_pago: null, forma_pago: null, serie: 'P', moneda: 'XXX',
      pagos: [{ uuid_doc: factura.uuid, num_parcialidad: parcialidad, imp_saldo_ant: anterior, imp_pagado: pagado,
        imp_saldo_insoluto: r2(anterior - pagado), moneda_dr: 'MXN', fecha_pago: fecha }],
    });

  const porMes = Math.max(8, Math.round(n / 12));
  // The ordinary invoices of a longer list are smaller, so the sums stay put.
  const escala = Math.min(1, 300 / n);
  const importe = (a, b) => r2(entre(a, b) * escala + entre(0, 99) / 100);
  meses.forEach((mes, i) => {
    for (let k = 0; k < porMes; k++) {
      const dia = entre(1, 28);
      const cliente = CLIENTES[k % CLIENTES.length];
      const proveedor = PROVEEDORES[k % PROVEEDORES.length];
      switch (k % 8) {
        case 0:
        case 1:
          cfdis.push(factura('Ingreso', fechaEn(mes, dia), [YO, 'Mi Empresa SA de CV'], cliente, importe(1_000, 900_000)));
          break;
        case 2:
          cfdis.push(factura('Ingreso', fechaEn(mes, dia), proveedor, [YO, 'Mi Empresa SA de CV'], importe(500, 400_000)));
          break;
        case 3: {
          // Dollars and euros at their own exchange rate.
          const [moneda, tc] = k % 16 === 3 ? ['USD', 17.1234] : ['EUR', 18.9876];
          cfdis.push(factura('Ingreso', fechaEn(mes, dia), [YO, 'Mi Empresa SA de CV'], cliente, importe(100, 20_000), { moneda, tipo_cambio: tc }));
          break;
        }
        case 4:
          cfdis.push(factura('Egreso', fechaEn(mes, dia), [YO, 'Mi Empresa SA de CV'], cliente, importe(100, 30_000), { uso_cfdi: 'G02' }));
          break;
        case 5: {
          const f = factura('Ingreso', fechaEn(mes, Math.min(dia, 20)), [YO, 'Mi Empresa SA de CV'], cliente, importe(10_000, 500_000), { metodo_pago: 'PPD', forma_pago: '99' });
          cfdis.push(f);
          if (k % 3 !== 2) cfdis.push(pago(fechaEn(mes, Math.min(dia, 20) + 5, 12), f, 1, f.total, k % 3 === 0 ? f.total : r2(f.total / 2)));
          break;
        }
        default: {
          const t = TRABAJADORES[k % TRABAJADORES.length];
          cfdis.push(nomina(fechaEn(mes, 15), t, 18_000 + 1_000 * (k % 5), 2_500 + 100 * (k % 5)));
        }
      }
    }
    if (i === 10) {
      cfdis.push(factura('Ingreso', fechaEn(mes, 12), PROVEEDORES[2], [YO, 'Mi Empresa SA de CV'], 818_965_517.24, {}, 131_034_482.76));
      cfdis.push(nomina(fechaEn(mes, 28), TRABAJADORES[0], 979_753_086.42 + 1_500, 1_500));
      const f = base('Ingreso', fechaEn(mes, 1), [YO, 'Mi Empresa SA de CV'], CLIENTES[2], 899_999_999.99,
        { metodo_pago: 'PPD', forma_pago: '99' });
      f.impuestos = [{ tipo: 'IVA', traslado_retencion: 'Traslado', tasa: 0, importe: 0, base_impuesto: f.subtotal }];
      cfdis.push(f, pago(fechaEn(mes, 2, 12), f, 1, f.total, 456_789_012.34));
    }
  });
  return cfdis;
};
