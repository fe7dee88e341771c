// The update check's timing, on a fake clock: its own browser context, since a context's clock
// cannot be given back to real time.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startHarness, type Harness } from './harness';

let h: Harness;

beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

it('asks once for an update 3 s after the page loads', async () => {
  const p = h.page;
  // Counted in the page when the call is made, so "not yet" is a fact and not a wait.
  await p.addInitScript(() => {
    const w = window as unknown as { __checks: number };
    w.__checks = 0;
    const real = window.fetch.bind(window);
    window.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
      if (String(input) === '/ipc/' + encodeURIComponent('plugin:updater|check')) w.__checks += 1;
      return real(input, init);
    };
  });
  const enPagina = () => p.evaluate(() => (window as unknown as { __checks: number }).__checks);
  const enHost = async () => (await h.calls()).filter((c) => c.op === 'plugin:updater|check').length;

  const inicio = new Date('2026-01-15T10:00:00Z').getTime();
  await p.clock.install({ time: inicio });
  await p.clock.pauseAt(inicio + 1000);
  // After the clock's own script: the delays the page asks of the fake timers, so that time is
  // moved only once the page has set its timer (React's effects run after the first paint).
  await p.addInitScript(() => {
    const w = window as unknown as { __delays: number[] };
    w.__delays = [];
    const fake = window.setTimeout;
    window.setTimeout = ((f: TimerHandler, ms?: number, ...rest: unknown[]) => {
      w.__delays.push(ms ?? 0);
      return fake(f, ms, ...rest);
    }) as typeof window.setTimeout;
  });
  await h.control('reset', {});
  await p.goto(h.url);
  await expect.poll(() => p.evaluate(() => (window as unknown as { __delays: number[] }).__delays)).toContain(3000);

  await p.clock.runFor(2999);
  expect(await enPagina()).toBe(0);
  await p.clock.runFor(1);
  expect(await enPagina()).toBe(1);
  await expect.poll(enHost).toBe(1);

  await p.clock.runFor(60_000);
  expect(await enPagina()).toBe(1);
  expect(await enHost()).toBe(1);
});
