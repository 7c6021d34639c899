// The turnouts among thousands of tracks, as the text of their ids in the
// order of the track map's keys: what the turnout list selects, so that it
// renders again only when turnouts come or go. Switching a turnout changes the
// map but not the text; a push of some tracks looks at those tracks alone.

import type { TrackDefinition, TrackInstance } from '../../bridge/types';
import { changedKeys } from '../../scene/trackDelta';

type Records<T> = Record<string, T>;

export function definitionOf(track: TrackInstance, definitions: Records<TrackDefinition>): TrackDefinition | undefined {
  const id = (track as { definition?: number }).definition;
  return id === undefined ? undefined : definitions[String(id)];
}

export function isTurnout(track: TrackInstance | undefined, definitions: Records<TrackDefinition>): boolean {
  return track !== undefined && definitionOf(track, definitions)?.track_type === 'Turnout';
}

/** A key a map keeps in numeric order, ahead of every other key. */
const INDEX = /^(0|[1-9]\d{0,9})$/;
const isIndex = (key: string) => INDEX.test(key) && Number(key) < 2 ** 32 - 1;

/**
 * At most this many changed tracks are taken in one by one; more walks the
 * whole map. A key taken in costs about what a key walked does, so a push of
 * many hundreds (a raise of a whole level) is still cheaper taken in.
 */
const FEW = 2048;

export class TurnoutIds {
  private tracks: Records<TrackInstance> | null = null;
  private definitions: Records<TrackDefinition> | null = null;
  /** The turnouts' keys, with the id each one's record gives. */
  private readonly turnouts = new Map<string, unknown>();
  private text = '';

  /** The turnouts' ids of `tracks`, comma-separated; '' while the catalogue is unknown. */
  of(tracks: Records<TrackInstance>, definitions: Records<TrackDefinition> | undefined): string {
    if (!definitions) {
      this.tracks = this.definitions = null;
      return '';
    }
    if (tracks === this.tracks && definitions === this.definitions) return this.text;
    const changed = this.tracks !== null && definitions === this.definitions ? changedKeys(this.tracks, tracks, FEW) : null;
    this.tracks = tracks;
    this.definitions = definitions;
    if (changed === null || !this.takeIn(changed, tracks, definitions)) this.rebuild(tracks, definitions);
    return this.text;
  }

  /** Brings the text up to the changed keys; false when only a full walk can tell the order. */
  private takeIn(keys: readonly string[], tracks: Records<TrackInstance>, definitions: Records<TrackDefinition>): boolean {
    let reorder = false;
    for (const key of keys) {
      const track = Object.hasOwn(tracks, key) ? tracks[key] : undefined;
      const turnout = isTurnout(track, definitions);
      if (turnout !== this.turnouts.has(key) || (turnout && this.turnouts.get(key) !== track!.id)) {
        reorder = true;
        if (turnout) this.turnouts.set(key, track!.id);
        else this.turnouts.delete(key);
      }
    }
    if (reorder) {
      for (const key of this.turnouts.keys()) if (!isIndex(key)) return false;
      const ordered = [...this.turnouts.keys()].sort((a, b) => Number(a) - Number(b));
      this.text = ordered.map((key) => this.turnouts.get(key)).join(',');
    }
    return true;
  }

  private rebuild(tracks: Records<TrackInstance>, definitions: Records<TrackDefinition>): void {
    this.turnouts.clear();
    const ids: unknown[] = [];
    for (const key in tracks) {
      const track = tracks[key];
      if (!isTurnout(track, definitions)) continue;
      this.turnouts.set(key, track.id);
      ids.push(track.id);
    }
    this.text = ids.join(',');
  }
}
