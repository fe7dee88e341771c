// jsdom lays nothing out: the area's width and scroll, and each cell's place, are given.
import { describe, expect, it } from 'vitest';
import { vigilarCeldas } from './celdasEnteras';

/** A cell from `desde` to `hasta` in the table's own coordinates, with `relleno` px of padding
 *  at each side. */
type Celda = [desde: number, hasta: number, relleno?: number];

/** An area `ancho` px wide holding one table of `filas`, scrolled to `x`; the held columns as
 *  MarcoTabla sets them. */
function montar(filas: Celda[][], ancho: number, clases: string[] = []) {
  let x = 0;
  const area = document.createElement('div');
  area.classList.add(...clases);
  Object.defineProperty(area, 'clientWidth', { get: () => ancho });
  Object.defineProperty(area, 'scrollLeft', { get: () => x });
  area.getBoundingClientRect = () => DOMRect.fromRect({ x: 40, y: 0, width: ancho, height: 100 });
  const tabla = document.createElement('table');
  for (const fila of filas) {
    const tr = tabla.insertRow();
    for (const [desde, hasta, relleno = 0] of fila) {
      const td = tr.insertCell();
      td.style.paddingLeft = td.style.paddingRight = `${relleno}px`;
      // Where the page shows it: the area's left edge, less what is scrolled away.
      td.getBoundingClientRect = () => DOMRect.fromRect({ x: 40 + desde - x, y: 0, width: hasta - desde, height: 20 });
    }
  }
  area.append(tabla);
  document.body.append(area);
  const vigia = vigilarCeldas(area);
  return {
    /** Scrolls to `a` as the page would. */
    desplazar(a: number) {
      x = a;
      area.dispatchEvent(new Event('scroll'));
    },
    /** Per row, "1" for a cell left blank and "0" for one shown. */
    marcas: () => [...tabla.rows].map((r) => [...r.cells].map((c) => (c.hasAttribute('data-cortada') ? '1' : '0')).join('')),
    soltar: () => {
      vigia.soltar();
      area.remove();
    },
  };
}

// Five columns of 100 px in an area 300 px wide.
const CINCO: Celda[] = [
  [0, 100],
  [100, 200],
  [200, 300],
  [300, 400],
  [400, 500],
];

describe('cells shown whole or left blank', () => {
  it.each([
    ['at the start, the cells past the right edge', [], 0, '00011'],
    ['scrolled, a cell cut at each edge', [], 50, '10011'],
    ['scrolled to the end', [], 200, '11000'],
    // Half a pixel of leeway at each edge for cells placed on fractions of a pixel.
    ['scrolled past a column by under half a pixel', [], 100.4, '10001'],
    ['scrolled past a column by more than half a pixel', [], 100.6, '11001'],
    ['at the start, the first column held', ['primera-fija'], 0, '00011'],
    // The held first column covers what scrolls under it.
    ['scrolled, what passes under the held first column', ['primera-fija'], 50, '01011'],
    ['scrolled a whole column, under the held first column', ['primera-fija'], 100, '01001'],
    // The held last column stands at the right edge: what is left of the area ends at 200.
    ['at the start, the last column held', ['ultima-fija'], 0, '00110'],
    ['scrolled, what passes under the held last column', ['ultima-fija'], 150, '11010'],
    ['both held', ['primera-fija', 'ultima-fija'], 100, '01010'],
    ['both held, at the end', ['primera-fija', 'ultima-fija'], 200, '01100'],
  ])('%s', (_, clases, x, esperado) => {
    const t = montar([CINCO], 300, clases);
    t.desplazar(x);
    expect(t.marcas()).toEqual([esperado]);
    t.soltar();
  });

  it.each([
    ['a cell over the edge by under half a pixel is whole', [[0, 150], [150, 300.4]], '00'],
    ['a cell over the edge by more than half a pixel is blank', [[0, 150], [150, 300.6]], '01'],
    // Only the content counts: the padding may pass under an edge.
    ['a cell whose padding alone passes the edge is whole', [[0, 150], [150, 310, 12]], '00'],
    ['a cell whose content passes the edge is blank', [[0, 150], [150, 310, 8]], '01'],
    // A cell wider than the area is cut at both edges.
    ['a cell wider than the area is blank', [[-10, 400]], '1'],
  ] as [string, Celda[], string][])('%s', (_, fila, esperado) => {
    const t = montar([fila], 300);
    expect(t.marcas()).toEqual([esperado]);
    t.soltar();
  });

  it('a row of another shape (a total spanning two columns) is judged by its own cells', () => {
    const total: Celda[] = [
      [0, 200],
      [200, 300],
      [300, 400],
      [400, 500],
    ];
    const t = montar([CINCO, CINCO, total], 300, ['primera-fija']);
    // Its held first cell is as wide as the two columns it spans.
    t.desplazar(100);
    expect(t.marcas()).toEqual(['01001', '01001', '0101']);
    t.desplazar(0);
    expect(t.marcas()).toEqual(['00011', '00011', '0011']);
    t.soltar();
  });

  it('a scroll after the watch stops changes nothing', () => {
    const t = montar([CINCO], 300);
    t.soltar();
    t.desplazar(50);
    expect(t.marcas()).toEqual(['00011']);
  });
});
