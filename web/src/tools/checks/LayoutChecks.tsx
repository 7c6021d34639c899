// Runs the layout checks off the pointer path: after the tracks, the catalogue,
// the joints, the project's limits or the baseboard change, in a task of its
// own; while a flexible track is dragged, once after the drag's last update.

import { useEffect } from 'react';
import type { TrackInstance } from '../../bridge/types';
import { readBoard } from '../../lib/baseboardCheck';
import { layoutChecker, shownAhead, type CheckInputs, type LayoutIssue, type RealLengthChain } from '../../lib/layoutChecks';
import { catalogueView } from '../../stores/catalogue';
import { useEditStore } from '../../stores/editStore';
import { projectStore } from '../../stores/projectStore';
import { useFlexShape } from '../flex/flexState';
import { checkTimings, useLayoutChecks } from './checksStore';

const KEPT = 100;

let lastBoard: { value: unknown; board: ReturnType<typeof readBoard> } | null = null;

/** The inputs of the checks from the page's state; the same board object while the stored one is unchanged. */
export function checkInputs(): CheckInputs {
  const state = projectStore.store.getState();
  const infra = catalogueView(state);
  if (!lastBoard || lastBoard.value !== state.baseboard) lastBoard = { value: state.baseboard, board: readBoard(state.baseboard) };
  return {
    tracks: state.infra.tracks.entities as Record<string, TrackInstance>,
    infra,
    metadata: useEditStore.getState().projectMetadata ?? null,
    board: lastBoard.board,
  };
}

// Kept for the page's life: a run after a change works on the changed tracks' surroundings.
const checks = layoutChecker();

/**
 * One run over the page's state; its duration is kept. `publish` hands the
 * issues to the page (the default: at once).
 */
export function runChecks(publish: (show: () => void) => void = (show) => show()): void {
  const started = performance.now();
  const found = checks(checkInputs());
  keepTiming(performance.now() - started);
  publish(() => show(found));
}

function keepTiming(ms: number): void {
  checkTimings.push(ms);
  if (checkTimings.length > KEPT) checkTimings.splice(0, checkTimings.length - KEPT);
}

function show({ issues, chains }: { issues: LayoutIssue[]; chains: RealLengthChain[] }): void {
  useLayoutChecks.setState({ issues, chains });
  clearanceAhead();
}

/**
 * One run over the page's state in slices, a task each (`later` runs the
 * next): each slice takes the run's steps for SLICE_MS at most, so hundreds
 * of tracks raised at once cost the page no long task. The run's kept
 * duration is that of its slices together. `done` receives what it found, in
 * the task of its last slice.
 */
export function runChecksSliced(later: (next: () => void) => void, done: (found: { issues: LayoutIssue[]; chains: RealLengthChain[] }) => void): void {
  const steps = checks.sliced(checkInputs());
  let spent = 0;
  let found: { issues: LayoutIssue[]; chains: RealLengthChain[] } | null = null;
  // Then what the marks show of each issue, worked out ahead (kept with the issue).
  let shown = 0;
  const slice = () => {
    const started = performance.now();
    const until = started + SLICE_MS;
    const more = () => performance.now() < until;
    if (!found) {
      let step = steps.next();
      while (!step.done && more()) step = steps.next();
      if (step.done) {
        found = step.value;
        keepTiming(spent + performance.now() - started);
      }
    }
    if (found && more()) shown = shownAhead(found.issues, shown, more);
    spent += performance.now() - started;
    if (!found || shown < found.issues.length) return later(slice);
    done(found);
  };
  slice();
}

// Idle callbacks where the browser has them (WebKit has not): else a short timer.
const idle = (run: (deadline?: IdleDeadline) => void): number =>
  typeof requestIdleCallback === 'function' ? requestIdleCallback(run) : window.setTimeout(run, 50);
/** Time left to a slice of idle work without a deadline from the browser, ms. */
const SLICE_MS = 8;
let aheadScheduled = false;

/**
 * The clearance between tracks kept up to date in idle time while no track is
 * raised, so that raising the first one costs a run over its surroundings,
 * not over the whole layout.
 */
function clearanceAhead(): void {
  if (aheadScheduled) return;
  aheadScheduled = true;
  idle((deadline) => {
    aheadScheduled = false;
    const until = performance.now() + SLICE_MS;
    const more = deadline ? () => deadline.timeRemaining() > 1 : () => performance.now() < until;
    if (checks.ahead(more)) clearanceAhead();
  });
}

export function LayoutChecks(): null {
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    let stale = true;
    let runs = 0;
    const schedule = () => {
      stale = true;
      if (timer !== null || useFlexShape.getState().dragging) return;
      // What the run reads of the changed tracks is worked out first, a
      // slice a task (hundreds of tracks raised at once); a few tracks are
      // done in the first slice, and the run follows in the same task. After
      // a longer warm-up the run has a task of its own, and its issues are
      // drawn in the next: the marks and labels of hundreds of changed
      // tracks are not laid out in the run's task.
      const run = (large: boolean) => {
        stale = false;
        const id = (runs += 1);
        if (!large) {
          runChecks();
          return;
        }
        // A large change's run goes in slices, and its issues are shown in
        // the task after its last. Changes meanwhile wait for it (they mark
        // the checks stale) and are checked after it.
        runChecksSliced(
          (next) => {
            timer = setTimeout(() => {
              timer = null;
              next();
            }, 0);
          },
          (found) => {
            timer = setTimeout(() => {
              timer = null;
              // A later run's issues are never covered by those of an earlier one shown late.
              if (id === runs) show(found);
              if (stale) schedule();
            }, 0);
          },
        );
      };
      const slice = (first: boolean) => {
        timer = null;
        if (!stale || useFlexShape.getState().dragging) return;
        const until = performance.now() + SLICE_MS;
        if (checks.warm(checkInputs(), () => performance.now() < until)) {
          timer = setTimeout(() => slice(false), 0);
          return;
        }
        if (first) run(false);
        else {
          timer = setTimeout(() => {
            timer = null;
            if (stale && !useFlexShape.getState().dragging) run(true);
          }, 0);
        }
      };
      timer = setTimeout(() => slice(true), 0);
    };
    schedule();
    const offMirror = projectStore.store.subscribe((state, previous) => {
      if (
        state.infra.tracks !== previous.infra.tracks ||
        state.infra.connections !== previous.infra.connections ||
        state.infra.definitions !== previous.infra.definitions ||
        state.baseboard !== previous.baseboard
      ) {
        schedule();
      }
    });
    const offEdit = useEditStore.subscribe((state, previous) => {
      if (state.projectMetadata !== previous.projectMetadata) schedule();
    });
    const offFlex = useFlexShape.subscribe((state, previous) => {
      if (previous.dragging && !state.dragging && stale) schedule();
    });
    return () => {
      if (timer !== null) clearTimeout(timer);
      offMirror();
      offEdit();
      offFlex();
    };
  }, []);
  return null;
}
