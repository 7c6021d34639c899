// The browser tests' way into what clicks cannot reach (opening dialogs on
// demand). Present only when the page is opened with a "test" parameter, so the
// program as the user runs it carries no such object.

import type { CameraState, NetworkPosition, TrackInstance, TrainView } from './bridge/types';
import { cameraRig, cameraStateOf } from './scene/ViewCamera';
import { sensorPickItems } from './scene/picking/sensorLines';
import { pickingTimings, viewPickers } from './scene/picking/ViewPointer';
import { toScene } from './scene/units';
import { pulseProbe } from './scene/NetworkMeshes';
import { stockProbe } from './scene/rolling/RollingStock';
import { applyPush } from './actions/mirror';
import { streamWorkerStats } from './bridge/http';
import { renders } from './ui/locomotives/LocomotiveCard';
import { sceneTiming, trackPoint, viewProbe, type RendererFigures } from './scene/probe';
import { pushTiming } from './stores/live';
import { catalogueView } from './stores/catalogue';
import { alert, confirm, confirmDelete, type DialogOptions } from './stores/dialogStore';
import { projectStore } from './stores/projectStore';
import { useEditStore } from './stores/editStore';
import { setView3D } from './stores/viewStore';
import { setTheme, type Theme } from './ui/theme';
import { benchChecks, benchTightest, editFlexPath } from './tools/checks/probe';
import { flexProbe } from './tools/flex/FlexEditor';
import { useFlexShape } from './tools/flex/flexState';
import { benchLayingStep, gizmoMove, gizmoScreenPoint, layingState, portScreenPoint, type LayingProbe } from './tools/laying/probe';

export interface TestHook {
  /** Asks a confirm; the answer lands under the returned ticket. */
  confirm(options: DialogOptions): number;
  confirmDelete(title: string, message?: string): number;
  alert(options: DialogOptions): number;
  /** The answer of a ticket: true/false for a confirm, true for an acknowledged alert, null while open. */
  answer(ticket: number): boolean | null;
  /** The layout view as its PNG data URL (the feedback report's capture); null without a view. */
  capture(): string | null;
  /** Draw calls and triangles of the view's last frame. */
  renderer(): RendererFigures | null;
  /** Renders and reads the colours round a page point (CSS pixels): [r, g, b] of a (2r+1)² square. */
  pixels(x: number, y: number, r: number): number[][];
  /** Where the rail tops at `fraction` of a track's path (null: its first), `sideMm` left of its centre line, are on the page (CSS pixels). */
  screenPoint(track: number, path: number | null, fraction: number, sideMm?: number): { x: number; y: number } | null;
  /** Until the view header has them: 3D or plan, and the theme. */
  setView3D(is3D: boolean): void;
  setTheme(theme: Theme): void;
  /** Turns the 3D camera about its target. */
  orbit(radians: number): void;
  /** Centres the plan on a point of a track (as screenPoint names it) at `zoom`. */
  closeUp(track: number, path: number | null, fraction: number, zoom: number): void;
  /** Puts the camera at `position` looking at `target` (scene units), in plan at `zoom` when given. */
  lookAt(position: [number, number, number], target: [number, number, number], zoom?: number): void;
  /** Where a plan point (mm, altitude 0) is on the page (CSS pixels). */
  planPoint(xMm: number, yMm: number): { x: number; y: number } | null;
  /** Where the middle of a sensor's first strip is on the page. */
  sensorPoint(id: number): { x: number; y: number } | null;
  /** The track screen picking finds at a page point (CSS pixels), or null. */
  pickAt(x: number, y: number): { id: number; distance: number } | null;
  /** How long the picking steps took (ms): hover lookups, re-projections, box previews. */
  pickingTimings(): { hoverMs: number[]; reprojectMs: number[]; boxMs: number[] };
  /** The hovered and the current selection, and the selected tracks. */
  picked(): { hovered: unknown; selection: unknown; tracks: number[] };
  /** How many fits have finished (their move included). */
  fitsDone(): number;
  /** The view's camera as it stands (what set_camera_state would store); null without a view. */
  cameraState(): CameraState | null;
  /** Resolves once the view has drawn another frame. */
  nextFrame(): Promise<void>;
  /** Where a drawn vehicle's body is on the page: "L<locomotive id>" or "W<train id>.<place in the train>"; null when not drawn. */
  vehiclePoint(key: string): { x: number; y: number } | null;
  /** Applies pushes as if the back end had sent them, in order; how long that took (ms). */
  push(updates: { path: string; value: unknown }[]): number;
  /** How often each locomotive card drew since the last call. */
  cardRenders(): Record<string, number>;
  /** How long the rolling stock's frame callbacks took since the last call (ms each). */
  stockFrames(): number[];
  /** The turnouts whose switch pulse was drawn, one entry per switch, since the page loaded. */
  pulsesDrawn(): number[];
  /** The assignment ghost's heading (radians), as last drawn. */
  ghostHeading(): number | null;
  /** Shows a train view as the train panel's composition preview (null: none), until that panel sets it. */
  /**
   * Places locomotive `id` as its panel will (the panel comes later): selects
   * it and opens the placing flow facing `forward`, with `typed` as the
   * position typed in the panel (null: none); `id` null ends the flow.
   */
  placeLocomotive(id: number | null, forward: boolean, typed: NetworkPosition | null): void;
  previewTrain(view: TrainView | null): void;
  /** When the last track push arrived and when the view last rewrote track instances (performance.now()); how many pushes came. */
  timings(): { trackPushedAt: number; tracksRewrittenAt: number; pushes: number };
  /** The event stream worker's own time so far (ms) and the messages it posted to the page; zeros when the stream is read on the main thread. */
  streamWorker(): { busyMs: number; messages: number };
  /** The laying tool's ghost and suggestion state. */
  laying(): LayingProbe;
  /** Where a port of a placed track (moved by dx, dy mm in plan) is on the page (CSS pixels). */
  portPoint(track: number, port: number, dxMm?: number, dyMm?: number): { x: number; y: number } | null;
  /** One timed run of the laying engine on the loaded layout (see tools/laying/probe.ts). */
  benchLayingStep(kind: Parameters<typeof benchLayingStep>[0], index: number, runs: number): ReturnType<typeof benchLayingStep>;
  /** Where the move gizmo's centre is on the page (CSS pixels); null without one. */
  gizmoPoint(): { x: number; y: number } | null;
  /** The move of the gizmo's drag in progress (mm, radians), or null. */
  gizmoMove(): { rot: number; x: number; y: number } | null;
  /** Where an item of the open flexible editor is on the page: "n<i>" a node, "h<i>left|right" a handle, "p<i>" a segment's "+". */
  flexPoint(key: string): { x: number; y: number } | null;
  /** The open flexible track and its shaping values. */
  /** The layout checks timed on the loaded layout (see tools/checks/probe.ts). */
  benchChecks(runs?: number): ReturnType<typeof benchChecks>;
  benchTightest(runs?: number): ReturnType<typeof benchTightest>;
  /** Opens a flexible track's path editing, as its properties panel does. */
  editFlexPath(id: number): boolean;
  flexState(): { trackId: number | null; radius: number | null; extent: number | null; problem: string | null; dragging: boolean; items: string[] };
}

declare global {
  interface Window {
    __ferrovantaTest?: TestHook;
  }
}

export function installTestHook(target: Window = window): void {
  if (!new URLSearchParams(target.location.search).has('test')) return;
  const answers = new Map<number, boolean>();
  let nextTicket = 1;
  const track = (answered: Promise<boolean>): number => {
    const ticket = nextTicket++;
    void answered.then((value) => answers.set(ticket, value));
    return ticket;
  };
  const hook: TestHook = {
    confirm: (options) => track(confirm(options)),
    confirmDelete: (title, message) => track(confirmDelete(title, message)),
    alert: (options) => track(alert(options).then(() => true)),
    answer: (ticket) => answers.get(ticket) ?? null,
    capture: () => viewProbe.current?.capture() ?? null,
    renderer: () => viewProbe.current?.figures() ?? null,
    pixels: (x, y, r) => viewProbe.current?.pixels(x, y, r) ?? [],
    screenPoint: (track, path, fraction, sideMm = 0) => {
      const state = projectStore.store.getState();
      const record = state.infra.tracks.entities[String(track)] as TrackInstance | undefined;
      const point = trackPoint(record, path, fraction, catalogueView(state), sideMm);
      return point && viewProbe.current ? viewProbe.current.project(point) : null;
    },
    setView3D,
    setTheme,
    orbit: (radians) => viewProbe.current?.orbit(radians),
    planPoint: (xMm, yMm) => viewProbe.current?.project({ x: toScene(xMm), y: toScene(yMm), z: 0 }) ?? null,
    sensorPoint: (id) => {
      const state = projectStore.store.getState();
      const items = sensorPickItems(state.sensorSegments, state.infra.tracks.entities as Record<string, TrackInstance>, catalogueView(state), null);
      const line = items.find((item) => item.id === id)?.lines[0];
      if (!line || !viewProbe.current) return null;
      const middle = Math.floor(line.length / 6) * 3;
      return viewProbe.current.project({ x: line[middle], y: line[middle + 1], z: line[middle + 2] });
    },
    pickAt: (x, y) => {
      const grid = viewPickers.tracks;
      const canvas = document.querySelector('[data-testid="track-canvas"] canvas');
      if (!grid || !canvas) return null;
      viewPickers.refresh?.();
      const rect = canvas.getBoundingClientRect();
      const hit = grid.nearest(x - rect.left, y - rect.top, 10);
      return hit ? { id: hit.id, distance: hit.distance } : null;
    },
    pickingTimings: () => ({
      hoverMs: [...pickingTimings.hoverMs],
      reprojectMs: [...pickingTimings.reprojectMs],
      boxMs: [...pickingTimings.boxMs],
    }),
    picked: () => {
      const { hoveredSelection, selection, selectedTrackIds } = useEditStore.getState();
      return { hovered: hoveredSelection, selection, tracks: [...selectedTrackIds] };
    },
    closeUp: (track, path, fraction, zoom) => {
      const state = projectStore.store.getState();
      const point = trackPoint(state.infra.tracks.entities[String(track)] as TrackInstance | undefined, path, fraction, catalogueView(state), 0);
      if (point) hook.lookAt([point.x, point.y, 20], [point.x, point.y, 0], zoom);
    },
    lookAt: (position, target, zoom) => {
      const controls = cameraRig.controls;
      if (!controls) return;
      controls.object.position.set(...position);
      controls.target.set(...target);
      if (zoom !== undefined && 'isOrthographicCamera' in controls.object) {
        controls.object.zoom = zoom;
        controls.object.updateProjectionMatrix();
      }
      controls.update();
      viewProbe.current?.nextFrame();
    },
    fitsDone: () => cameraRig.fits,
    cameraState: () => (cameraRig.controls ? cameraStateOf(cameraRig.controls) : null),
    nextFrame: () => viewProbe.current?.nextFrame() ?? Promise.resolve(),
    vehiclePoint: (key) => {
      const point = stockProbe.points.get(key);
      return point && viewProbe.current ? viewProbe.current.project(point) : null;
    },
    ghostHeading: () => stockProbe.ghostHeading,
    stockFrames: () => stockProbe.frameMs.splice(0),
    pulsesDrawn: () => [...pulseProbe.drawn],
    placeLocomotive: (id, forward, typed) =>
      useEditStore.setState((state) =>
        id === null
          ? { flow: null, draft: { ...state.draft, locoPositionEdited: null } }
          : { selection: { type: 'locomotive', id }, flow: { kind: 'locoPlacement', forward }, draft: { ...state.draft, locoPositionEdited: typed } },
      ),
    previewTrain: (view) => useEditStore.setState((state) => ({ draft: { ...state.draft, trainPreview: view } })),
    push: (updates) => {
      const started = performance.now();
      for (const update of updates) applyPush(update);
      return performance.now() - started;
    },
    cardRenders: () => {
      const counts = Object.fromEntries(renders.byId);
      renders.byId.clear();
      renders.count = 0;
      return counts;
    },
    streamWorker: () => ({ ...streamWorkerStats }),
    timings: () => ({ trackPushedAt: pushTiming.trackAt, tracksRewrittenAt: sceneTiming.tracksRewrittenAt, pushes: pushTiming.count }),
    laying: layingState,
    portPoint: portScreenPoint,
    benchLayingStep,
    gizmoPoint: gizmoScreenPoint,
    gizmoMove,
    flexPoint: (key) => {
      const point = flexProbe.items.get(key);
      return point && viewProbe.current ? viewProbe.current.project(point) : null;
    },
    benchChecks,
    benchTightest,
    editFlexPath,
    flexState: () => {
      const state = useFlexShape.getState();
      return {
        trackId: flexProbe.trackId,
        radius: state.radius,
        extent: state.extent,
        problem: state.problem,
        dragging: state.dragging,
        items: [...flexProbe.items.keys()],
      };
    },
  };
  target.__ferrovantaTest = hook;
}
