// The laying tool's engine on the large layout, in Chromium against the real
// headless host: the script time of the free-port list, of the obstacle grid's
// build, and of the suggestions for one free end (spread over the layout, each
// with its track's piece as the piece laid last).
//
//   node web/bench/laying.page.mjs [headless] [layout.fvx]
//   (defaults: build/bench/ferrovanta-headless, build/bench/large_layout.fvx,
//    as scripts/bench leaves them)

import { median, openLargeLayout, percentile, verdict } from './hostPage.mjs';

const RUNS = 40;
const YARDSTICKS = { suggestMs: 50, freePortsMs: 10 };

async function main() {
  const run = await openLargeLayout({ reducedMotion: 'reduce' });
  try {
    const result = await run.hook('benchLaying', RUNS);
    const { suggestMs, freePortsMs, gridMs, candidates, freePorts } = result;
    if (process.env.FERROVANTA_BENCH_VERBOSE) console.log(JSON.stringify(result));
    console.log(`laying, large layout (${run.tracks} tracks, ${freePorts} free ports), Chromium`);
    console.log(`  free-port list: median ${median(freePortsMs).toFixed(2)} ms, 95th ${percentile(freePortsMs, 0.95).toFixed(2)} ms of ${freePortsMs.length}  ${verdict(percentile(freePortsMs, 0.95), YARDSTICKS.freePortsMs)}`);
    console.log(`  obstacle grid build: ${gridMs.toFixed(2)} ms (reported only)`);
    console.log(`  suggestions for one anchor: median ${median(suggestMs).toFixed(2)} ms, max ${Math.max(...suggestMs).toFixed(2)} ms of ${suggestMs.length} (${Math.min(...candidates)}–${Math.max(...candidates)} candidates)  ${verdict(Math.max(...suggestMs), YARDSTICKS.suggestMs)}`);
  } finally {
    await run.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
