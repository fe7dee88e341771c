// One function of the page, run as it stands both in Chromium (ui/e2e/maquetacion.e2e.ts) and in
// the real window (tests/shell_maquetacion.test.sh): the faults of what the current screen shows.
// Always: no money figure or table header is cut or runs into its neighbour (a cell held in place
// may cover the cells that scroll under it), no other text is cut short (by an ellipsis or a box
// that hides its overflow) unless a title gives it whole, no button's label wraps and no icon is
// squeezed.
//   claves            headers that must be whole and in view, uncovered, without sideways scrolling
//   primeraColumna    scrolls each table's area to its right end: its first column stays in view
//   sinDesplazarPagina the main area does not scroll: the table area takes the height left
//   barraLateral      a table area that scrolls sideways shows its scroll bar without scrolling
//                     the page down
//   desplazar         scrolls each table area that overflows sideways to positions across its
//                     width: a figure is shown whole or not at all, never cut by the area's edge
//                     or a held column, and one whose cell is wholly in view is shown
// Resolves to a list of fault texts (empty when the layout holds) and what was looked at (with
// the number of table areas scrolled sideways).
async (opciones) => {
  const { claves = [], primeraColumna = false, sinDesplazarPagina = false, barraLateral = false, desplazar = false } =
    opciones || {};
  const fallas = [];
  const main = document.querySelector('main');
  const DINERO = /^[+−-]?\(?(?:\$|[A-Z]{3}\s)\d{1,3}(?:,\d{3})*\.\d{2}\)?$/;
  const propio = (el) =>
    [...el.childNodes]
      .filter((n) => n.nodeType === 3)
      .map((n) => n.textContent)
      .join('')
      .trim();
  const nombre = (el) => `${el.tagName.toLowerCase()} "${el.textContent.replace(/\s+/g, ' ').trim().slice(0, 40)}"`;
  const desplaza = (el) => {
    const s = getComputedStyle(el);
    return /auto|scroll/.test(s.overflowX) || /auto|scroll/.test(s.overflowY);
  };
  const visible = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  const dentro = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5;
  const cruza = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
  const caja = (el) => {
    for (let a = el; a && a !== main; a = a.parentElement) {
      if (a.tagName === 'TD' || a.tagName === 'TH') return a;
      const p = a.parentElement;
      if (p && getComputedStyle(p).display === 'grid' && p.children.length > 1) return a;
    }
    return null;
  };

  const montos = [...main.querySelectorAll('*')].filter((el) => visible(el) && DINERO.test(propio(el)));
  const encabezados = [...main.querySelectorAll('th')].filter(visible);
  for (const el of [...montos, ...encabezados]) {
    // Cut: the element, or a box around it up to the area that scrolls, holds more than it shows.
    for (let a = el; a && a !== main && !desplaza(a); a = a.parentElement) {
      const d = getComputedStyle(a).display;
      if (d === 'inline' || d === 'contents' || (d.startsWith('table') && d !== 'table-cell')) continue;
      if (a.scrollWidth > a.clientWidth + 1) {
        fallas.push(`cortado: ${nombre(el)} (${a.tagName.toLowerCase()} ${a.scrollWidth} > ${a.clientWidth})`);
        break;
      }
    }
    // Overlapping: the text's own box leaves its cell or card, or runs into the one beside it.
    const c = caja(el);
    if (!c) continue;
    const r = document.createRange();
    r.selectNodeContents(el);
    const texto = r.getBoundingClientRect();
    if (!dentro(texto, c.getBoundingClientRect())) fallas.push(`sale de su caja: ${nombre(el)}`);
    const fija = (e) => getComputedStyle(e).position === 'sticky';
    for (const v of [c.previousElementSibling, c.nextElementSibling])
      if (v && visible(v) && !fija(c) && !fija(v) && cruza(texto, v.getBoundingClientRect()))
        fallas.push(`encima de ${nombre(v)}: ${nombre(el)}`);
  }

  // Any other text its box cuts short reads whole in a title, or is a fault.
  for (const el of main.querySelectorAll('*')) {
    if (!visible(el) || !propio(el) || el.closest('[title]')) continue;
    const s = getComputedStyle(el);
    if (s.textOverflow !== 'ellipsis' && !/hidden|clip/.test(s.overflowX)) continue;
    if (el.scrollWidth > el.clientWidth + 1) fallas.push(`cortado: ${nombre(el)} (${el.scrollWidth} > ${el.clientWidth})`);
  }

  for (const b of main.querySelectorAll('button')) {
    if (!visible(b)) continue;
    const lineas = new Set();
    const textos = document.createTreeWalker(b, NodeFilter.SHOW_TEXT);
    for (let n = textos.nextNode(); n; n = textos.nextNode()) {
      if (!n.textContent.trim()) continue;
      const r = document.createRange();
      r.selectNodeContents(n);
      for (const x of r.getClientRects()) if (x.width > 0) lineas.add(Math.round(x.top));
    }
    if (lineas.size > 1) fallas.push(`en ${lineas.size} líneas: ${nombre(b)}`);
    for (const i of b.querySelectorAll('svg[width]'))
      if (i.getBoundingClientRect().width < Number(i.getAttribute('width')) - 0.5)
        fallas.push(`icono apretado a ${Math.round(i.getBoundingClientRect().width)} px: ${nombre(b)}`);
  }

  const areaDe = (el) => {
    let a = el.parentElement;
    while (a && a !== main && !desplaza(a)) a = a.parentElement;
    return a;
  };
  // Nothing else is drawn over the element at its left end, middle and right end.
  const descubierto = (el) => {
    const r = el.getBoundingClientRect();
    const y = r.top + r.height / 2;
    return [r.left + 1, r.left + r.width / 2, r.right - 1].every((x) => {
      const e = document.elementFromPoint(x, y);
      return e !== null && (e === el || el.contains(e));
    });
  };

  for (const clave of claves) {
    const th = encabezados.find((t) => t.textContent.trim().toUpperCase() === clave.toUpperCase());
    if (!th) {
      fallas.push(`sin columna: ${clave}`);
      continue;
    }
    const area = areaDe(th);
    if (area.scrollLeft > 0) fallas.push(`desplazado de lado: ${clave}`);
    const izquierda = area.getBoundingClientRect().left + area.clientLeft;
    const limite = { left: Math.max(0, izquierda), right: Math.min(window.innerWidth, izquierda + area.clientWidth) };
    if (!dentro(th.getBoundingClientRect(), limite)) fallas.push(`fuera de vista: ${clave}`);
    else if (!descubierto(th)) fallas.push(`tapado: ${clave}`);
  }

  if (primeraColumna)
    for (const t of main.querySelectorAll('table')) {
      if (!visible(t)) continue;
      const area = areaDe(t);
      const antes = area.scrollLeft;
      area.scrollLeft = area.scrollWidth;
      const primera = t.querySelector('th');
      if (primera && !dentro(primera.getBoundingClientRect(), area.getBoundingClientRect()))
        fallas.push(`primera columna fuera de vista: ${nombre(primera)}`);
      area.scrollLeft = antes;
    }

  if (sinDesplazarPagina && main.scrollHeight > main.clientHeight + 1)
    fallas.push(`la página se desplaza: ${main.scrollHeight} > ${main.clientHeight}`);

  if (barraLateral)
    for (const t of main.querySelectorAll('table')) {
      const area = areaDe(t);
      if (!visible(t) || area === main || area.scrollWidth <= area.clientWidth + 1) continue;
      // Where the area ends with the page at its top.
      const abajo = area.getBoundingClientRect().bottom + main.scrollTop;
      const limite = main.getBoundingClientRect().bottom;
      if (abajo > limite + 0.5) fallas.push(`barra lateral bajo el borde: ${nombre(t.querySelector('th') ?? t)} (${Math.round(abajo)} > ${Math.round(limite)})`);
    }

  // A figure: an amount, or a number grouped in thousands (the DIOT's whole pesos, counts).
  const CIFRA = /^-?\d{1,3}(?:,\d{3})+$/;
  const esCifra = (t) => DINERO.test(t) || CIFRA.test(t);
  // A held cell: sticky sideways (the first or last column of MarcoTabla); a header is sticky only
  // at the top.
  const sostenida = (c) => {
    const s = getComputedStyle(c);
    return s.position === 'sticky' && (s.left !== 'auto' || s.right !== 'auto');
  };
  const cuadros = async (n) => {
    for (let i = 0; i < n; i++) await new Promise((r) => requestAnimationFrame(r));
  };
  let desplazadas = 0;
  if (desplazar)
    for (const t of main.querySelectorAll('table')) {
      const area = areaDe(t);
      if (!visible(t) || area === main || area.scrollWidth <= area.clientWidth + 1) continue;
      desplazadas++;
      const cifras = [...t.querySelectorAll('td *, th *, td, th')].filter((el) => esCifra(propio(el)));
      if (cifras.length === 0) fallas.push(`sin cifras: ${nombre(t.querySelector('th') ?? t)}`);
      // One fault of a kind per column, at the first position it shows.
      const vistas = new Set();
      const falla = (clave, texto) => {
        if (!vistas.has(clave)) fallas.push(texto);
        vistas.add(clave);
      };
      const columna = (celda) => t.tHead?.rows[0]?.cells[celda.cellIndex]?.textContent.trim() ?? '?';
      const revisarCortes = () => {
        const caja = area.getBoundingClientRect();
        const izquierda = caja.left + area.clientLeft;
        const derecha = izquierda + area.clientWidth;
        for (const el of cifras) {
          const celda = el.closest('td, th');
          if (!celda || sostenida(celda)) continue;
          // What the row's held cells leave of the area.
          const fila = celda.parentElement;
          let desde = izquierda;
          let hasta = derecha;
          const primera = fila.cells[0];
          const ultima = fila.cells[fila.cells.length - 1];
          if (primera !== celda && sostenida(primera)) desde = Math.max(desde, primera.getBoundingClientRect().right);
          if (ultima !== celda && sostenida(ultima)) hasta = Math.min(hasta, ultima.getBoundingClientRect().left);
          const r = document.createRange();
          r.selectNodeContents(el);
          const texto = r.getBoundingClientRect();
          // Drawn: its colour not transparent, nothing up to its row hidden or faded out.
          let mostrado = !/[,/]\s*0\)$/.test(getComputedStyle(el).color);
          for (let a = el; mostrado && a !== fila; a = a.parentElement) {
            const s = getComputedStyle(a);
            mostrado = s.visibility !== 'hidden' && s.opacity !== '0';
          }
          const dentroDe = Math.min(texto.right, hasta) - Math.max(texto.left, desde);
          const donde = `${columna(celda)} a ${Math.round(area.scrollLeft)} px`;
          if (mostrado && dentroDe > 0.5 && dentroDe < texto.width - 0.5)
            falla(`cortado ${columna(celda)}`, `cortado al desplazar: ${nombre(el)} en ${donde}`);
          const c = celda.getBoundingClientRect();
          if (!mostrado && c.left >= desde - 0.5 && c.right <= hasta + 0.5)
            falla(`oculto ${columna(celda)}`, `oculto a la vista: ${nombre(el)} en ${donde}`);
        }
      };
      const antes = area.scrollLeft;
      const max = area.scrollWidth - area.clientWidth;
      // Positions some ten pixels apart, across the whole width.
      const PASOS = 47;
      for (let i = 0; i <= PASOS; i++) {
        area.scrollLeft = Math.round((max * i) / PASOS);
        await cuadros(2);
        revisarCortes();
      }
      area.scrollLeft = antes;
      await cuadros(2);
    }

  return { fallas, montos: montos.length, encabezados: encabezados.length, desplazadas };
};
