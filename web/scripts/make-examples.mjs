// Builds the example layouts (example-projects/en and /fr at the top of the
// repository) through a freshly built headless host, with the page's own
// placing and shaping rules (TypeScript of src/, loaded through Vite).
//
//   node scripts/make-examples.mjs [--out FOLDER] [--host PATH] [--only 1-starter/HO]   (from web/)
//
// The host defaults to build/test/ferrovanta-headless (or FERROVANTA_HEADLESS).
// The same sources give byte-identical files.

import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const root = join(web, '..');

const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : undefined;
};
const out = resolve(option('--out') ?? join(root, 'example-projects'));
const host = resolve(option('--host') ?? process.env.FERROVANTA_HEADLESS ?? join(root, 'build', 'test', 'ferrovanta-headless'));
if (!existsSync(host)) {
  console.error(`no headless host at ${host} (build it, or give --host)`);
  process.exit(2);
}

const { module } = await runnerImport(join(web, 'scripts', 'examples', 'generate.ts'), { configFile: false, root: web, logLevel: 'error' });
try {
  const written = await module.generate({ host, out, only: option('--only') });
  console.log(`${written.length} example files written to ${out}`);
} catch (error) {
  console.error(error instanceof Error ? error.message : error);
  process.exit(1);
}
