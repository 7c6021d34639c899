// The laying tool's engine on the large layout, in Chromium against the real
// headless host: the script time of the free-port list, of the obstacle grid's
// build, and of the suggestions for one free end (spread over the layout, each
// with its track's piece as the piece laid last).
//
// On a shared machine a single run mostly measures waiting for a core, so each
// case runs REPEAT times and counts its fastest run: the cost of the work
// itself. Medians and spreads are over those per-case figures; the slowest
// single run is printed beside them. The first runs, which pay for compiling
// the engine's code, are reported apart. The compositor runs on the GPU
// process (see hostPage.mjs), so that no software frame holds the page's main
// thread between runs.
//
//   node web/bench/laying.page.mjs [headless] [layout.fvx]
//   (defaults: build/bench/ferrovanta-headless, build/bench/large_layout.fvx,
//    as scripts/bench leaves them)

import { GPU_COMPOSITING, median, openLargeLayout, percentile, verdict } from './hostPage.mjs';

const RUNS = 40;
const REPEAT = 5;
const WARM_UP = 3;
const YARDSTICKS = { suggestMs: 50, freePortsMs: 10, gridMs: 50 };

async function series(run, kind) {
  const best = [];
  const all = [];
  const cold = [];
  const candidates = [];
  const grids = [];
  let gridMs = NaN;
  let freePorts = 0;
  for (let i = 0; i < WARM_UP; i += 1) {
    const result = await run.hook('benchLayingStep', kind, i, RUNS);
    if (Number.isFinite(result.gridMs)) gridMs = result.gridMs;
    cold.push(result.ms - (Number.isFinite(result.gridMs) ? result.gridMs : 0));
  }
  for (let i = 0; i < RUNS; i += 1) {
    let fastest = Infinity;
    let fastestGrid = Infinity;
    for (let r = 0; r < REPEAT; r += 1) {
      const result = await run.hook('benchLayingStep', kind, i, RUNS);
      const ms = result.ms - (Number.isFinite(result.gridMs) ? result.gridMs : 0);
      if (Number.isFinite(result.gridMs)) gridMs = result.gridMs;
      fastest = Math.min(fastest, ms);
      if (Number.isFinite(result.updateMs)) fastestGrid = Math.min(fastestGrid, result.updateMs);
      all.push(ms);
      candidates.push(result.candidates);
      freePorts = result.freePorts;
    }
    best.push(fastest);
    if (Number.isFinite(fastestGrid)) grids.push(fastestGrid);
  }
  return { best, all, cold, gridMs, grids, candidates, freePorts };
}

function line(label, s, limit) {
  return (
    `  ${label}: median ${median(s.best).toFixed(2)} ms, 95th ${percentile(s.best, 0.95).toFixed(2)} ms, max ${Math.max(...s.best).toFixed(2)} ms of ${s.best.length}` +
    ` (fastest of ${REPEAT} each; slowest single run ${Math.max(...s.all).toFixed(2)} ms; first runs ${s.cold.map((v) => v.toFixed(1)).join(', ')} ms)` +
    `  ${verdict(Math.max(...s.best), limit)}`
  );
}

async function main() {
  const run = await openLargeLayout({ reducedMotion: 'reduce' }, undefined, GPU_COMPOSITING);
  try {
    const free = await series(run, 'free');
    const suggest = await series(run, 'suggest');
    // After the others: it works on a copy of the page's state.
    const change = await series(run, 'change');
    if (process.env.FERROVANTA_BENCH_VERBOSE) console.log(JSON.stringify({ free, suggest }));
    console.log(`laying, large layout (${run.tracks} tracks, ${free.freePorts} free ports), Chromium`);
    console.log(line('free-port list', free, YARDSTICKS.freePortsMs));
    console.log(`  obstacle grid build: ${suggest.gridMs.toFixed(2)} ms (reported only)`);
    console.log(line('after one track changed: free-port list', change, YARDSTICKS.freePortsMs));
    console.log(line('after one track changed: obstacle grid', { ...change, best: change.grids, all: change.grids, cold: [] }, YARDSTICKS.gridMs));
    console.log(line(`suggestions for one anchor (${Math.min(...suggest.candidates)}–${Math.max(...suggest.candidates)} candidates)`, suggest, YARDSTICKS.suggestMs));
  } finally {
    await run.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
