import { existsSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { fileURLToPath } from 'node:url';
import { defineConfig } from '@playwright/test';

// Browser tests: Debian's Chromium driven against the real headless host. No
// browser is downloaded; a machine without Chromium skips (see e2e/harness.ts).

export const CHROMIUM = '/usr/bin/chromium';
const artifacts = fileURLToPath(new URL('../build/test/artifacts/', import.meta.url));

// No GPU here: WebGL is drawn in software. Mesa's llvmpipe, reached through
// ANGLE's EGL back end without a display, draws the 3D view about twice as
// fast as Chromium's own SwiftShader, which stays the fallback without Mesa.
const MESA_EGL = existsSync('/usr/share/glvnd/egl_vendor.d/50_mesa.json');
const SOFTWARE_GL = MESA_EGL ? ['--use-gl=angle', '--use-angle=gles-egl', '--ignore-gpu-blocklist'] : ['--disable-gpu'];

export default defineConfig({
  testDir: './e2e',
  testMatch: '**/*.browser.ts',
  outputDir: `${artifacts}playwright`,
  // Each file gets its own host and data folder; files run side by side, one
  // per core the run may use (a browser and a host each; six at most).
  fullyParallel: false,
  workers: Number(process.env.FERROVANTA_E2E_WORKERS ?? Math.min(Math.max(availableParallelism(), 1), 6)),
  // Generous: a sanitizer build on a loaded two-core machine starts slowly.
  timeout: 180_000,
  expect: { timeout: 15_000 },
  retries: 0,
  reporter: [['list']],
  use: {
    browserName: 'chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    actionTimeout: 15_000,
    navigationTimeout: 30_000,
    launchOptions: {
      executablePath: CHROMIUM,
      env: { ...process.env, EGL_PLATFORM: 'surfaceless' },
      args: [...SOFTWARE_GL, '--no-sandbox', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    },
  },
});
