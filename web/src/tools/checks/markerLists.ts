// The shown markers as the view draws and places them: the plain ones, then
// the faded ones, their points in the scene and each marker's count of
// earlier markers with its key. A large layout has thousands of issues and a
// push of a track changes a few of them, so a new list is brought up from
// the last by the markers it kept at its start and its end.

import { keptEnds, keptSpans, type ShownIssue } from '../../lib/layoutChecks';
import { HEIGHTS, toScene } from '../../scene/units';
import type { KeptMarkers } from './markerPlacement';
import { keyOccurrences } from './targetTexts';

export interface MarkerLists {
  /** The shown issues as they came. */
  shown: readonly ShownIssue[];
  plain: readonly ShownIssue[];
  faded: readonly ShownIssue[];
  /** The plain markers, then the faded. */
  all: readonly ShownIssue[];
  /** Where each of `all` is drawn (scene units, x y z each); the plain ones' points come first. */
  positions: Float32Array;
  /** Each of `all`'s count of markers before it with its key (keyOccurrences). */
  nths: readonly number[];
  /** How many of `all` have each key; handed on to (and changed by) the lists made from these. */
  counts: Map<string, number>;
  /** How these were brought up from the lists before them (null when laid out afresh): the markers between its ends are the ones to place again. */
  kept: KeptMarkers | null;
}

const NONE: readonly ShownIssue[] = [];

function writePoint(positions: Float32Array, i: number, { issue }: ShownIssue): void {
  positions[i * 3] = toScene(issue.at.x);
  positions[i * 3 + 1] = toScene(issue.at.y);
  positions[i * 3 + 2] = toScene(issue.at.z) + HEIGHTS.LABELS;
}

function laidOut(shown: readonly ShownIssue[]): MarkerLists {
  const plain = shown.filter((s) => !s.faded);
  const faded = shown.filter((s) => s.faded);
  const all = faded.length === 0 ? plain : [...plain, ...faded];
  const positions = new Float32Array(all.length * 3);
  for (let i = 0; i < all.length; i += 1) writePoint(positions, i, all[i]);
  const counts = new Map<string, number>();
  for (let i = 0; i < all.length; i += 1) counts.set(all[i].key, (counts.get(all[i].key) ?? 0) + 1);
  return { shown, plain, faded, all, positions, nths: keyOccurrences(all), counts, kept: null };
}

/**
 * The marker lists of `shown`, from `last` when both are all plain: the
 * points and counts of the markers kept (at either end, and in the
 * stretches between that the shown list knows it kept) are copied, and only
 * the markers that came, and those that share a key with a marker that came
 * or went, are counted again. `last` is used up: its key counts move on.
 */
export function markerLists(shown: readonly ShownIssue[], last: MarkerLists | null): MarkerLists {
  if (last?.shown === shown) return last;
  if (!last || last.faded.length > 0) return laidOut(shown);
  for (let i = 0; i < shown.length; i += 1) if (shown[i].faded) return laidOut(shown);
  const before = last.all;
  // Against the shown list these came from: with nothing faded it holds the
  // same markers, and a shown list kept from it knows its ends and stretches.
  const { head, tail } = keptEnds(last.shown, shown);
  const spans = keptSpans(last.shown, shown);
  const n = shown.length;
  const positions = new Float32Array(n * 3);
  const { counts } = last;
  // The keys of the markers that came (how many of each) and of those that went.
  const came = new Map<string, number>();
  const went = (from: number, to: number) => {
    for (let i = from; i < to; i += 1) {
      const { key } = before[i];
      const left = counts.get(key)! - 1;
      if (left > 0) counts.set(key, left);
      else counts.delete(key);
      if (!came.has(key)) came.set(key, 0);
    }
  };
  const arrived = (from: number, to: number) => {
    for (let i = from; i < to; i += 1) {
      writePoint(positions, i, shown[i]);
      const { key } = shown[i];
      counts.set(key, (counts.get(key) ?? 0) + 1);
      came.set(key, (came.get(key) ?? 0) + 1);
    }
  };
  // Between the stretches kept, in both lists at once.
  let at = 0;
  let from = 0;
  for (let k = 0; k <= spans.length; k += 3) {
    const next = k < spans.length ? spans[k] : n;
    const nextFrom = k < spans.length ? spans[k + 1] : before.length;
    went(from, nextFrom);
    arrived(at, next);
    if (k === spans.length) break;
    const count = spans[k + 2];
    positions.set(last.positions.subarray(nextFrom * 3, (nextFrom + count) * 3), next * 3);
    at = next + count;
    from = nextFrom + count;
  }
  // Mostly no kept marker has any of those keys: the kept ones count as they did.
  let shared = false;
  for (const [key, count] of came) if ((counts.get(key) ?? 0) > count) shared = true;
  const nths = new Array<number>(n);
  if (!shared) {
    // Each marker that came counts the ones before it of its key, all of which came too.
    const counted = new Map<string, number>();
    at = 0;
    for (let k = 0; k <= spans.length; k += 3) {
      const next = k < spans.length ? spans[k] : n;
      for (let i = at; i < next; i += 1) {
        const nth = counted.get(shown[i].key) ?? 0;
        counted.set(shown[i].key, nth + 1);
        nths[i] = nth;
      }
      if (k === spans.length) break;
      for (let j = 0; j < spans[k + 2]; j += 1) nths[next + j] = last.nths[spans[k + 1] + j];
      at = next + spans[k + 2];
    }
  } else {
    // Every marker with such a key counts again, in order; the others count as they did.
    const touched = new Map<string, number>();
    for (const key of came.keys()) touched.set(key, 0);
    const count = (key: string) => {
      const nth = touched.get(key)!;
      touched.set(key, nth + 1);
      return nth;
    };
    at = 0;
    for (let k = 0; k <= spans.length; k += 3) {
      const next = k < spans.length ? spans[k] : n;
      for (let i = at; i < next; i += 1) nths[i] = count(shown[i].key);
      if (k === spans.length) break;
      for (let j = 0; j < spans[k + 2]; j += 1) {
        const { key } = shown[next + j];
        nths[next + j] = touched.has(key) ? count(key) : last.nths[spans[k + 1] + j];
      }
      at = next + spans[k + 2];
    }
  }
  return { shown, plain: shown, faded: NONE, all: shown, positions, nths, counts, kept: { from: last.positions, head, tail } };
}
