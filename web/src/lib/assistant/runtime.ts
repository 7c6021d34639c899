// The assistant at work. It follows the mirror, the interaction context, the
// board tool and the project; keeps the current facts in the assistant
// store; records the progress flags; opens the home view on the first visit;
// closes the panel when the hand leaves "none"; schedules the tips and shows
// the first one when nothing holds the user's attention; and moves the tour
// on. A project change ("project-loaded") ends the tour, clears the bubble
// and the pending tips and restarts the comparison of the facts.
// The views call the functions below; `startAssistant` runs once.

import { subscribe } from '../../actions/events';
import { subscribeProjectIdentity } from '../../actions/projectKey';
import { assistantStore, useAssistantStore } from '../../stores/assistantStore';
import { useEditStore } from '../../stores/editStore';
import { projectStore } from '../../stores/projectStore';
import { useBoardStore } from '../../tools/baseboard/boardStore';
import { createFactsBuilder, factsEditChanged, type FactsInputs } from './facts';
import { isFirstVisit, progressFlags } from './progress';
import { progressKey } from './storage';
import { createTipScheduler, type TipScheduler } from './tips';
import { itemCheer, isTickable } from './topics';
import { beginTour, followFacts, GESTURES, nextGesture, shownGesture } from './tours';
import type { AssistantFacts, GestureView, TopicId } from './types';
import { readFactsInputs } from './useAssistantFacts';

const get = useAssistantStore.getState;

interface Running {
  build: (inputs: FactsInputs) => AssistantFacts;
  tips: TipScheduler;
  /** The facts the progress flags were last judged on; null before a project's first facts. */
  flagsSeen: AssistantFacts | null;
}

let running: Running | null = null;
let updating = false;
let again = false;

/** Recomputes the facts and acts on what changed. */
function update(): void {
  if (!running) return;
  if (updating) {
    again = true;
    return;
  }
  updating = true;
  try {
    do {
      again = false;
      step(running);
    } while (again);
  } finally {
    updating = false;
  }
}

/** The time spent computing the facts (ms) and how often; the page benchmark reads and empties it. */
export const factsTiming = { ms: 0, runs: 0 };

function step(run: Running): void {
  const start = performance.now();
  const facts = run.build(readFactsInputs());
  factsTiming.ms += performance.now() - start;
  factsTiming.runs += 1;
  const state = get();
  const previous = state.facts;
  // A project's first facts are judged even when they read as before.
  if (facts === previous && run.flagsSeen !== null) return;

  const flagsBefore = run.flagsSeen;
  run.flagsSeen = facts;
  const flags = progressFlags(flagsBefore, facts, state.progress);
  // The flags feed the facts: the store's change brings another step.
  if (Object.keys(flags).length > 0) assistantStore.setFlags(flags);

  assistantStore.setFacts(facts);
  if (isFirstVisit(facts, get().global)) {
    assistantStore.setIntroduced();
    assistantStore.openTopic(null);
  } else if (get().open && previous !== null && previous.hand === 'none' && facts.hand !== 'none') {
    assistantStore.close();
  }

  const { tour } = get();
  if (tour) {
    const next = followFacts(tour, facts);
    if (next === 'end') finishTour();
    else if (next !== tour) assistantStore.moveTour(next.index, next.since);
  }
  run.tips.observe(facts);
  offerPendingTip();
}

function restartComparison(): void {
  if (!running) return;
  running.tips.restart();
  running.flagsSeen = null;
}

/** Starts following the page; returns the function that stops it. */
/** The project the tips compare changes against, once they have facts to start from (for the test hook). */
export function tipsBaseline(): string | null {
  return running?.tips.baseline() ?? null;
}

export function startAssistant(): () => void {
  if (running) return () => {};
  assistantStore.load();
  const run: Running = {
    build: createFactsBuilder(),
    tips: createTipScheduler({ isMuted: () => get().global.muted, onQueued: () => offerPendingTip() }),
    flagsSeen: null,
  };
  running = run;
  const stops = [
    projectStore.store.subscribe(update),
    useEditStore.subscribe((state, before) => {
      if (factsEditChanged(state, before)) update();
    }),
    useBoardStore.subscribe((state, before) => {
      if (state.drawing !== before.drawing) update();
    }),
    useAssistantStore.subscribe((state, before) => {
      if (state.progress !== before.progress) update();
      else if (state.bubble !== before.bubble || state.tour !== before.tour || state.open !== before.open) offerPendingTip();
    }),
    subscribeProjectIdentity(({ id, path, reason }) => {
      assistantStore.followProject(progressKey(id, path), reason);
      if (reason === 'loaded') restartComparison();
      update();
    }),
    subscribe('project-loaded', () => {
      assistantStore.projectChanged();
      restartComparison();
    }),
  ];
  update();
  return () => {
    stops.forEach((stop) => stop());
    run.tips.dispose();
    if (running === run) running = null;
  };
}

/** Ends the tour after its last gesture: a tickable item is ticked and its cheer said. */
function finishTour(): void {
  const { tour } = get();
  if (!tour) return;
  assistantStore.endTour();
  if (isTickable(tour.topic, tour.item)) assistantStore.tick(tour.topic, tour.item, true);
  const cheer = itemCheer(tour.topic, tour.item);
  if (cheer) assistantStore.say({ kind: 'cheer', id: cheer });
}

/** Starts an item's tour; nothing happens when every gesture is skipped now. */
export function startItemTour(topic: TopicId, item: string): void {
  const { facts } = get();
  if (!facts) return;
  const tour = beginTour(topic, item, facts);
  if (tour) assistantStore.startTour(tour);
}

/** The user's "next" or "got it". */
export function tourNext(): void {
  const { tour, facts } = get();
  if (!tour || !facts) return;
  const next = nextGesture(tour, facts);
  if (next === 'end') finishTour();
  else assistantStore.moveTour(next.index, next.since);
}

/** A click on the shown gesture's target: moves on when the gesture has no done rule. */
export function tourTargetClicked(): void {
  const { tour, facts } = get();
  if (!tour || !facts) return;
  const shown = shownGesture(tour, facts, () => false);
  // A mode gesture standing in moves on by the mode, not by the click.
  if (shown.id === shown.stepId && GESTURES[shown.id].done === undefined) tourNext();
}

/** "Stop the tour": it ends without ticking. */
export function stopTour(): void {
  assistantStore.endTour();
}

/** The gesture to show now, or null without a tour. `hasKey` tells whether a text key exists. */
export function currentGesture(hasKey: (key: string) => boolean): GestureView | null {
  const { tour, facts } = get();
  return tour && facts ? shownGesture(tour, facts, hasKey) : null;
}

/** Shows the first queued tip when nothing holds the user's attention (a bubble, a tour, the panel, a tool in hand). */
export function offerPendingTip(): void {
  if (!running || running.tips.pending().length === 0) return;
  const state = get();
  if (!state.facts) return;
  const id = running.tips.take({ hand: state.facts.hand, bubble: state.bubble, touring: state.tour !== null, panelOpen: state.open }, state.facts, state.progress.offers);
  if (id === null) return;
  assistantStore.markOffered(id);
  assistantStore.say({ kind: 'offer', id, folded: false });
}
