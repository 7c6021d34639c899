// The print layout and the bill of materials on the large layout, in Chromium
// against the real headless host: the plan's build and the sheets' planning,
// an option change (one sheet to 6 × 6) until the sheets in view are drawn, the
// first preview at actual size on A4 with its sheet count, a locomotive push
// while the dialog is open (no rebuild of the plan), the 36-sheet print layer,
// and the list drawn after the reply of get_bill_of_materials. Beside the wall
// time of a change, the page's own work during it (script, style and layout,
// from Chromium's counters): the rest is the browser waiting on other work,
// such as a software WebGL frame of the view behind the dialog. The machine's
// load average is printed with the figures.
//
//   node web/bench/print.page.mjs [headless] [layout.fvx]
//   (defaults: build/bench/ferrovanta-headless, build/bench/large_layout.fvx,
//    as scripts/bench leaves them)
//   FERROVANTA_BENCH_PROFILE=<prefix>: the processor profile of the opening
//   goes to <prefix>-print-open.cpuprofile.

import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { openLargeLayout, verdict } from './hostPage.mjs';

const PROFILE = process.env.FERROVANTA_BENCH_PROFILE;
const YARDSTICKS = { optionToPreviewMs: 300, planMs: 200, planningMs: 100, firstPreviewMs: 300, listDrawnMs: 100 };
const MEASURES = { plan: 'ferrovanta:print-plan', sheets: 'ferrovanta:print-sheets', sheet: 'ferrovanta:print-sheet', layer: 'ferrovanta:print-layer', bom: 'ferrovanta:bom-drawn' };

/** The page's own work while `action` runs, from Chromium's counters: script, style and layout (ms). */
async function workDuring(cdp, action) {
  const read = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((metric) => [metric.name, metric.value]));
  const before = await read();
  const result = await action();
  const after = await read();
  const ms = (name) => (after[name] - before[name]) * 1000;
  return { result, script: ms('ScriptDuration'), layout: ms('LayoutDuration') + ms('RecalcStyleDuration') };
}
const work = (w) => `script ${w.script.toFixed(1)} ms, style and layout ${w.layout.toFixed(1)} ms`;

const entries = (page, name) => page.evaluate((n) => performance.getEntriesByName(n).map((entry) => entry.duration), name);

/**
 * Runs `action` (a select's new value, a click) inside the page and resolves
 * with the time until the preview holds `count` sheets and every one in view
 * is drawn (or left out as empty).
 */
function untilPreviewDrawn(page, action, count) {
  return page.evaluate(
    async ({ action, count }) => {
      const start = performance.now();
      const element = document.querySelector(`[data-testid="${action.testId}"]`);
      if (action.value !== undefined) {
        const setter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
        setter.call(element, action.value);
        element.dispatchEvent(new Event('change', { bubbles: true }));
      } else {
        element.click();
      }
      await new Promise((resolve) => {
        const check = () => {
          // Only the sheets in view are in the page; the grid says how many there are in all.
          const grid = document.querySelector('.fvu-print-preview-grid');
          const sheets = [...document.querySelectorAll('[data-testid="print-preview-sheet"]')];
          const view = grid?.getBoundingClientRect();
          const inView = sheets.filter((sheet) => {
            const box = sheet.getBoundingClientRect();
            return box.bottom > view.top && box.top < view.bottom;
          });
          if (grid?.dataset.sheets === String(count) && inView.length > 0 && inView.every((sheet) => sheet.dataset.drawn || sheet.dataset.skipped)) resolve();
          else requestAnimationFrame(check);
        };
        check();
      });
      return performance.now() - start;
    },
    { action, count },
  );
}

async function main() {
  const run = await openLargeLayout({}, async ({ page }) => {
    // Each run starts from the defaults: A4, landscape, fitted to one sheet.
    await page.evaluate(() => localStorage.setItem('ferrovanta-print-options', JSON.stringify({ paper: 'A4', mode: 'fit', cols: 1, rows: 1 })));
  });
  const { page, invoke } = run;
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  try {
    // The user opens the dialog on a page at rest, not while the loaded layout's first checks still run.
    await page.evaluate(() => new Promise((resolve) => requestIdleCallback(() => requestIdleCallback(resolve, { timeout: 10_000 }), { timeout: 10_000 })));
    if (PROFILE) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
      await cdp.send('Profiler.start');
    }
    await page.getByTestId('project-print-layout').click();
    await page.getByTestId('print-summary').waitFor();
    if (PROFILE) writeFileSync(`${PROFILE}-print-open.cpuprofile`, JSON.stringify((await cdp.send('Profiler.stop')).profile));
    const [firstPlan] = await entries(page, MEASURES.plan);

    const drawnBefore = (await entries(page, MEASURES.sheet)).length;
    const sixBySix = await untilPreviewDrawn(page, { testId: 'print-cols', value: '6' }, 6);
    const sheetDraws = (await entries(page, MEASURES.sheet)).slice(drawnBefore);
    const thirtySixWork = await workDuring(cdp, () => untilPreviewDrawn(page, { testId: 'print-rows', value: '6' }, 36));
    const toThirtySix = thirtySixWork.result;
    const fitPlanning = (await entries(page, MEASURES.sheets)).at(-1);

    // A locomotive push while the dialog is open: the plan is not built again.
    const plansBefore = (await entries(page, MEASURES.plan)).length;
    // As the back end pushes a running locomotive: its record in the mirror changes.
    const [locomotive] = await invoke('get_locomotives');
    const record = locomotive === undefined ? { id: 9999 } : await invoke('get_locomotive', { id: locomotive });
    await run.hook('push', [{ path: `locomotives.entities.${record.id}`, value: { ...record, speed: 30 } }]);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const plansAfter = (await entries(page, MEASURES.plan)).length;

    // The 36 sheets at real size, as "Print" builds them.
    await page.getByTestId('print-print').click();
    await page.getByTestId('print-layer').waitFor({ state: 'attached' });
    const [layer] = (await entries(page, MEASURES.layer)).slice(-1);

    // Actual size: the planning, and the time until the first sheets in view are drawn.
    const actualWork = await workDuring(cdp, () => page.evaluate(async () => {
      const start = performance.now();
      document.querySelector('[data-testid="print-mode-fit"]').click();
      document.querySelector('[data-testid="print-mode-actual"]').click();
      await new Promise((resolve) => {
        const check = () => {
          const summary = document.querySelector('[data-testid="print-summary"]');
          const sheets = [...document.querySelectorAll('[data-testid="print-preview-sheet"]')];
          if (summary?.textContent?.endsWith('1:1') && sheets.length > 0 && sheets.slice(0, 4).every((s) => s.dataset.drawn || s.dataset.skipped)) resolve();
          else requestAnimationFrame(check);
        };
        check();
      });
      return performance.now() - start;
    }));
    const actualMs = actualWork.result;
    const actualPlanning = (await entries(page, MEASURES.sheets)).at(-1);
    const summary = page.getByTestId('print-summary');
    const sheets = await summary.getAttribute('data-sheets');
    const grid = `${await summary.getAttribute('data-cols')} × ${await summary.getAttribute('data-rows')}`;
    await page.keyboard.press('Escape');

    await page.getByTestId('project-bill-of-materials').click();
    await page.getByTestId('bom-table').first().waitFor();
    const [listDrawn] = await entries(page, MEASURES.bom);

    console.log(`print layout and bill of materials, large layout (${run.tracks} tracks), Chromium; load average ${loadavg().map((value) => value.toFixed(1)).join(', ')}`);
    console.log(`  plan built at opening: ${firstPlan.toFixed(1)} ms  ${verdict(firstPlan, YARDSTICKS.planMs)}`);
    console.log(`  fit: 1 to 6 columns, preview drawn: ${sixBySix.toFixed(1)} ms; to 6 × 6 (36 sheets): ${toThirtySix.toFixed(1)} ms  ${verdict(toThirtySix, YARDSTICKS.optionToPreviewMs)}`);
    console.log(`    of which the page's work: ${work(thirtySixWork)}`);
    console.log(`  fit 6 × 6 planning: ${fitPlanning.toFixed(1)} ms; sheets drawn for 6 × 1: ${sheetDraws.length}, ${sheetDraws.reduce((a, b) => a + b, 0).toFixed(1)} ms of script`);
    console.log(`  locomotive push while open: ${plansAfter - plansBefore} plan builds  ${plansAfter === plansBefore ? 'ok (none)' : 'OVER (rebuilt)'}`);
    console.log(`  print layer of 36 sheets at real size (reported only): ${layer?.toFixed(1) ?? '?'} ms`);
    console.log(`  actual size on A4: ${sheets} sheets (${grid}); planning ${actualPlanning.toFixed(1)} ms  ${verdict(actualPlanning, YARDSTICKS.planningMs)}; first preview ${actualMs.toFixed(1)} ms  ${verdict(actualMs, YARDSTICKS.firstPreviewMs)}`);
    console.log(`    of which the page's work: ${work(actualWork)}`);
    console.log(`  bill of materials drawn after its reply: ${listDrawn.toFixed(1)} ms  ${verdict(listDrawn, YARDSTICKS.listDrawnMs)}`);
  } finally {
    await run.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
