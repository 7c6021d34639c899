// The largest shipped example opened from the File menu, in Chromium with
// software WebGL against the real headless host: the page's script time and
// the wall time from the menu click to the first frame with its scene drawn.
// Each round starts from a new project, so the whole example is read and
// drawn again.
//
//   node web/bench/examples.page.mjs [headless]
//   (default: build/bench/ferrovanta-headless, as scripts/bench leaves it;
//    the examples are those beside it)

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { loadavg } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { HEADLESS, LONG, median, openPage, verdict } from './hostPage.mjs';

const ROUNDS = 5;
const YARDSTICKS = { scriptMs: 1000 };

/** Every shipped English example as [menu name, track count]. */
function examples() {
  const root = join(dirname(HEADLESS), 'example-projects', 'en');
  const found = [];
  const walk = (folder) => {
    for (const name of readdirSync(folder).sort()) {
      const path = join(folder, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (name.endsWith('.fvx')) {
        const project = JSON.parse(readFileSync(path, 'utf8'));
        found.push([relative(root, path).replace(/\.fvx$/, ''), Object.keys(project.infra.tracks.entities).length]);
      }
    }
  };
  walk(root);
  return found;
}

async function main() {
  const all = examples();
  if (all.length === 0) throw new Error(`no examples beside ${HEADLESS}`);
  const [name, tracks] = all.reduce((a, b) => (b[1] > a[1] ? b : a));
  const run = await openPage();
  const { context, page, invoke, chooseMenu } = run;
  try {
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const scriptSeconds = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration').value;
    const version = async () => Number(await page.locator('.fvu-app').getAttribute('data-snapshot-version'));
    const drawn = (v) => page.locator(`.fvu-layout-view[data-scene-drawn="${v}"]`).waitFor({ timeout: LONG });
    const script = [];
    const wall = [];
    const loads = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      const cleared = (await version()) + 1;
      await invoke('new_project');
      await drawn(cleared);
      const before = await scriptSeconds();
      const started = performance.now();
      await chooseMenu(`example:${name}`);
      await drawn(cleared + 1);
      wall.push(performance.now() - started);
      script.push(((await scriptSeconds()) - before) * 1000);
      loads.push(loadavg()[0]);
    }
    const load = `load average ${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}`;
    console.log(`example ${name} (${tracks} tracks) opened from the menu, ${ROUNDS} rounds, Chromium (${load})`);
    console.log(`  script time to its scene drawn: median ${median(script).toFixed(0)} ms (${script.map((v) => v.toFixed(0)).join(', ')})  ${verdict(median(script), YARDSTICKS.scriptMs)}`);
    console.log(`  wall time (report only, software WebGL): median ${median(wall).toFixed(0)} ms`);
  } finally {
    await run.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
