// The assistant's panel state (open, topic, tour, bubble), its global flags
// and the current project's progress. Every change of the flags or the
// progress is written at once: the global flags under one key, the progress
// under the project's key, or kept in memory while the project has none.

import { create } from 'zustand';
import {
  defaultGlobal,
  defaultProgress,
  readGlobal,
  readProgress,
  writeGlobal,
  writeProgress,
} from '../lib/assistant/storage';
import { tipTopic } from '../lib/assistant/tips';
import type {
  AssistantFacts,
  AssistantGlobal,
  AssistantOperations,
  AssistantProgress,
  AssistantState,
  Bubble,
  OfferId,
  TopicId,
  TourState,
} from '../lib/assistant/types';

export function initialAssistantState(): AssistantState {
  return {
    open: false,
    topic: null,
    tour: null,
    bubble: null,
    global: defaultGlobal(),
    progress: defaultProgress(),
    projectKey: null,
    facts: null,
  };
}

export const useAssistantStore = create<AssistantState>(() => initialAssistantState());

const set = useAssistantStore.setState;
const get = useAssistantStore.getState;

function changeGlobal(changes: Partial<AssistantGlobal>): void {
  const global = { ...get().global, ...changes };
  set({ global });
  writeGlobal(global);
}

function changeProgress(changes: Partial<AssistantProgress>): void {
  const progress = { ...get().progress, ...changes };
  set({ progress });
  writeProgress(get().projectKey, progress);
}

const TOPIC_FLAGS: Partial<Record<TopicId, keyof AssistantProgress>> = { frame: 'frameSized', manual: 'drove', auto: 'travelled' };

/** The panel's operations. */
export const assistantStore: AssistantOperations & {
  /** Reads the global flags (once, when the page starts). */
  load(): void;
  setFacts(facts: AssistantFacts | null): void;
  /**
   * Follows the project's storage key: after a load the project's own progress
   * is read (the defaults without a key); a save that gives the project a key
   * keeps its progress and writes it there; a metadata change reads only when
   * the key changed with it.
   */
  followProject(key: string | null, reason: 'loaded' | 'saved' | 'changed'): void;
  /** A project change ("project-loaded"): the tour ends and the bubble goes. */
  projectChanged(): void;
  tick(topic: TopicId, item: string, ticked: boolean): void;
  setMuted(muted: boolean): void;
  setIntroduced(): void;
  markOffered(id: OfferId): void;
  setFlags(flags: Partial<Pick<AssistantProgress, 'drove' | 'travelled' | 'frameSized'>>): void;
} = {
  load() {
    set({ global: readGlobal() });
  },
  setFacts(facts) {
    if (get().facts !== facts) set({ facts });
  },
  followProject(key, reason) {
    const current = get().projectKey;
    if (reason === 'saved') {
      if (key !== current) {
        set({ projectKey: key });
        writeProgress(key, get().progress);
      }
      return;
    }
    if (reason === 'changed' && key === current) return;
    set({ projectKey: key, progress: readProgress(key) });
  },
  projectChanged() {
    set({ tour: null, bubble: null });
  },
  show() {
    const { bubble, topic } = get();
    set({ open: true, topic: bubble?.kind === 'offer' ? null : topic });
  },
  openTopic(topic) {
    set({ open: true, topic });
  },
  close() {
    set({ open: false });
  },
  startTour(tour: TourState) {
    set({ tour, topic: tour.topic, open: false, bubble: null });
  },
  moveTour(index, since) {
    const { tour } = get();
    if (tour) set({ tour: { ...tour, index, since } });
  },
  endTour() {
    set({ tour: null });
  },
  say(bubble: Bubble | null) {
    set({ bubble });
  },
  foldBubble() {
    const { bubble } = get();
    if (bubble?.kind === 'offer' && !bubble.folded) set({ bubble: { ...bubble, folded: true } });
  },
  reset(topics) {
    const chosen = new Set<string>(topics);
    const { progress } = get();
    const changes: Partial<AssistantProgress> = {
      checked: progress.checked.filter((key) => !chosen.has(key.slice(0, key.indexOf('.')))),
      offers: progress.offers.filter((id) => !chosen.has(tipTopic(id))),
    };
    for (const topic of topics) {
      const flag = TOPIC_FLAGS[topic];
      if (flag) (changes as Record<string, unknown>)[flag] = false;
    }
    changeProgress(changes);
    changeGlobal({ muted: false });
    set({ tour: null, bubble: null, open: true, topic: null });
  },
  tick(topic, item, ticked) {
    const key = `${topic}.${item}`;
    const { checked } = get().progress;
    if (checked.includes(key) === ticked) return;
    changeProgress({ checked: ticked ? [...checked, key] : checked.filter((k) => k !== key) });
  },
  setMuted(muted) {
    changeGlobal({ muted });
    // Muting removes a shown offer; a cheer stays.
    if (muted && get().bubble?.kind === 'offer') set({ bubble: null });
  },
  setIntroduced() {
    if (!get().global.introduced) changeGlobal({ introduced: true });
  },
  markOffered(id) {
    const { offers } = get().progress;
    if (!offers.includes(id)) changeProgress({ offers: [...offers, id] });
  },
  setFlags(flags) {
    const { progress } = get();
    const changed = (Object.keys(flags) as (keyof typeof flags)[]).some((key) => (progress[key] ?? false) !== flags[key]);
    if (changed) changeProgress(flags);
  },
};
