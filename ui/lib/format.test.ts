// Run under two time zones (Mexico City and UTC+14) by the test script: every expectation
// below must hold in both.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { daysUntil, formatDate, formatMoney, formatMoneyEn, formatSaldo, parseInstant } from './format';

describe('formatMoney', () => {
  it.each([
    [1234.5, undefined, '$1,234.50'],
    [1234.5, '', '$1,234.50'],
    [1234.5, 'MXN', '$1,234.50'],
    [-0.5, 'MXN', '-$0.50'],
    [0.005, 'MXN', '$0.01'],
    [1234567.891, undefined, '$1,234,567.89'],
    [1234.5, 'PESOS', '1,234.50 PESOS'],
    [1234.5678, 'PESOS', '1,234.568 PESOS'],
    [-0.004, 'MXN', '$0.00'],
    [-0, undefined, '$0.00'],
    [0.1 + 0.2 - 0.3 - 1e-16, 'MXN', '$0.00'],
    [-0.005, 'MXN', '-$0.01'],
    [-0.001, 'USD', 'USD\u00a00.00'],
    [-0.0001, 'PESOS', '0.00 PESOS'],
  ])('%s %s -> %s', (amount, currency, expected) => {
    expect(formatMoney(amount, currency)).toBe(expected);
  });
});

describe('formatSaldo', () => {
  it.each([
    [9330, '+$9,330.00'],
    [-9330, '-$9,330.00'],
    [-1_002_572_035.52, '-$1,002,572,035.52'],
    [0, '+$0.00'],
    [-0.004, '+$0.00'],
  ])('%s -> %s', (amount, expected) => expect(formatSaldo(amount)).toBe(expected));
});

describe('formatMoneyEn', () => {
  it.each([
    [1160, 'USD', 'USD\u00a01,160.00'],
    [1160, 'usd', 'USD\u00a01,160.00'],
    [1160, 'MXN', '$1,160.00'],
    [1160, 'mxn', '$1,160.00'],
    [1160, 'XXX', '$1,160.00'],
    [1160, '', '$1,160.00'],
    [1160, null, '$1,160.00'],
    [-5.5, 'EUR', '-EUR\u00a05.50'],
    // CFDI 3.2 wrote pesos in words.
    [1160, 'Pesos', '$1,160.00'],
    [1160, 'M.N.', '$1,160.00'],
    [1160, 'DOLARES', '1,160.00 DOLARES'],
  ])('%s %s -> %s', (amount, moneda, expected) => {
    expect(formatMoneyEn(amount, moneda)).toBe(expected);
  });
});

describe('formatDate', () => {
  it.each([
    ['', ''],
    ['2024-01-15', '15/01/2024'],
    ['2024-01-01', '01/01/2024'],
    ['2024-12-31', '31/12/2024'],
    ['2024-01-15T23:30:00', '15/01/2024'],
    ['2024-01-15T00:00:00', '15/01/2024'],
    ['2024-03-05T10:30:00.123', '05/03/2024'],
    ['no es fecha', 'no es fecha'],
  ])('%j -> %j', (text, expected) => {
    expect(formatDate(text)).toBe(expected);
  });

  it('shows an instant with an offset as the local calendar date', () => {
    const text = 'Mon, 15 Jan 2024 12:00:00 +0000';
    const d = new Date(Date.UTC(2024, 0, 15, 12));
    const local = `${String(d.getDate()).padStart(2, '0')}/${String(d.getMonth() + 1).padStart(2, '0')}/2024`;
    expect(formatDate(text)).toBe(local);
  });

  it('reads database times as UTC', () => {
    const d = new Date(Date.UTC(2024, 0, 15, 23, 30));
    const local = `${String(d.getDate()).padStart(2, '0')}/${String(d.getMonth() + 1).padStart(2, '0')}/2024`;
    expect(formatDate('2024-01-15 23:30:00')).toBe(local);
    expect(parseInstant('2024-01-15 23:30:00')?.getTime()).toBe(d.getTime());
  });
});

describe('parseInstant', () => {
  it.each([
    ['Mon, 15 Jan 2024 12:00:00 +0000', Date.UTC(2024, 0, 15, 12)],
    ['15 Jan 2024 12:00:00 GMT', Date.UTC(2024, 0, 15, 12)],
    ['Sat, 28 Jun 2025 18:05:09 -0600', Date.UTC(2025, 5, 29, 0, 5, 9)],
    ['2024-01-15T12:00:00Z', Date.UTC(2024, 0, 15, 12)],
    ['2024-01-15T12:00:00-06:00', Date.UTC(2024, 0, 15, 18)],
    ['2024-01-15 12:00:00', Date.UTC(2024, 0, 15, 12)],
  ])('%s', (text, ms) => {
    expect(parseInstant(text)?.getTime()).toBe(ms);
  });

  it('reads texts without a zone in local time', () => {
    expect(parseInstant('2024-01-15')?.getTime()).toBe(new Date(2024, 0, 15).getTime());
    expect(parseInstant('2024-01-15T10:30:00')?.getTime()).toBe(new Date(2024, 0, 15, 10, 30).getTime());
  });

  it.each(['', 'ayer', '15/01/2024', 'Mon, 15 Foo 2024 12:00:00 +0000'])('refuses %j', (text) => {
    expect(parseInstant(text)).toBeNull();
  });
});

describe('daysUntil', () => {
  afterEach(() => vi.useRealTimers());

  // "Now" is mid-afternoon of 10 March 2025, local time; expiries are given as UTC instants
  // (as an RFC 2822 text with +0000) computed from local midnight.
  const midnight = new Date(2025, 2, 10).getTime();
  const rfc2822 = (ms: number) => new Date(ms).toUTCString().replace('GMT', '+0000');
  const H = 3_600_000;

  it.each([
    ['30 days 6 hours after midnight', 30 * 24 * H + 6 * H, 31],
    ['6 hours after midnight', 6 * H, 1],
    ['later today', 20 * H, 1],
    ['exactly midnight', 0, 0],
    ['yesterday evening', -3 * H, 0],
    ['two days ago in the evening', -(24 + 3) * H, -1],
  ])('%s', (_name, offset, expected) => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2025, 2, 10, 15, 0, 0));
    const days = daysUntil(rfc2822(midnight + offset));
    expect(Object.is(days, expected)).toBe(true);
  });

  it('is NaN for a text that is no date', () => {
    expect(daysUntil('nunca')).toBeNaN();
  });
});
