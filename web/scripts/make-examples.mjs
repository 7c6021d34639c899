// Builds the example layouts (example-projects/en and /fr at the top of the
// repository) through a freshly built headless host, with the page's own
// placing and shaping rules (TypeScript of src/, loaded through Vite).
//
//   node scripts/make-examples.mjs [--out FOLDER] [--host PATH] [--only 1-starter/HO]   (from web/)
//   node scripts/make-examples.mjs --check     regenerates into a temporary folder and compares
//
// The host defaults to build/test/ferrovanta-headless (or FERROVANTA_HEADLESS).
// The same sources give byte-identical files.

import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const root = join(web, '..');

const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : undefined;
};
const shipped = join(root, 'example-projects');
const checking = args.includes('--check');
const out = checking ? mkdtempSync(join(tmpdir(), 'ferrovanta-examples-check-')) : resolve(option('--out') ?? shipped);
const host = resolve(option('--host') ?? process.env.FERROVANTA_HEADLESS ?? join(root, 'build', 'test', 'ferrovanta-headless'));
if (!existsSync(host)) {
  console.error(`no headless host at ${host} (build it, or give --host)`);
  process.exit(2);
}

const { module } = await runnerImport(join(web, 'scripts', 'examples', 'generate.ts'), { configFile: false, root: web, logLevel: 'error' });
/** The files under a folder, as paths relative to it, sorted; placeholders left out. */
function files(folder, under = folder) {
  if (!existsSync(folder)) return [];
  return readdirSync(folder)
    .sort()
    .flatMap((name) => {
      const path = join(folder, name);
      if (statSync(path).isDirectory()) return files(path, under);
      return name === '.gitkeep' ? [] : [relative(under, path)];
    });
}

try {
  const written = await module.generate({ host, out, only: option('--only') });
  if (!checking) {
    console.log(`${written.length} example files written to ${out}`);
  } else {
    const made = files(out);
    const kept = new Set(files(shipped));
    const faults = [];
    for (const file of made) {
      if (!kept.has(file)) faults.push(`${file}: not in example-projects`);
      else if (!readFileSync(join(out, file)).equals(readFileSync(join(shipped, file)))) faults.push(`${file}: differs from the regenerated file`);
      kept.delete(file);
    }
    for (const file of kept) faults.push(`${file}: no longer generated`);
    if (faults.length > 0) {
      console.error(`example-projects is not what the generator makes (node scripts/make-examples.mjs rewrites it):\n${faults.join('\n')}`);
      process.exitCode = 1;
    } else {
      console.log(`${made.length} example files match their regenerated copies`);
    }
  }
} catch (error) {
  console.error(error instanceof Error ? error.message : error);
  process.exitCode = 1;
} finally {
  if (checking) rmSync(out, { recursive: true, force: true });
}
