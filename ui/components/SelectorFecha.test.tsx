// The date picker: its lists and what it gives out, as a table of choices made in the rendered
// control, plus the pure rules (days per month, the year list).
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { diasDelMes, SelectorFecha } from './SelectorFecha';

afterEach(cleanup);

type Paso = ['Día' | 'Mes' | 'Año', string] | ['valor', string];

function Probador({ inicial, salidas }: { inicial: string; salidas: string[] }) {
  const [v, setV] = useState(inicial);
  (globalThis as { __poner?: (x: string) => void }).__poner = setV;
  return (
    <SelectorFecha
      value={v}
      onChange={(f) => {
        salidas.push(f);
        setV(f);
      }}
    />
  );
}

const lista = (nombre: string) => screen.getByTitle(nombre) as HTMLSelectElement;
const partes = () => [lista('Día').value, lista('Mes').value, lista('Año').value];

describe('date picker', () => {
  it.each<[string, string, Paso[], string[], string[], number?]>([
    ['a full choice gives the date', '', [['Día', '05'], ['Mes', '03'], ['Año', '2024']], ['', '', '2024-03-05'], ['05', '03', '2024']],
    ['31 then April empties the day and gives ""', '', [['Día', '31'], ['Mes', '04']], ['', ''], ['', '04', ''], 30],
    ['emptying the day keeps month and year', '2024-03-05', [['Día', '']], [''], ['', '03', '2024']],
    ['emptying the month keeps day and year', '2024-03-05', [['Mes', '']], [''], ['05', '', '2024'], 31],
    ['emptying the year keeps day and month', '2024-03-05', [['Año', '']], [''], ['05', '03', '']],
    ['and choosing it again gives the date back', '2024-03-05', [['Año', ''], ['Año', '2023']], ['', '2023-03-05'], ['05', '03', '2023']],
    ['a date with a time shows three empty lists', '2024-03-05T00:00:00', [], [], ['', '', '']],
    ['a value set by the caller is followed', '', [['Día', '09'], ['valor', '2023-11-20']], [''], ['20', '11', '2023']],
    ['the caller emptying the value empties the lists', '2024-03-05', [['valor', '']], [], ['', '', '']],
    ['29 February then a common year empties the day', '2024-02-29', [['Año', '2023']], [''], ['', '02', '2023'], 28],
    ['29 February kept in another leap year', '2024-02-29', [['Año', '2020']], ['2020-02-29'], ['29', '02', '2020'], 29],
  ])('%s', (_n, inicial, pasos, salidasEsperadas, finales, dias) => {
    const salidas: string[] = [];
    render(<Probador inicial={inicial} salidas={salidas} />);
    for (const [que, v] of pasos) {
      if (que === 'valor') act(() => (globalThis as unknown as { __poner: (x: string) => void }).__poner(v));
      else fireEvent.change(lista(que), { target: { value: v } });
    }
    expect(salidas).toEqual(salidasEsperadas);
    expect(partes()).toEqual(finales);
    if (dias !== undefined) expect(lista('Día').options.length - 1).toBe(dias);
  });

  it('offers the month names and the tooltips', () => {
    render(<SelectorFecha value="" onChange={() => {}} />);
    expect([...lista('Mes').options].map((o) => [o.value, o.text])).toEqual([
      ['', 'Mes'],
      ...['Enero', 'Febrero', 'Marzo', 'Abril', 'Mayo', 'Junio', 'Julio', 'Agosto', 'Septiembre', 'Octubre', 'Noviembre', 'Diciembre'].map(
        (m, i) => [String(i + 1).padStart(2, '0'), m],
      ),
    ]);
    expect(lista('Día').options[0].text).toBe('Día');
    expect(lista('Día').options.length).toBe(32);
    expect(lista('Año').options[0].text).toBe('Año');
  });

  it.each([
    ['02', '', new Date(2024, 5, 1), 29],
    ['02', '', new Date(2025, 5, 1), 28],
    ['02', '2024', new Date(2025, 5, 1), 29],
    ['02', '1900', new Date(2024, 5, 1), 28],
    ['04', '2025', new Date(2025, 5, 1), 30],
    ['', '2025', new Date(2025, 5, 1), 31],
  ])('month %s of year "%s" (today %s) has %i days', (mes, anio, hoy, n) => expect(diasDelMes(mes, anio, hoy)).toBe(n));

  it('February with no year follows the current year when the page loaded', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      vi.setSystemTime(new Date(2028, 0, 10));
      render(<SelectorFecha value="" onChange={() => {}} />);
      fireEvent.change(lista('Mes'), { target: { value: '02' } });
      expect(lista('Día').options.length - 1).toBe(29);
    } finally {
      vi.useRealTimers();
    }
  });

  it('years run from the year the page loaded down to 2010', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      vi.setSystemTime(new Date(2031, 6, 1));
      vi.resetModules();
      const { ANIOS } = await import('./SelectorFecha');
      expect(ANIOS[0]).toBe('2031');
      expect(ANIOS.at(-1)).toBe('2010');
      expect(ANIOS).toHaveLength(22);
    } finally {
      vi.useRealTimers();
    }
  });
});
