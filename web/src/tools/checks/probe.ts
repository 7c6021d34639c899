// What the page benchmark times of the layout checks and of flexible shaping.

import type { TrackInstance } from '../../bridge/types';
import { startFlexPathEditing } from '../../actions/edit';
import { layoutChecker, layoutChecks, type CheckInputs } from '../../lib/layoutChecks';
import { projectStore } from '../../stores/projectStore';
import { trackShape } from '../../scene/geometry/track';
import { definitionOf } from '../../scene/trackInstances';
import { buildArc, oriented, tightestRadius } from '../flex/shape';
import { checkInputs } from './LayoutChecks';

/**
 * The checks on the loaded layout with every port raised along a gentle wave
 * and a baseboard round the layout, so that every check has work, run as the
 * page runs them after each change: the first run (sampling every track) and
 * the runs after it, each after one track's record was replaced as an edit
 * does, in ms; and, interleaved with them, the same layouts checked in full.
 */
export function benchChecks(runs = 10): { firstMs: number; runsMs: number[]; fullMs: number[]; issues: number; chains: number; raised: number; parts: Record<string, number> } {
  const plain = checkInputs();
  const tracks: Record<string, TrackInstance> = {};
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const [id, track] of Object.entries(plain.tracks)) {
    const def = definitionOf(track, plain.infra);
    const altitudes: Record<string, number> = {};
    for (const port of def?.ports ?? []) {
      const p = plain.infra.ports[String(port)];
      const c = Math.cos((track.rotation * Math.PI) / 180);
      const s = Math.sin((track.rotation * Math.PI) / 180);
      const x = track.position.x + (p ? p.position.x * c - p.position.y * s : 0);
      const y = track.position.y + (p ? p.position.x * s + p.position.y * c : 0);
      altitudes[String(port)] = Math.round(40 + 40 * Math.sin(x / 3000) * Math.cos(y / 2500));
    }
    tracks[id] = { ...track, port_altitudes: altitudes } as TrackInstance;
    minX = Math.min(minX, track.position.x);
    minY = Math.min(minY, track.position.y);
    maxX = Math.max(maxX, track.position.x);
    maxY = Math.max(maxY, track.position.y);
  }
  const inputs: CheckInputs = {
    ...plain,
    tracks,
    board: plain.board ?? {
      outline: [
        { x: minX - 100, y: minY - 100 },
        { x: maxX + 100, y: minY - 100 },
        { x: maxX + 100, y: maxY + 100 },
        { x: minX - 100, y: maxY + 100 },
      ],
      margin: 50,
    },
  };
  const parts: Record<string, number> = {};
  const check = layoutChecker();
  const once = (run: CheckInputs, timed = false) => {
    const started = performance.now();
    const { issues, chains } = check(run, timed ? parts : undefined);
    return { ms: performance.now() - started, issues: issues.length, chains: chains.length };
  };
  const first = once(inputs);
  // Each later run as after an edit: one track's record replaced, the others kept.
  const ids = Object.keys(tracks);
  const runsMs: number[] = [];
  const fullMs: number[] = [];
  let current = inputs;
  for (let i = 0; i < runs; i += 1) {
    const id = ids[(i * 7919) % ids.length];
    current = { ...current, tracks: { ...current.tracks, [id]: { ...current.tracks[id] } } };
    runsMs.push(once(current, true).ms);
    const started = performance.now();
    layoutChecks(current);
    fullMs.push(performance.now() - started);
  }
  for (const name of Object.keys(parts)) parts[name] /= Math.max(1, runs);
  return { firstMs: first.ms, runsMs, fullMs, issues: first.issues, chains: first.chains, raised: Object.keys(tracks).length, parts };
}

/** The tightest radius of a 1 m flexible track (an S of two arcs and a straight), in ms per run. */
export function benchTightest(runs = 50): { runsMs: number[]; radius: number } {
  const first = buildArc({ start: { x: 0, y: 0 }, heading: 0, radius: 400, side: 'left', sweep: Math.PI / 3, tail: 0 });
  const end = first[first.length - 1].position;
  const second = buildArc({ start: end, heading: Math.PI / 3, radius: 250, side: 'right', sweep: Math.PI / 2, tail: 1000 - 400 * (Math.PI / 3) - 250 * (Math.PI / 2) });
  const nodes = oriented([...first.slice(0, -1), { ...first[first.length - 1], right_handle: second[0].right_handle }, ...second.slice(1)], false);
  const runsMs: number[] = [];
  let radius = NaN;
  // The first calls run before the compiler has the function.
  for (let i = 0; i < 5; i += 1) tightestRadius(nodes);
  for (let i = 0; i < runs; i += 1) {
    const started = performance.now();
    radius = tightestRadius(nodes)?.radius ?? NaN;
    runsMs.push(performance.now() - started);
  }
  return { runsMs, radius };
}

/** Opens the path editing of a flexible track, as its properties panel does. */
export function editFlexPath(id: number): boolean {
  const track = projectStore.store.getState().infra.tracks.entities[String(id)] as TrackInstance | undefined;
  const nodes = track ? trackShape(track).flexNodes : null;
  if (!nodes) return false;
  startFlexPathEditing(id, nodes);
  return true;
}
