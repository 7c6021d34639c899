// What the structure panel shows for the selected groups: one section per
// kind present, the tracks a change goes to, the value the selector shows
// ("—" when the tracks disagree) and the automatic choices for its hint.

import type { StructureKind } from '../bridge/types';
import { CHOICES, type Choice, type GroupKind } from './structures';

export interface SelectedGroup {
  key: string;
  kind: GroupKind;
  tracks: number[];
  auto: Choice;
}

export interface StructureSection {
  kind: GroupKind;
  count: number;
  /** Every distinct track of the kind's groups, ascending. */
  tracks: number[];
  /** 'Auto', a choice, or null when the tracks disagree. */
  value: Choice | 'Auto' | null;
  /** The distinct automatic choices, in the order met. */
  autos: Choice[];
}

/** The stored structure of each track (the mirror's "scenery.structures"), as a map. */
export function storedChoices(value: unknown): Map<number, StructureKind> {
  const out = new Map<number, StructureKind>();
  if (value && typeof value === 'object') for (const [id, kind] of Object.entries(value as Record<string, unknown>)) if (typeof kind === 'string') out.set(Number(id), kind as StructureKind);
  return out;
}

const KINDS: GroupKind[] = ['bridge', 'tunnel'];

export function structureSections(groups: readonly SelectedGroup[], stored: ReadonlyMap<number, StructureKind>): StructureSection[] {
  const sections: StructureSection[] = [];
  for (const kind of KINDS) {
    const mine = groups.filter((g) => g.kind === kind);
    if (mine.length === 0) continue;
    const tracks = [...new Set(mine.flatMap((g) => g.tracks))].sort((a, b) => a - b);
    // A stored structure of the other kind reads as automatic here.
    const values = new Set(tracks.map((t) => {
      const s = stored.get(t);
      return s && CHOICES[kind].includes(s) ? s : 'Auto';
    }));
    sections.push({
      kind,
      count: mine.length,
      tracks,
      value: values.size === 1 ? [...values][0] : null,
      autos: [...new Set(mine.map((g) => g.auto))],
    });
  }
  return sections;
}
