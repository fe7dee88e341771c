// The DIOT period control: the date picker's month and year lists, giving out YYYY-MM or "".
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { SelectorPeriodo } from './SelectorPeriodo';

afterEach(cleanup);

function Probador({ inicial, salidas }: { inicial: string; salidas: string[] }) {
  const [v, setV] = useState(inicial);
  return (
    <SelectorPeriodo
      value={v}
      onChange={(p) => {
        salidas.push(p);
        setV(p);
      }}
    />
  );
}

const lista = (t: string) => screen.getByTitle(t) as HTMLSelectElement;

describe('period control', () => {
  it.each<[string, string, [string, string][], string[], [string, string]]>([
    ['shows the held period', '2024-03', [], [], ['03', '2024']],
    ['a month then a year gives the period', '', [['Mes', '12'], ['Año', '2023']], ['', '2023-12'], ['12', '2023']],
    ['another month keeps the year', '2024-03', [['Mes', '01']], ['2024-01'], ['01', '2024']],
    ['emptying the month gives "" and keeps the year', '2024-03', [['Mes', '']], [''], ['', '2024']],
    ['a free text never gets in', 'marzo', [], [], ['', '']],
  ])('%s', (_, inicial, pasos, salidas, final) => {
    const dadas: string[] = [];
    render(<Probador inicial={inicial} salidas={dadas} />);
    for (const [t, v] of pasos) fireEvent.change(lista(t), { target: { value: v } });
    expect(dadas).toEqual(salidas);
    expect([lista('Mes').value, lista('Año').value]).toEqual(final);
  });

  it('offers the twelve month names and keeps a held year older than the list', () => {
    render(<Probador inicial="2001-05" salidas={[]} />);
    expect([...lista('Mes').options].map((o) => o.text).slice(1, 4)).toEqual(['Enero', 'Febrero', 'Marzo']);
    expect(lista('Año').value).toBe('2001');
  });
});
