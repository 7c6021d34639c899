// The view's level choices: the working level (where new track and scenery go)
// and the levels whose tracks are hidden. Held in memory for now; the level
// picker will keep them per project.

import { create } from 'zustand';

export interface LevelViewState {
  workingLevelId: number | null;
  hiddenLevelIds: ReadonlySet<number>;
}

const NONE: ReadonlySet<number> = new Set();

export const useLevelView = create<LevelViewState>(() => ({ workingLevelId: null, hiddenLevelIds: NONE }));

export function setWorkingLevel(id: number | null): void {
  useLevelView.setState({ workingLevelId: id });
}

export function setLevelHidden(id: number, hidden: boolean): void {
  useLevelView.setState((state) => {
    if (state.hiddenLevelIds.has(id) === hidden) return state;
    const next = new Set(state.hiddenLevelIds);
    if (hidden) next.add(id);
    else next.delete(id);
    return { hiddenLevelIds: next };
  });
}

export function resetLevelView(): void {
  useLevelView.setState({ workingLevelId: null, hiddenLevelIds: NONE });
}
