// One function of the page, run in the real window by tests/shell_maquetacion.test.sh: where the
// texts the window shows now lie, grouped by colour and by the backgrounds behind them, so a
// screenshot can be measured (tests/helpers/xwd.js) for the contrast of every text colour on
// every surface. A text counts when the user can see it: in the window, not scrolled out of its
// area, not covered; a disabled control's text does not count. Form fields count with their value
// or, when empty, their placeholder.
// Returns { grupos: [{ clave, muestra, cajas: [[x, y, w, h], …] }] }, the longest texts first.
(opciones) => {
  const { porGrupo = 3 } = opciones || {};
  const grupos = new Map();
  const transparente = (c) => c === 'transparent' || /^rgba\(.*,\s*0\)$/.test(c) || / \/ 0\)$/.test(c);
  const fondos = (el) => {
    const f = [];
    for (let a = el; a; a = a.parentElement) {
      const c = getComputedStyle(a).backgroundColor;
      if (!transparente(c)) f.push(c);
    }
    return f.join(' sobre ');
  };
  const desactivado = (el) =>
    el.closest('button:disabled, select:disabled, input:disabled, textarea:disabled, fieldset:disabled, [aria-disabled=true]');
  // Inside the window and inside every area that clips it; nothing else drawn on top of its middle.
  const aLaVista = (el, r) => {
    if (r.width < 3 || r.height < 5) return false;
    if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) return false;
    for (let a = el.parentElement; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const c = a.getBoundingClientRect();
      const izq = c.left + a.clientLeft;
      const arr = c.top + a.clientTop;
      if (r.left < izq - 0.5 || r.top < arr - 0.5 || r.right > izq + a.clientWidth + 0.5 || r.bottom > arr + a.clientHeight + 0.5)
        return false;
    }
    const encima = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return encima !== null && (encima === el || el.contains(encima));
  };
  const anotar = (el, color, r, texto) => {
    const clave = `${color} en ${fondos(el) || 'nada'}`;
    let g = grupos.get(clave);
    if (!g) grupos.set(clave, (g = []));
    g.push({ texto, caja: [Math.ceil(r.left), Math.ceil(r.top), Math.floor(r.width), Math.floor(r.height)] });
  };

  const recorrido = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = recorrido.nextNode(); n; n = recorrido.nextNode()) {
    const texto = n.textContent.trim();
    const el = n.parentElement;
    if (!texto || !el || desactivado(el) || el.closest('option, script, style')) continue;
    const s = getComputedStyle(el);
    // Not drawn: hidden, transparent, or inside something faded out whole (a cell that a table
    // area leaves blank).
    if (s.visibility !== 'visible' || transparente(s.color)) continue;
    let opaco = true;
    for (let a = el; a && opaco; a = a.parentElement) opaco = Number(getComputedStyle(a).opacity) !== 0;
    if (!opaco) continue;
    const rango = document.createRange();
    rango.selectNodeContents(n);
    // One box per line the text takes.
    for (const r of rango.getClientRects()) if (aLaVista(el, r)) anotar(el, s.color, r, texto);
  }
  for (const el of document.querySelectorAll('input, select, textarea')) {
    if (el.type === 'checkbox' || el.type === 'radio' || el.type === 'hidden' || desactivado(el)) continue;
    const vacio = el.tagName !== 'SELECT' && el.value === '';
    if (vacio && !el.placeholder) continue;
    const s = getComputedStyle(el);
    const color = vacio ? getComputedStyle(el, '::placeholder').color : s.color;
    const b = el.getBoundingClientRect();
    const px = (v) => parseFloat(v) || 0;
    // The content box: inside the border and the inner spacing (a select's chevron lies in its padding).
    const r = new DOMRect(
      b.left + px(s.borderLeftWidth) + px(s.paddingLeft),
      b.top + px(s.borderTopWidth) + 2,
      b.width - px(s.borderLeftWidth) - px(s.borderRightWidth) - px(s.paddingLeft) - px(s.paddingRight),
      b.height - px(s.borderTopWidth) - px(s.borderBottomWidth) - 4,
    );
    if (aLaVista(el, r)) anotar(el, color, r, vacio ? el.placeholder : el.value || el.selectedOptions?.[0]?.text || '');
  }

  return {
    grupos: [...grupos.entries()].map(([clave, cajas]) => {
      cajas.sort((a, b) => b.texto.length - a.texto.length || b.caja[2] - a.caja[2]);
      return { clave, muestra: cajas[0].texto.slice(0, 40), cajas: cajas.slice(0, porGrupo).map((c) => c.caja) };
    }),
  };
};
