// The HTML tags and signs over the view, as plain data: what each shows and
// the scene point it hangs at. The overlay layer mounts them and the frame
// callback moves them; nothing here touches the page.

import type { Block, TrackInstance } from '../bridge/types';
import { divergingPaths } from '../lib/trackRadius';
import type { ViewOptions } from '../stores/viewStore';
import type { Vec3 } from './geometry/curve';
import { labelPoint, portLabelPoint } from './geometry/track';
import { trackSigns, type SignSpec, type SpeedLimitTable } from './geometry/signs';
import { drawnPortPose, drawnTrack, shapeKey, worldPoint } from './drawnTracks';
import type { CatalogueView } from '../stores/catalogue';
import { changedKeys } from './trackDelta';

interface Placed {
  key: string;
  trackId: number;
  position: Vec3;
}

export type OverlayItem =
  | (Placed & { type: 'track'; reference: string | null; id: number | null })
  | (Placed & { type: 'port'; label: string; portId: number })
  | (Placed & { type: 'path'; pathId: number; active: boolean })
  | (Placed & { type: 'sign'; sign: SignSpec; blockName: string | null });

export interface OverlayInputs {
  tracks: Record<string, TrackInstance>;
  infra: Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>;
  options: Pick<ViewOptions, 'trackReference' | 'trackId' | 'ports' | 'paths' | 'speedLimits'>;
  limits: SpeedLimitTable | undefined;
  blocks: Record<string, unknown>;
  projectDivergingSpeed: number | null | undefined;
}

/** `blocksByStartTrack` of each map of blocks met: a push of a track meets the same map, and walks none of its blocks. */
const startsOf = new WeakMap<Record<string, unknown>, Map<number, Block[]>>();

function keptBlockStarts(blocks: Record<string, unknown>): Map<number, Block[]> {
  let starts = startsOf.get(blocks);
  if (!starts) startsOf.set(blocks, (starts = blocksByStartTrack(blocks)));
  return starts;
}

export function blocksByStartTrack(blocks: Record<string, unknown>): Map<number, Block[]> {
  const byTrack = new Map<number, Block[]>();
  for (const value of Object.values(blocks)) {
    const block = value as Block | null;
    if (!block || typeof block.id !== 'number' || typeof block.from?.track !== 'number') continue;
    byTrack.set(block.from.track, [...(byTrack.get(block.from.track) ?? []), block]);
  }
  return byTrack;
}

type Cached = { from: readonly unknown[]; items: OverlayItem[] };
const perTrack = new WeakMap<TrackInstance, Cached>();

type Kept = { id: number; record: TrackInstance; items: OverlayItem[] };
type KeptItems = { inputs: OverlayInputs; byKey: Map<string, Kept>; order: string[]; items: OverlayItem[]; starts: Map<string, number> };

/**
 * An `overlayItems` of its own, which keeps what it last gave: when only
 * tracks changed since, it looks at those tracks only.
 */
export function keptOverlayItems(limit = 256): (inputs: OverlayInputs) => OverlayItem[] {
  let last: KeptItems | null = null;
  return (inputs) => {
    const { tracks, options } = inputs;
    const sameRest =
      last !== null &&
      shapeKey(last.inputs.infra) === shapeKey(inputs.infra) &&
      last.inputs.options === options &&
      last.inputs.limits === inputs.limits &&
      last.inputs.blocks === inputs.blocks &&
      last.inputs.projectDivergingSpeed === inputs.projectDivergingSpeed;
    const changed = last && sameRest ? changedKeys(last.inputs.tracks, tracks, limit) : null;
    const starts = options.speedLimits ? keptBlockStarts(inputs.blocks) : new Map<number, Block[]>();
    if (last && changed) {
      last.inputs = inputs;
      if (changed.length === 0) return last.items;
      let reordered = false;
      // Whether each changed track has as many items as before: then they take the places of its old ones.
      let inPlace = true;
      for (const key of changed) {
        const track = tracks[key];
        const was = last.byKey.get(key);
        if (!track) {
          last.byKey.delete(key);
          reordered = true;
          continue;
        }
        if (!was || was.id !== track.id) reordered = true;
        const items = keptItems(track, inputs, starts);
        if (!was || was.items.length !== items.length) inPlace = false;
        last.byKey.set(key, { id: track.id, record: track, items });
      }
      if (reordered) last.order = orderOf(last.byKey);
      if (!reordered && inPlace) {
        const items = last.items.slice();
        for (const key of changed) {
          const start = last.starts.get(key)!;
          last.byKey.get(key)!.items.forEach((item, i) => (items[start + i] = item));
        }
        last.items = items;
      } else last.items = flatten(last.order, last.byKey, last.starts);
      return last.items;
    }
    // Past the limit (a level hidden or shown), a track whose record is the
    // one met last time keeps its items as they are.
    const was = last && sameRest ? last.byKey : null;
    const byKey = new Map<string, Kept>();
    for (const key in tracks) {
      const track = tracks[key];
      const known = was?.get(key);
      byKey.set(key, known && known.record === track ? known : { id: track.id, record: track, items: keptItems(track, inputs, starts) });
    }
    const order = orderOf(byKey);
    const itemStarts = new Map<string, number>();
    last = { inputs, byKey, order, items: flatten(order, byKey, itemStarts), starts: itemStarts };
    return last.items;
  };
}

/**
 * Every tag and sign the options ask for, track by track in id order. Each
 * track's items are kept with its record while the other inputs are the
 * same, so a push of one track remakes that track's items only.
 */
export const overlayItems = keptOverlayItems();

/** The keys in the order of their tracks' ids. */
function orderOf(byKey: Map<string, { id: number }>): string[] {
  // Keys that are the ids come in that order already.
  const keys: string[] = [];
  let id = -Infinity;
  for (const [key, kept] of byKey) {
    if (!(kept.id > id)) return [...byKey].sort((a, b) => a[1].id - b[1].id).map(([k]) => k);
    id = kept.id;
    keys.push(key);
  }
  return keys;
}

/** The items of the tracks in `order`, one after the other; `starts` is told where each track's begin. */
function flatten(order: readonly string[], byKey: Map<string, Kept>, starts: Map<string, number>): OverlayItem[] {
  const items: OverlayItem[] = [];
  starts.clear();
  for (const key of order) {
    starts.set(key, items.length);
    for (const item of byKey.get(key)!.items) items.push(item);
  }
  return items;
}

/** A track's items, kept with its record while the other inputs are the same. */
function keptItems(track: TrackInstance, inputs: OverlayInputs, starts: Map<number, Block[]>): OverlayItem[] {
  const blocks = starts.get(track.id) ?? [];
  const from = [shapeKey(inputs.infra), inputs.options, inputs.limits, inputs.projectDivergingSpeed, blocks.map((b) => `${b.id}:${b.name}`).join('\n')];
  let cached = perTrack.get(track);
  if (!cached || cached.from.length !== from.length || cached.from.some((v, i) => v !== from[i])) {
    cached = { from, items: trackItems(track, inputs, blocks) };
    perTrack.set(track, cached);
  }
  return cached.items;
}

function trackItems(track: TrackInstance, inputs: OverlayInputs, blocks: readonly Block[]): OverlayItem[] {
  const { infra, options } = inputs;
  const id = track.id;
  const items: OverlayItem[] = [];
  const drawn = drawnTrack(track, infra);
  if (!drawn) return items;
  const first = drawn.paths.length > 0 ? (drawn.drawn.get(drawn.paths[0].id)?.curve ?? null) : null;
  const label = labelPoint(first, drawn.ports);
  const place = (local: Vec3 | null) => (local ? worldPoint(track, local) : null);

  if ((options.trackReference || options.trackId) && label) {
    const position = place(label);
    if (position) {
      items.push({
        type: 'track',
        key: `track-${id}`,
        trackId: id,
        position,
        reference: options.trackReference ? track.reference : null,
        id: options.trackId ? id : null,
      });
    }
  }
  if (options.ports) {
    for (const port of drawn.ports) {
      const pose = drawnPortPose(drawn, port.id, infra.ports);
      if (!pose) continue;
      const position = place(portLabelPoint(pose));
      if (position) items.push({ type: 'port', key: `port-${id}-${port.id}`, trackId: id, position, label: port.label, portId: port.id });
    }
  }
  if (options.paths) {
    for (const { path, curve } of drawn.drawn.values()) {
      const position = place(curve.pointAt(0.5));
      if (position) {
        items.push({ type: 'path', key: `path-${id}-${path.id}`, trackId: id, position, pathId: path.id, active: path.id === track.active_path_id });
      }
    }
  }
  if (options.speedLimits) {
    const names = new Map(blocks.map((b) => [b.id, b.name]));
    const diverging = divergingPaths(drawn.definition.track_type, drawn.paths, infra.ports).map((p) => p.id);
    const signs = trackSigns(id, inputs.limits ?? {}, blocks.map((b) => b.id), diverging, inputs.projectDivergingSpeed);
    for (const sign of signs) {
      let local: Vec3 | null = null;
      if (sign.anchor.kind === 'label') local = label && { ...label, y: label.y + sign.anchor.dy };
      else local = drawn.drawn.get(sign.anchor.pathId)?.curve.pointAt(sign.anchor.fraction) ?? null;
      // Signs stand a little above the track like the tags.
      const position = local && (sign.anchor.kind === 'label' ? place(local) : worldPoint(track, local, 0.05));
      if (position) {
        items.push({
          type: 'sign',
          key: sign.testId,
          trackId: id,
          position,
          sign,
          blockName: sign.blockId === null ? null : (names.get(sign.blockId) ?? null),
        });
      }
    }
  }
  return items;
}

/** Beyond this many, only the tags of tracks in or near the viewport are mounted. */
export const MOUNT_ALL_LIMIT = 300;

/** Screen margin (CSS pixels) within which an off-screen tag still counts as in view. */
export const VIEWPORT_MARGIN = 200;

