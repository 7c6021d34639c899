// Keeps the earthworks and structures in step with the relief, the tracks,
// the stored structure choices and the water: the full rebuild runs in the
// structures worker, at most once per max(50 ms, 5 × the last rebuild's
// time), one at a time. A reply whose tracks, choices, water or grid changed
// since it was asked for is dropped and asked again; one that only missed
// some sculpting is taken, and the sculpted rectangle is shaped again here.

import { BufferAttribute, BufferGeometry, Sphere, Vector3 } from 'three';
import { create } from 'zustand';
import type { SceneryObject, StructureKind } from '../../bridge/types';
import type { Grid, Portal, RebuildGrids, Rect, StructureGroup, TrackLine } from '../../lib/structures';
import { replacedPlaces, type TrackPolylines } from '../../scene/picking/polylines';
import { fromScene, HEIGHTS } from '../../scene/units';
import { terrainModel } from '../terrain/terrainModel';
import { gridBuffers, linesReplaced, linesUpdate, unpackDrawn, unpackGroups, type GridUpdate, type RebuildReply, type RebuildRequest, type RowBuffers, type SentGroup } from './protocol';
import { answer } from './rebuildJob';
import type { BucketMesh, DrawnGroup } from './structureMeshes';
import StructuresWorker from './structures.worker?worker&inline';

export interface StructureState {
  groups: StructureGroup[];
  portals: Portal[];
  /** By group: its choices, outlines and whether it draws anything. */
  drawn: DrawnGroup[];
  /** The merged meshes by bucket and plan square (model mm). */
  meshes: Record<string, BufferGeometry>;
  /** Bumped with every rebuild taken over. */
  version: number;
}

export const useStructureStore = create<StructureState>(() => ({ groups: [], portals: [], drawn: [], meshes: {}, version: 0 }));

/** A bucket's mesh as the worker sent it, in a geometry of its own. */
function meshGeometry(mesh: BucketMesh): BufferGeometry {
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(mesh.positions, 3));
  geometry.setAttribute('normal', new BufferAttribute(mesh.normals, 3, true));
  geometry.setAttribute('color', new BufferAttribute(mesh.colors, 3, true));
  const [x, y, z, r] = mesh.sphere;
  geometry.boundingSphere = new Sphere(new Vector3(x, y, z), r);
  return geometry;
}

/** Worker time of each rebuild, of detection alone and of the meshes, and the page's time to take one over (ms), newest last; read by the benchmark. */
export const structureTimings = { workerMs: [] as number[], detectMs: [] as number[], applyMs: [] as number[], meshMs: [] as number[], dropped: 0, started: 0 };
const record = (list: number[], ms: number) => {
  list.push(ms);
  if (list.length > 500) list.splice(0, list.length - 500);
};

export interface StructureInputs {
  lines: TrackLine[];
  choices: [number, StructureKind][];
  water: SceneryObject[];
  divisor: number;
  sleeperLength: number;
}

interface WorkerLike {
  onmessage: ((event: MessageEvent<RebuildReply>) => void) | null;
  postMessage(message: RebuildRequest, transfer: Transferable[]): void;
  terminate(): void;
}

interface Job {
  id: number;
  inputs: StructureInputs;
  raw: unknown;
}

const union = (a: Rect | null, b: Rect | null): Rect | null =>
  !a ? b : !b ? a : { col0: Math.min(a.col0, b.col0), row0: Math.min(a.row0, b.row0), col1: Math.max(a.col1, b.col1), row1: Math.max(a.row1, b.row1) };

// Each track's lines, per cell size: kept with its polylines (a track record's
// own), so a change of a few tracks resamples only those.
const linesKept = new Map<number, WeakMap<TrackPolylines, TrackLine[]>>();

/**
 * A `trackLines` of its own, which keeps the list it gave last: when the
 * tracks are those of its last call but a few, each with as many lines as
 * before, those take the places of their old ones in a copy of the last list
 * (the same list when none changed).
 */
export function keptTrackLines(): (polylines: readonly TrackPolylines[], cell: number) => TrackLine[] {
  // The last list of lines, what it was made from, and where each track's lines begin in it.
  let last: { polylines: readonly TrackPolylines[]; cell: number; lines: TrackLine[]; starts: number[] } | null = null;
  return (polylines, cell) => {
    // Asked again for the same polylines (the mirror's selector, at a push of no track): the same lines.
    if (last && last.polylines === polylines && last.cell === cell) return last.lines;
    let kept = linesKept.get(cell);
    if (!kept) linesKept.set(cell, (kept = new WeakMap()));
    const own = (track: TrackPolylines) => keptLines(kept, track, cell);
    if (last && last.cell === cell && last.polylines.length === polylines.length) {
      let lines: TrackLine[] | null = last.lines;
      const places: number[] = [];
      // When the pick layout replaced a few tracks' polylines in the last list, those alone are looked at.
      const replaced = replacedPlaces(polylines, last.polylines);
      const count = replaced ? replaced.length : polylines.length;
      for (let k = 0; lines && k < count; k += 1) {
        const i = replaced ? replaced[k] : k;
        if (polylines[i] === last.polylines[i]) continue;
        const now = own(polylines[i]);
        const start = last.starts[i];
        if (now.length !== last.starts[i + 1] - start) lines = null;
        else {
          if (lines === last.lines) lines = lines.slice();
          for (let j = 0; j < now.length; j += 1) {
            lines[start + j] = now[j];
            places.push(start + j);
          }
        }
      }
      if (lines) {
        // The update sent to the structures worker then compares these places alone.
        if (lines !== last.lines) linesReplaced(lines, last.lines, places);
        last = { polylines, cell, lines, starts: last.starts };
        return lines;
      }
    }
    const lines: TrackLine[] = [];
    const starts: number[] = [];
    for (const track of polylines) {
      starts.push(lines.length);
      for (const line of own(track)) lines.push(line);
    }
    starts.push(lines.length);
    last = { polylines, cell, lines, starts };
    return lines;
  };
}

function keptLines(kept: WeakMap<TrackPolylines, TrackLine[]>, track: TrackPolylines, cell: number): TrackLine[] {
  let lines = kept.get(track);
  if (!lines) kept.set(track, (lines = linesOf(track, cell)));
  return lines;
}

/** A track's lines made ahead of the `trackLines` call that takes its polylines in. */
export function trackLinesAhead(track: TrackPolylines, cell: number): void {
  let kept = linesKept.get(cell);
  if (!kept) linesKept.set(cell, (kept = new WeakMap()));
  keptLines(kept, track, cell);
}

/** Track lines in mm at the tracks' own altitude, points at most a cell apart. */
export const trackLines = keptTrackLines();

function linesOf(track: TrackPolylines, cell: number): TrackLine[] {
  const lines: TrackLine[] = [];
  for (const path of track.paths) {
    const p = path.points;
    // Counted first, then written: each line's points go straight into its array.
    let count = 0;
    for (let i = 0; i < p.length; i += 3) {
      if (i > 0) count += Math.max(0, stepsBetween(p, i, cell) - 1);
      count += 1;
    }
    const points = new Float64Array(count * 3);
    let at = 0;
    for (let i = 0; i < p.length; i += 3) {
      const x = fromScene(p[i]);
      const y = fromScene(p[i + 1]);
      const z = fromScene(p[i + 2] - HEIGHTS.RAIL_MAX);
      if (i > 0) {
        const px = points[at - 3];
        const py = points[at - 2];
        const pz = points[at - 1];
        const n = stepsBetween(p, i, cell);
        for (let k = 1; k < n; k += 1) {
          points[at] = px + ((x - px) * k) / n;
          points[at + 1] = py + ((y - py) * k) / n;
          points[at + 2] = pz + ((z - pz) * k) / n;
          at += 3;
        }
      }
      points[at] = x;
      points[at + 1] = y;
      points[at + 2] = z;
      at += 3;
    }
    lines.push({ track: track.trackId, points });
  }
  return lines;
}

/** How many steps of at most a cell lead to the point at `i` (scene units, x y z each) from the one before it. */
function stepsBetween(p: ArrayLike<number>, i: number, cell: number): number {
  return Math.ceil(Math.hypot(fromScene(p[i]) - fromScene(p[i - 3]), fromScene(p[i + 1]) - fromScene(p[i - 2])) / cell);
}

/**
 * The groups' drawings with the outlines the page already has for the groups
 * sent without (the same arrays: lines and picking built from them stay).
 */
function keptOutlines(groups: readonly StructureGroup[], sent: readonly SentGroup[]): DrawnGroup[] {
  const before = useStructureStore.getState();
  let known: Map<string, Float64Array[]> | null = null;
  return sent.map((g, k) => {
    if (g.outlines) return g as DrawnGroup;
    known ??= new Map(before.groups.map((b, i) => [b.key, before.drawn[i]?.outlines ?? []]));
    return { ...g, outlines: known.get(groups[k].key) ?? [] };
  });
}

export class StructureEngine {
  private inputs: StructureInputs | null = null;
  private active = false;
  private job: Job | null = null;
  private dirty = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** A reply's groups and meshes, handed to the view in the task after the one that took its ground over. */
  private publishing: { timer: ReturnType<typeof setTimeout>; run: () => void } | null = null;
  private lastStart = -Infinity;
  private lastMs = 0;
  private nextId = 1;
  private baseline = 0;
  private worker: WorkerLike | null | undefined = undefined;
  private stopWorking: (() => void) | null = null;
  /** Called after each rebuild taken over, with the keys now present. */
  onGroups: ((groups: StructureGroup[]) => void) | null = null;

  constructor(private readonly now: () => number = () => performance.now()) {}

  /** Whether rebuilds run: a relief exists and the scenery is shown. */
  setActive(active: boolean): void {
    if (active === this.active) return;
    this.active = active;
    if (active) {
      this.stopWorking = terrainModel.listenWorking((rect) => this.workingChanged(rect));
      this.dirty = true;
      this.schedule();
      return;
    }
    this.stopWorking?.();
    this.stopWorking = null;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    if (this.publishing) clearTimeout(this.publishing.timer);
    this.publishing = null;
    this.job = null;
    this.dirty = false;
    this.sculpted = null;
    this.sentWorking = null;
    this.sentLines = null;
    this.spare = [];
    this.rowBuffers = null;
    // The meshes go with the structures: the next reply sends them all again.
    this.baseline = 0;
    this.publish([], [], [], {}, true);
  }

  setInputs(inputs: StructureInputs): void {
    this.inputs = inputs;
    this.dirty = true;
    this.schedule();
  }

  /** Everything sculpted since the running rebuild's copy was taken: shown with the old corridor, shaped again with the reply. */
  private sculpted: Rect | null = null;
  /** The working grid the worker holds a copy of (null: none), and what changed in it since it was last sent. */
  private sentWorking: Float32Array | null = null;
  private unsent: Rect | null = null;
  /** The track lines the worker holds (null: none). */
  private sentLines: TrackLine[] | null = null;
  /** Grids of replies no longer read here, moved back to the worker with the next request for it to write into. */
  private spare: RebuildGrids[] = [];
  /** Buffers the worker moved back, for the next request's rows. */
  private rowBuffers: RowBuffers | null = null;

  private workingChanged(rect: Rect | null): void {
    const all = { col0: 0, row0: 0, col1: 1e9, row1: 1e9 };
    this.sculpted = rect ? union(this.sculpted, rect) : all;
    this.unsent = rect ? union(this.unsent, rect) : all;
    this.dirty = true;
    // Heard inside a brush's frame: the grid's copy and its post come in a task after the frame, not in it.
    if (!this.timer && !this.job) {
      this.timer = setTimeout(() => {
        this.timer = null;
        this.schedule();
      }, 0);
    }
  }

  /** The least time between two rebuilds. */
  get interval(): number {
    return Math.max(50, 5 * this.lastMs);
  }

  private schedule(): void {
    if (!this.active || !this.dirty || this.job || this.timer || !this.inputs) return;
    const wait = this.lastStart + this.interval - this.now();
    if (wait > 0) {
      this.timer = setTimeout(() => {
        this.timer = null;
        this.schedule();
      }, wait);
      return;
    }
    this.start();
  }

  private start(): void {
    const grid = terrainModel.grid();
    const inputs = this.inputs;
    if (!grid || !inputs) {
      this.dirty = false;
      this.baseline = 0;
      this.publish([], [], [], {}, true);
      return;
    }
    this.dirty = false;
    // What was sculpted up to here is in the copy the worker gets.
    this.sculpted = null;
    this.lastStart = this.now();
    structureTimings.started += 1;
    const id = this.nextId++;
    this.job = { id, inputs, raw: terrainModel.raw };
    // The worker keeps the lines it was sent last: only those that changed are packed and sent again.
    const lines = linesUpdate(this.sentLines, inputs.lines);
    this.sentLines = inputs.lines;
    const input: RebuildRequest['input'] = {
      grid: this.gridUpdate(grid),
      lines,
      choices: inputs.choices,
      water: inputs.water,
      divisor: inputs.divisor,
      sleeperLength: inputs.sleeperLength,
    };
    const spare = this.spare;
    this.spare = [];
    const request: RebuildRequest = { id, baseline: this.baseline, input, spare };
    const worker = this.openWorker();
    if (worker) {
      worker.postMessage(request, [
        input.grid.heights.buffer,
        input.grid.free.buffer,
        ...(lines ? [lines.packed.tracks.buffer, lines.packed.offsets.buffer, lines.packed.points.buffer] : []),
        ...spare.flatMap(gridBuffers),
      ]);
    } else {
      // No workers here (component tests): the same job in a task of its own, its reply a copy as a worker's is.
      setTimeout(() => this.receive(structuredClone(answer(request).reply)), 0);
    }
  }

  /** The whole grid the first time and for another grid; else the rows changed since the last request (none when nothing did). */
  private gridUpdate(grid: Grid): GridUpdate {
    const { cols, rows } = grid;
    const whole = grid.heights !== this.sentWorking;
    const r = this.unsent;
    this.unsent = null;
    this.sentWorking = grid.heights;
    const row0 = whole || !r ? 0 : Math.max(0, r.row0);
    const row1 = whole ? rows - 1 : !r ? -1 : Math.min(rows - 1, r.row1);
    const from = row0 * cols;
    const to = Math.max(from, (row1 + 1) * cols);
    // Copied into the buffers the worker moved back where they are long enough.
    const buffers = this.rowBuffers;
    this.rowBuffers = null;
    const count = to - from;
    const heights = buffers && buffers.heights.buffer.byteLength >= 4 * count ? new Float32Array(buffers.heights.buffer, 0, count) : new Float32Array(count);
    const free = buffers && buffers.free.buffer.byteLength >= count ? new Uint8Array(buffers.free.buffer, 0, count) : new Uint8Array(count);
    heights.set(grid.heights.subarray(from, to));
    free.set(grid.free.subarray(from, to));
    return { origin: { ...grid.origin }, cellSize: grid.cellSize, cols, rows, whole, row0, heights, free };
  }

  /** A reply's grids that nothing here reads go back to the worker with the next request. */
  private spareGrids(grids: RebuildGrids): void {
    this.spare.push(grids);
    if (this.spare.length > 2) this.spare.shift();
  }

  private openWorker(): WorkerLike | null {
    if (this.worker === undefined) {
      this.worker = typeof Worker === 'function' ? (new StructuresWorker() as unknown as WorkerLike) : null;
      if (this.worker) this.worker.onmessage = (event) => this.receive(event.data);
    }
    return this.worker;
  }

  private receive(reply: RebuildReply): void {
    if (reply.rows) this.rowBuffers = reply.rows;
    const job = this.job;
    if (!job || job.id !== reply.id) return;
    // The groups of a reply before come first: this one's outlines are kept from them.
    this.publishing?.run();
    this.job = null;
    this.lastMs = reply.ms;
    record(structureTimings.workerMs, reply.ms);
    record(structureTimings.detectMs, reply.detectMs);
    record(structureTimings.meshMs, reply.meshMs);
    if (!this.active || job.inputs !== this.inputs || job.raw !== terrainModel.raw) {
      structureTimings.dropped += 1;
      this.spareGrids({ envelope: reply.envelope, water: reply.water, effective: reply.effective });
      this.dirty = true;
      this.schedule();
      return;
    }
    const started = performance.now();
    const size = terrainModel.size!;
    const full = { col0: 0, row0: 0, col1: size.cols - 1, row1: size.rows - 1 };
    const corridor = { envelope: reply.envelope, water: reply.water, cols: size.cols, rows: size.rows };
    const changed = reply.unchanged ? null : (reply.changed ?? full);
    const sculpted = this.sculpted;
    this.sculpted = null;
    const replaced = terrainModel.applyCorridor(corridor, reply.effective, changed, sculpted, !reply.unchanged, reply.range);
    if (replaced) this.spareGrids(replaced);
    this.baseline = reply.id;
    const ground = performance.now() - started;
    const { groups: packed, portals, drawn, meshes } = reply;
    if (!packed || !portals || !drawn) {
      record(structureTimings.applyMs, ground);
      this.schedule();
      return;
    }
    // The ground's corridor (and the relief drawn again round it) in this
    // task, the groups and their meshes in the next: the view's render of
    // hundreds of groups does not fall in the task that also takes the
    // worker's message in. Both parts count as the page's time to take it over.
    const run = () => {
      if (this.publishing?.run !== run) return;
      clearTimeout(this.publishing.timer);
      this.publishing = null;
      const again = performance.now();
      // Groups sent without their samples are the very ones the view has (those of the baseline, published before this).
      const before = useStructureStore.getState().groups;
      let own: Map<string, StructureGroup> | null = null;
      const groups = unpackGroups(packed, (key) => (own ??= new Map(before.map((g) => [g.key, g]))).get(key));
      if (!groups) {
        // The view lost groups it was to keep: everything is asked for again.
        this.baseline = 0;
        this.dirty = true;
        this.schedule();
        return;
      }
      this.publish(groups, portals, keptOutlines(groups, unpackDrawn(drawn)), meshes, reply.full);
      record(structureTimings.applyMs, ground + performance.now() - again);
      this.schedule();
    };
    this.publishing = { timer: setTimeout(run, 0), run };
    this.schedule();
  }

  /** New groups and the meshes that changed; `full`: the ones not named are gone. */
  private publish(groups: StructureGroup[], portals: Portal[], drawn: DrawnGroup[], changed: Record<string, BucketMesh | null>, full: boolean): void {
    const before = useStructureStore.getState();
    const meshes = { ...before.meshes };
    let meshesChanged = false;
    // The view disposes the geometries it stops drawing.
    for (const key of Object.keys(meshes)) {
      if (!(key in changed) && !full) continue;
      delete meshes[key];
      meshesChanged = true;
    }
    for (const [key, mesh] of Object.entries(changed)) {
      if (!mesh) continue;
      meshes[key] = meshGeometry(mesh);
      meshesChanged = true;
    }
    if (!meshesChanged && before.groups.length === 0 && groups.length === 0 && before.portals.length === 0 && portals.length === 0) return;
    useStructureStore.setState({ groups, portals, drawn, meshes: meshesChanged ? meshes : before.meshes, version: before.version + 1 });
    this.onGroups?.(groups);
  }

  /** Whether a rebuild is asked for, running or waiting for its turn. */
  get busy(): boolean {
    return this.dirty || this.job !== null || this.timer !== null || this.publishing !== null;
  }
}

export const structureEngine = new StructureEngine();
