// Geometries kept per key for as long as what each was made from is unchanged
// (the same objects): a push of one track remakes the strips over that track
// only, not those of every block and sensor.

import type { BufferGeometry } from 'three';
import { changedKeys } from './trackDelta';

/** Beyond this many changed tracks, `takeOver` walks every key again. */
const TRACKS_LIMIT = 256;

const sameList = (a: readonly unknown[], b: readonly unknown[]) => a.length === b.length && a.every((v, i) => v === b[i]);

export class KeptGeometries<K> {
  private kept = new Map<K, { from: readonly unknown[]; geometry: BufferGeometry | null }>();
  private retired: BufferGeometry[] = [];
  /** The map the last `take` gave. */
  private out: Map<K, BufferGeometry> | null = null;
  /** What the last `takeOver` was made from, but the tracks' records. */
  private over: { tracks: Record<string, unknown>; context: readonly unknown[] } | null = null;

  /**
   * The geometry of each key wanted: the kept one while its `from` list holds
   * the same values, else a new one from `make` (null: none). Those replaced
   * or no longer wanted are disposed at the next `flush`. When the same keys
   * come in the same order and each keeps its geometry, the very map given
   * last comes back (it must not be changed).
   */
  take(wanted: Iterable<readonly [K, readonly unknown[]]>, make: (key: K) => BufferGeometry | null): Map<K, BufferGeometry> {
    this.over = null;
    const next = new Map<K, { from: readonly unknown[]; geometry: BufferGeometry | null }>();
    // Whether the same keys come in the same order, each keeping its geometry.
    let same = this.out !== null;
    const order = this.kept.keys();
    for (const [key, from] of wanted) {
      if (same && order.next().value !== key) same = false;
      const known = this.kept.get(key);
      if (known && sameList(known.from, from)) {
        next.set(key, known);
        continue;
      }
      same = false;
      next.set(key, { from, geometry: make(key) });
    }
    // Nothing came, went or was made again: the map given last (a push of a track under none of them).
    if (same && next.size === this.kept.size) return this.out!;
    for (const [key, { geometry }] of this.kept) {
      if (geometry && next.get(key)?.geometry !== geometry) this.retired.push(geometry);
    }
    this.kept = next;
    const out = new Map<K, BufferGeometry>();
    for (const [key, { geometry }] of next) if (geometry) out.set(key, geometry);
    this.out = out;
    return out;
  }

  /**
   * `take` for geometries made from tracks: while `context` holds the same
   * values as at the last call and none of the tracks changed since is
   * `under` a geometry, the map given last comes back without `wanted` being
   * built (a push of a track under no block or sensor).
   */
  takeOver(
    tracks: Record<string, unknown>,
    context: readonly unknown[],
    under: (trackKey: string) => boolean,
    wanted: () => Iterable<readonly [K, readonly unknown[]]>,
    make: (key: K) => BufferGeometry | null,
  ): Map<K, BufferGeometry> {
    const last = this.over;
    if (last && this.out && sameList(last.context, context)) {
      const changed = changedKeys(last.tracks, tracks, TRACKS_LIMIT);
      if (changed && !changed.some(under)) {
        last.tracks = tracks;
        return this.out;
      }
    }
    const out = this.take(wanted(), make);
    this.over = { tracks, context };
    return out;
  }

  /** Disposes what the last `take` left behind; call once the meshes using the new ones are committed. */
  flush(): void {
    for (const geometry of this.retired) geometry.dispose();
    this.retired = [];
  }

  dispose(): void {
    this.flush();
    for (const { geometry } of this.kept.values()) geometry?.dispose();
    this.kept.clear();
    this.out = null;
    this.over = null;
  }
}
