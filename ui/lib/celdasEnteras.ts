// A table area that scrolls sideways (MarcoTabla, the Facturas grid) shows each cell whole or
// leaves it blank: a figure cut by the area's edge, or by a held column, reads as another,
// smaller number ("$358,9" of $358,912,345.67). The cells' places are measured once per layout,
// one row of each shape (rows with the same column spans share them); a scroll only compares
// and marks the cells whose state changed. A marked cell keeps its background (styles.css).

interface Forma {
  filas: HTMLTableRowElement[];
  /** Each cell's content box (inside its padding), in the area's scrolled coordinates. */
  contenido: [number, number][];
  sostenida: boolean[];
  /** Widths held at the left and at the right (MarcoTabla's first and last columns). */
  izquierda: number;
  derecha: number;
  marcas: string;
}

/** Watches `area`'s table: on a scroll or a resize, marks with `data-cortada` each cell not
 *  wholly in what the held columns leave of the area, and unmarks the others. `medir` measures
 *  again (after the page renders the table anew); `soltar` stops watching. */
export function vigilarCeldas(area: HTMLElement): { medir: () => void; soltar: () => void } {
  let formas: Forma[] = [];
  let tabla: HTMLTableElement | null = null;

  const aplicar = () => {
    const x = area.scrollLeft;
    const ancho = area.clientWidth;
    for (const f of formas) {
      // Half a pixel of leeway: layout places cells on fractions of a pixel.
      const desde = x + f.izquierda - 0.5;
      const hasta = x + ancho - f.derecha + 0.5;
      const marcas = f.contenido
        .map(([a, b], i) => (!f.sostenida[i] && (a < desde || b > hasta) ? '1' : '0'))
        .join('');
      if (marcas === f.marcas) continue;
      f.marcas = marcas;
      for (const fila of f.filas)
        for (let i = 0; i < fila.cells.length; i++) fila.cells[i].toggleAttribute('data-cortada', marcas[i] === '1');
    }
  };

  // The page's unit tests run without layout (jsdom), and without ResizeObserver.
  const ro = typeof ResizeObserver === 'function' ? new ResizeObserver(() => medir()) : null;
  const medir = () => {
    const t = area.querySelector('table');
    if (t !== tabla) {
      if (tabla) ro?.unobserve(tabla);
      tabla = t;
      if (t) ro?.observe(t);
    }
    formas = [];
    if (!t || area.clientWidth === 0) return;
    const primera = area.classList.contains('primera-fija');
    const ultima = area.classList.contains('ultima-fija');
    const origen = area.getBoundingClientRect().left + area.clientLeft - area.scrollLeft;
    const porForma = new Map<string, Forma>();
    for (const fila of t.rows) {
      const celdas = [...fila.cells];
      if (celdas.length === 0) continue;
      const clave = celdas.map((c) => c.colSpan).join(',');
      let f = porForma.get(clave);
      if (!f) {
        const n = celdas.length;
        f = {
          filas: [],
          contenido: celdas.map((c) => {
            const r = c.getBoundingClientRect();
            const s = getComputedStyle(c);
            return [r.left - origen + parseFloat(s.paddingLeft), r.right - origen - parseFloat(s.paddingRight)];
          }),
          sostenida: celdas.map((_, i) => (primera && i === 0) || (ultima && i === n - 1)),
          izquierda: primera ? celdas[0].getBoundingClientRect().width : 0,
          derecha: ultima ? celdas[n - 1].getBoundingClientRect().width : 0,
          marcas: '',
        };
        porForma.set(clave, f);
      }
      f.filas.push(fila);
    }
    formas = [...porForma.values()];
    aplicar();
  };

  ro?.observe(area);
  area.addEventListener('scroll', aplicar, { passive: true });
  medir();
  return {
    medir,
    soltar: () => {
      ro?.disconnect();
      area.removeEventListener('scroll', aplicar);
    },
  };
}
