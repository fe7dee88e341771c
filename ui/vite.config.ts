// Builds the page into one script and one stylesheet. The release document carries the
// content security policy of the application manifest, so both carriers (the window's
// scheme and the test bridge) serve the same protected page.
/// <reference types="vitest/config" />
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

const manifest = JSON.parse(
  readFileSync(fileURLToPath(new URL('../manifest/dorvex.json', import.meta.url)), 'utf8'),
);

function contentSecurityPolicy(): Plugin {
  const policy: string = manifest.security.contentSecurityPolicy;
  if (policy.includes('"')) throw new Error('the content security policy must not hold a double quote');
  const charset = '<meta charset="UTF-8" />';
  return {
    name: 'dorvex-csp',
    apply: 'build',
    // Right after the charset and before any script or stylesheet the document loads.
    transformIndexHtml: (html) => {
      if (!html.includes(charset)) throw new Error('index.html must declare its charset first');
      return html.replace(charset, `${charset}\n    <meta http-equiv="Content-Security-Policy" content="${policy}" />`);
    },
  };
}

export default defineConfig({
  base: '/',
  plugins: [react(), tailwindcss(), contentSecurityPolicy()],
  define: { __APP_VERSION__: JSON.stringify(manifest.identity.version) },
  server: { port: 1420, strictPort: true },
  build: {
    assetsInlineLimit: 0,
    modulePreload: false,
    cssCodeSplit: false,
  },
  test: {
    environment: 'jsdom',
    include: ['{lib,stores,shell,components,screens}/**/*.test.{ts,tsx}'],
    setupFiles: ['./vitest.setup.ts'],
    testTimeout: 30_000,
  },
});
