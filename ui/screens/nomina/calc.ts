// Nómina: the grouping by month and by worker, the year totals, the worker count, and the
// three-sheet workbook.
import { centavos, suma, type LibroExport } from '../../components/exportes';
import { nombreMes } from '../../lib/meses';

export interface NominaDetalle {
  uuid: string;
  fecha: string;
  fecha_pago: string;
  tipo_nomina: string;
  rfc_receptor: string;
  nombre_receptor: string;
  curp_trabajador: string;
  num_seguridad_social: string;
  tipo_contrato: string;
  num_dias_pagados: number;
  salario_base: number;
  salario_diario_integrado: number;
  total_percepciones: number;
  total_deducciones: number;
  total_otros_pagos: number;
  neto: number;
}

export interface ResumenMes {
  mes: string;
  cfdi_count: number;
  trabajadores: number;
  total_percepciones: number;
  total_deducciones: number;
  total_otros_pagos: number;
  neto: number;
}

export interface ResumenTrabajador {
  rfc_receptor: string;
  nombre_receptor: string;
  curp: string;
  nss: string;
  tipo_contrato: string;
  cfdi_count: number;
  dias_pagados: number;
  total_percepciones: number;
  total_deducciones: number;
  total_otros_pagos: number;
  neto: number;
}

const texto = new Intl.Collator('es-MX');

export function agruparPorMes(filas: NominaDetalle[]): ResumenMes[] {
  const meses = new Map<string, ResumenMes & { rfcs: Set<string> }>();
  for (const f of filas) {
    const mes = f.fecha.slice(0, 7);
    let m = meses.get(mes);
    if (!m) {
      m = {
        mes,
        cfdi_count: 0,
        trabajadores: 0,
        total_percepciones: 0,
        total_deducciones: 0,
        total_otros_pagos: 0,
        neto: 0,
        rfcs: new Set(),
      };
      meses.set(mes, m);
    }
    m.cfdi_count += 1;
    m.total_percepciones += f.total_percepciones;
    m.total_deducciones += f.total_deducciones;
    m.total_otros_pagos += f.total_otros_pagos;
    m.neto += f.neto;
    m.rfcs.add(f.rfc_receptor);
  }
  return [...meses.values()]
    .map(({ rfcs, ...m }) => ({ ...m, trabajadores: rfcs.size }))
    .sort((a, b) => texto.compare(a.mes, b.mes));
}

const claveTrabajador = (f: NominaDetalle) => f.rfc_receptor || f.curp_trabajador || f.nombre_receptor;

export function agruparPorTrabajador(filas: NominaDetalle[]): ResumenTrabajador[] {
  const grupos = new Map<string, ResumenTrabajador>();
  for (const f of filas) {
    const k = claveTrabajador(f);
    let t = grupos.get(k);
    if (!t) {
      t = {
        rfc_receptor: f.rfc_receptor,
        nombre_receptor: f.nombre_receptor,
        curp: f.curp_trabajador,
        nss: f.num_seguridad_social,
        tipo_contrato: f.tipo_contrato,
        cfdi_count: 0,
        dias_pagados: 0,
        total_percepciones: 0,
        total_deducciones: 0,
        total_otros_pagos: 0,
        neto: 0,
      };
      grupos.set(k, t);
    }
    t.cfdi_count += 1;
    t.dias_pagados += f.num_dias_pagados;
    t.total_percepciones += f.total_percepciones;
    t.total_deducciones += f.total_deducciones;
    t.total_otros_pagos += f.total_otros_pagos;
    t.neto += f.neto;
  }
  // Array sort is stable: equal names keep the order of their first appearance.
  return [...grupos.values()].sort((a, b) => texto.compare(a.nombre_receptor, b.nombre_receptor));
}

export function buscarTrabajadores(lista: ResumenTrabajador[], busqueda: string): ResumenTrabajador[] {
  if (busqueda === '') return lista;
  const q = busqueda.toLowerCase();
  return lista.filter(
    (t) =>
      t.nombre_receptor.toLowerCase().includes(q) ||
      t.rfc_receptor.toLowerCase().includes(q) ||
      t.curp.toLowerCase().includes(q),
  );
}

export function totalesAnio(filas: NominaDetalle[]) {
  return {
    percepciones: suma(filas, (f) => f.total_percepciones),
    deducciones: suma(filas, (f) => f.total_deducciones),
    otros: suma(filas, (f) => f.total_otros_pagos),
    neto: suma(filas, (f) => f.neto),
  };
}

/** Distinct workers over all rows: the RFC, or the CURP when the RFC is empty. */
export function cuentaTrabajadores(filas: NominaDetalle[]): number {
  return new Set(filas.map((f) => f.rfc_receptor || f.curp_trabajador)).size;
}

/** Days paid as a plain number without the noise of float sums (15.1 + 15.2 reads 30.3). */
export function textoDias(dias: number): string {
  return String(Math.round(dias * 1000) / 1000);
}

const nombreTipo = (t: string) => (t === 'O' ? 'Ordinaria' : t === 'E' ? 'Extraordinaria' : t);

/** The payroll type in words; a receipt with an ordinary and an extraordinary complement ("O,E")
 *  names both, so that a filter on either finds it. */
export const tipoNomina = (t: string) => t.split(',').map(nombreTipo).join(' y ');

/** A sum as the workbook writes it: whole cents, without the noise of float sums. */
const alCentavo = (v: number) => centavos(v) / 100;

export function libroNomina(filas: NominaDetalle[], rfc: string, anio: string): LibroExport {
  return {
    hojas: [
      {
        nombre: 'Por Mes',
        registros: agruparPorMes(filas).map((m) => ({
          Mes: nombreMes(m.mes),
          Período: m.mes,
          'CFDIs emitidos': m.cfdi_count,
          Trabajadores: m.trabajadores,
          Percepciones: alCentavo(m.total_percepciones),
          Deducciones: alCentavo(m.total_deducciones),
          'Otros pagos': alCentavo(m.total_otros_pagos),
          Neto: alCentavo(m.neto),
        })),
        anchos: [14, 10, 14, 14, 14, 14, 14, 14],
      },
      {
        nombre: 'Por Trabajador',
        registros: agruparPorTrabajador(filas).map((t) => ({
          Nombre: t.nombre_receptor,
          RFC: t.rfc_receptor,
          CURP: t.curp,
          NSS: t.nss,
          'Tipo contrato': t.tipo_contrato,
          CFDIs: t.cfdi_count,
          'Días pagados': t.dias_pagados,
          Percepciones: alCentavo(t.total_percepciones),
          Deducciones: alCentavo(t.total_deducciones),
          'Otros pagos': alCentavo(t.total_otros_pagos),
          Neto: alCentavo(t.neto),
        })),
        anchos: [40, 14, 20, 14, 16, 8, 12, 14, 14, 14, 14],
      },
      {
        nombre: 'Detalle CFDIs',
        registros: filas.map((f) => ({
          UUID: f.uuid,
          Fecha: f.fecha,
          'Fecha pago': f.fecha_pago,
          'Tipo nómina': tipoNomina(f.tipo_nomina),
          'RFC Receptor': f.rfc_receptor,
          Nombre: f.nombre_receptor,
          CURP: f.curp_trabajador,
          NSS: f.num_seguridad_social,
          'Días pagados': f.num_dias_pagados,
          'Salario base': f.salario_base,
          SDI: f.salario_diario_integrado,
          Percepciones: f.total_percepciones,
          Deducciones: f.total_deducciones,
          'Otros pagos': f.total_otros_pagos,
          Neto: f.neto,
        })),
      },
    ],
    archivo: `Nomina_${rfc}_${anio}.xlsx`,
  };
}
