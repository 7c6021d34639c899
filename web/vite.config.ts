import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig, type Plugin } from 'vitest/config';

// The host serves the page from a fixed table of embedded files, so the build is
// one script, one style sheet and plainly named assets: no hashes, no chunks.

// Only the production page carries the policy: the development server injects
// inline scripts that it would block.
const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data: blob:",
  "font-src 'self' data:",
  "connect-src 'self'",
  "worker-src 'self' blob:",
  "frame-src 'none'",
  "object-src 'none'",
  "base-uri 'none'",
].join('; ');

function contentSecurityPolicy(): Plugin {
  return {
    name: 'ferrovanta-csp',
    apply: 'build',
    transformIndexHtml: {
      order: 'pre',
      // Right after the charset, ahead of every script and style it governs.
      handler: (html) =>
        html.replace(
          /(<meta charset="UTF-8" \/>)/,
          `$1\n    <meta http-equiv="Content-Security-Policy" content="${CONTENT_SECURITY_POLICY}" />`,
        ),
    },
  };
}

// The 3D text typeface ships as fonts/font.json. three 0.184 is the last release
// that carries it, which is why three is pinned there.
function helvetikerFont(): Plugin {
  const source = fileURLToPath(
    new URL('./node_modules/three/examples/fonts/helvetiker_regular.typeface.json', import.meta.url),
  );
  return {
    name: 'ferrovanta-font-json',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'fonts/font.json', source: readFileSync(source) });
    },
  };
}

export default defineConfig({
  base: './',
  plugins: [react(), contentSecurityPolicy(), helvetikerFont()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    chunkSizeWarningLimit: 4096,
    rolldownOptions: {
      output: {
        entryFileNames: 'index.js',
        chunkFileNames: 'index-[name].js',
        assetFileNames: (info) => {
          const name = info.names?.[0] ?? '';
          if (name.endsWith('.css')) return 'index.css';
          if (/\.(woff2?|ttf|json)$/.test(name)) return 'fonts/[name][extname]';
          return 'assets/[name][extname]';
        },
        codeSplitting: false,
      },
    },
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    // Component tests type and click through user-event in jsdom: seconds each
    // on a machine shared by several builds. A ceiling, not a speed target.
    testTimeout: 30_000,
    // Bundled with the tests so that a fresh import gives a fresh detector: it
    // remembers in a module variable whether local storage works.
    server: { deps: { inline: ['i18next-browser-languagedetector'] } },
  },
});
