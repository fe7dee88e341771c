// Browser tests: Chromium drives the page that dorvex-test-bridge serves over the real core.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // Tests wait for what they expect; a loaded machine only makes the wait longer.
    expect: { poll: { timeout: 10_000, interval: 50 } },
  },
});
