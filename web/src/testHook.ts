// The browser tests' way into what clicks cannot reach (opening dialogs on
// demand). Present only when the page is opened with a "test" parameter, so the
// program as the user runs it carries no such object.

import type { CameraState, SceneryObject, TrackInstance } from './bridge/types';
import { terrainModel } from './tools/terrain/terrainModel';
import { sceneryGizmoProbe } from './tools/scenery/SceneryGizmo';
import { pickOutlines } from './tools/scenery/outlines';
import { cameraRig, cameraStateOf } from './scene/ViewCamera';
import { sensorPickItems } from './scene/picking/sensorLines';
import { pickingTimings, viewPickers } from './scene/picking/ViewPointer';
import { toScene } from './scene/units';
import { groundProbe } from './scene/Ground';
import { marginBand } from './lib/baseboard';
import { terrainProbe, terrainTimings } from './tools/terrain/TerrainLayer';
import { overlayColour } from './lib/terrain';
import { structureProbe, structureUploads } from './tools/structures/StructuresLayer';
import { structureEngine, structureTimings } from './tools/structures/structureEngine';
import { sceneryProbe, type SceneryProbe } from './scene/scenery/probe';
import { sceneryView } from './scene/scenery/SceneryLayer';
import { pulseProbe } from './scene/NetworkMeshes';
import { stockProbe } from './scene/rolling/RollingStock';
import { applyPush } from './actions/mirror';
import { setSelection } from './actions/edit';
import { streamWorkerStats } from './bridge/http';
import { deliveryStats } from './bridge/transport';
import { renders } from './ui/locomotives/LocomotiveCard';
import { tourProbe } from './ui/assistant/TourLayer';
import { useAssistantStore } from './stores/assistantStore';
import { factsTiming, tipsBaseline } from './lib/assistant/runtime';
import { editorRenders } from './ui/properties/LocomotiveEditor';
import { travelCardRenders } from './ui/sidebar/TravelsSection';
import { sceneTiming, trackPoint, viewProbe, type RendererFigures } from './scene/probe';
import { SCENE_DRAWN_MARK } from './scene/TrackMeshes';
import { live, pushTiming, writeLiveRun } from './stores/live';
import { catalogueView } from './stores/catalogue';
import { alert, confirm, confirmDelete, type DialogOptions } from './stores/dialogStore';
import { projectStore } from './stores/projectStore';
import { useEditStore } from './stores/editStore';
import { setView3D } from './stores/viewStore';
import { setTheme, type Theme } from './ui/theme';
import { checkTimings } from './tools/checks/checksStore';
import { benchChecks, benchTightest, editFlexPath } from './tools/checks/probe';
import { creationProbe } from './tools/blocks/CreationTools';
import { flexProbe } from './tools/flex/FlexEditor';
import { useFlexShape } from './tools/flex/flexState';
import { scriptedRecognizer, setRecognizerFactory, type RecognitionScript } from './lib/recognizer';
import { benchLayingStep, gizmoMove, gizmoScreenPoint, layingState, portScreenPoint, type LayingProbe } from './tools/laying/probe';

export interface TestHook {
  /** The assistant's state: its facts, bubble, tour and whether its panel is open. */
  assistant(): { facts: unknown; bubble: unknown; tour: unknown; open: boolean; muted: boolean; baseline: string | null };
  /** The time the assistant spent computing its facts since last asked (ms), and how many times. */
  assistantFacts(): { ms: number; runs: number };
  /** The ring's following of its target, each frame's time (ms) since last asked. */
  assistantFollow(): number[];
  /** The relief as drawn: its mesh in the scene, the ground's mask, and the strokes' step timings (ms). */
  terrain(): { drawn: boolean; ground: string | null; timings: typeof terrainTimings };
  /** The scenery as drawn: each object's base and box (mm), trees, meshes, and the preview's objects. */
  scenery(): ReturnType<SceneryProbe>;
  /** Sets the drawn scenery down again in a box (world mm) `runs` times, without drawing; each run's ms. */
  benchSceneryRepose(box: { minX: number; minY: number; maxX: number; maxY: number }, runs: number): number[];
  /** The margin band of a 64-corner board computed `runs` times; each run's ms. */
  benchMarginBand(runs: number): number[];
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
  /** The structure groups as drawn, with world points (mm) on their decks, piers, arches and portals, and the merged meshes' triangle counts; busy while a rebuild or the drawing of its meshes is under way. */
  structures(): { groups: (typeof structureProbe)['groups']; buckets: Record<string, number>; outlines: (typeof structureProbe)['outlines']; version: number; busy: boolean; timings: typeof structureTimings };
  /** Where a world point (mm) is on the page (CSS pixels). */
  worldPoint(xMm: number, yMm: number, zMm: number): { x: number; y: number } | null;
  /** The relief at a node nearest a plan point: working and effective heights and the overlay's colour there. */
  reliefAt(xMm: number, yMm: number): { working: number; effective: number; overlay: number[]; wet: boolean } | null;
  /** Where a plan point (mm, altitude 0) is on the page (CSS pixels). */
  planPoint(xMm: number, yMm: number): { x: number; y: number } | null;
  /** Where the middle of a sensor's first strip is on the page. */
  sensorPoint(id: number): { x: number; y: number } | null;
  /** The track screen picking finds at a page point (CSS pixels), or null. */
  pickAt(x: number, y: number): { id: number; distance: number } | null;
  /** How long the picking steps took (ms): hover lookups, re-projections, box previews. */
  pickingTimings(): { hoverMs: number[]; reprojectMs: number[]; boxMs: number[] };
  /** The hovered and the current selection, and the selected tracks. */
  picked(): { hovered: unknown; selection: unknown; tracks: number[]; scenery: number[] };
  /** How many fits have finished (their move included). */
  fitsDone(): number;
  /** The view's camera as it stands (what set_camera_state would store); null without a view. */
  cameraState(): CameraState | null;
  /** Resolves once the view has drawn another frame. */
  nextFrame(): Promise<void>;
  /**
   * When the tracks of the mirror's present full read were first all drawn
   * (the time of the scene-drawn mark, ms since the page began), asked once
   * that drawing has been carried out; null before.
   */
  tracksDrawn(): number | null;
  /** Where a drawn vehicle's body is on the page: "L<locomotive id>" or "W<train id>.<place in the train>"; null when not drawn. */
  vehiclePoint(key: string): { x: number; y: number } | null;
  /** Applies pushes as if the back end had sent them, in order; how long that took (ms). */
  push(updates: { path: string; value: unknown }[]): number;
  /** Selects a record as a click on its card would (the benchmarks' way to open a panel). */
  select(type: 'locomotive' | 'train', id: number): Promise<boolean>;
  /** How often the locomotive and train panels drew since the last call. */
  editorRenders(): number;
  /** How often each locomotive card drew since the last call. */
  cardRenders(): Record<string, number>;
  /** How many travel cards rendered since the last call. */
  travelCardRenders(): number;
  /** How long the rolling stock's frame callbacks took since the last call (ms each). */
  stockFrames(): number[];
  /** Moves every train half a millimetre back or forth and poses the vehicles, `frames` times without drawing; each frame callback's time (ms). */
  benchPosing(frames: number): number[];
  /** The turnouts whose switch pulse was drawn, one entry per switch, since the page loaded. */
  pulsesDrawn(): number[];
  /** The assignment ghost's heading (radians), as last drawn. */
  ghostHeading(): number | null;
  /** When the last track push arrived and when the view last rewrote track instances (performance.now()); how many pushes came. */
  timings(): { trackPushedAt: number; tracksRewrittenAt: number; pushes: number };
  /** The event stream worker's own time so far (ms) and the messages it posted to the page; zeros when the stream is read on the main thread. */
  streamWorker(): { busyMs: number; messages: number };
  /** The main thread's time in the transport's deliveries of replies and events so far (ms), and how many ran. */
  bridgeTimings(): { mainMs: number; calls: number };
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
  /** Where a world point (mm; z the ground's height there when left out) is on the page (CSS pixels). */
  sceneryPoint(xMm: number, yMm: number, zMm?: number): { x: number; y: number } | null;
  /** The ground's height at a plan point (mm), null off the relief. */
  groundHeight(xMm: number, yMm: number): number | null;
  /** Where the scenery gizmo's pivot is on the page (CSS pixels); null without one. */
  sceneryGizmoPoint(): { x: number; y: number } | null;
  /** A scenery object's pick outlines (world mm triples), as the picker holds them. */
  sceneryOutlines(id: number): { area: boolean; points: number[] }[];
  /** What the view previews of scenery: the panel's unsaved object, a tool's ghost; null for nothing. */
  sceneryPreview(): unknown;
  /** The landscape picker's timings (ms): picks per pointer move, projections per camera move. */
  landscapeTimings(): { hoverMs: number[]; reprojectMs: number[] };
  /** Where an item of the open flexible editor is on the page: "n<i>" a node, "h<i>left|right" a handle, "p<i>" a segment's "+". */
  flexPoint(key: string): { x: number; y: number } | null;
  /** The open flexible track and its shaping values. */
  /** The layout checks timed on the loaded layout (see tools/checks/probe.ts). */
  /** Milliseconds of the page's last runs of the layout checks, newest last. */
  checkTimings(): number[];
  benchChecks(runs?: number): ReturnType<typeof benchChecks>;
  benchTightest(runs?: number): ReturnType<typeof benchTightest>;
  /** Opens a flexible track's path editing, as its properties panel does. */
  editFlexPath(id: number): boolean;
  flexState(): { trackId: number | null; radius: number | null; extent: number | null; problem: string | null; dragging: boolean; items: string[] };
  /** The block and sensor previews drawn while their ends are picked, and the timings of that picking (taken). */
  creation(): { blockPreview: number[]; sensorPreview: number[][]; searches: number; hoverMs: number[]; roundTripMs: number[]; drawMs: number[] };
  /** Puts a scripted speech recogniser in place of the web view's, playing `script` on each start; null: none at all. */
  scriptRecognition(script: RecognitionScript | null): void;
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
    assistantFollow: () => tourProbe.followMs.splice(0),
    assistantFacts: () => {
      const taken = { ...factsTiming };
      factsTiming.ms = 0;
      factsTiming.runs = 0;
      return taken;
    },
    assistant: () => {
      const { facts, bubble, tour, open, global } = useAssistantStore.getState();
      return { facts, bubble, tour: tour && { topic: tour.topic, item: tour.item, index: tour.index, gestures: tour.gestures }, open, muted: global.muted, baseline: tipsBaseline() };
    },
    terrain: () => ({ drawn: terrainProbe.drawn, ground: groundProbe.mode, timings: terrainTimings }),
    scenery: () => sceneryProbe(),
    benchSceneryRepose: (box, runs) => {
      const scene = sceneryView.scene;
      if (!scene) return [];
      return Array.from({ length: runs }, () => {
        const started = performance.now();
        scene.repose(box);
        return performance.now() - started;
      });
    },
    benchMarginBand: (runs) => {
      const outline = Array.from({ length: 64 }, (_, i) => ({ x: 3000 + 2500 * Math.cos((i * Math.PI) / 32), y: 2000 + 1800 * Math.sin((i * Math.PI) / 32) }));
      const board = { outline, margin: 50, edge_margins: outline.map((_, i) => (i % 3 === 0 ? 80 : null)) };
      return Array.from({ length: runs }, () => {
        const started = performance.now();
        marginBand(board);
        return performance.now() - started;
      });
    },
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
    // The groups are worked out only when read: a wait on `busy` does not build them each time it looks.
    structures: () => ({
      get groups() {
        return structureProbe.groups;
      },
      buckets: structureProbe.buckets,
      outlines: structureProbe.outlines,
      version: structureProbe.version,
      busy: structureEngine.busy || structureUploads.pending > 0 || terrainProbe.redraw?.busy === true || terrainModel.storing,
      timings: structureTimings,
    }),
    worldPoint: (xMm, yMm, zMm) => viewProbe.current?.project({ x: toScene(xMm), y: toScene(yMm), z: toScene(zMm) }) ?? null,
    reliefAt: (xMm, yMm) => {
      const size = terrainModel.size;
      const working = terrainModel.working;
      const effective = terrainModel.effective;
      if (!size || !working || !effective || !terrainModel.free) return null;
      const col = Math.round((xMm - size.origin.x) / size.cellSize);
      const row = Math.round((yMm - size.origin.y) / size.cellSize);
      if (col < 0 || row < 0 || col >= size.cols || row >= size.rows) return null;
      const i = row * size.cols + col;
      return { working: working[i], effective: effective[i], overlay: overlayColour(working[i] - effective[i], terrainModel.free[i] === 1, terrainModel.divisor), wet: terrainModel.wet(i) };
    },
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
      const { hoveredSelection, selection, selectedTrackIds, selectedSceneryIds } = useEditStore.getState();
      return { hovered: hoveredSelection, selection, tracks: [...selectedTrackIds], scenery: [...selectedSceneryIds] };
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
    tracksDrawn: () => {
      const state = projectStore.store.getState();
      const mark = performance.getEntriesByName(SCENE_DRAWN_MARK).at(-1) as PerformanceMark | undefined;
      const snapshot = (mark?.detail as { snapshot?: number } | undefined)?.snapshot;
      if (!mark || !viewProbe.current || state.infra.definitions === undefined || snapshot !== (state.snapshotVersion ?? 0)) return null;
      viewProbe.current.finish();
      return mark.startTime;
    },
    vehiclePoint: (key) => {
      const point = stockProbe.points.get(key);
      return point && viewProbe.current ? viewProbe.current.project(point) : null;
    },
    ghostHeading: () => stockProbe.ghostHeading,
    stockFrames: () => stockProbe.frameMs.splice(0),
    benchPosing: (frames) => {
      stockProbe.frameMs.splice(0);
      const along = (position: { abscissa: number } | null | undefined, by: number) => (position ? { ...position, abscissa: position.abscissa + by } : position);
      for (let f = 0; f < frames; f += 1) {
        const by = f % 2 === 0 ? 0.5 : -0.5;
        const run = [...live.trains].map(([id, train]) => [
          'trains',
          id,
          { ...train, front: along(train.front, by), vehicles: (train.vehicles ?? []).map((v) => ({ ...v, position: along(v.position, by) })) },
        ]);
        writeLiveRun(run);
        stockProbe.frame?.();
      }
      return stockProbe.frameMs.splice(0);
    },
    pulsesDrawn: () => [...pulseProbe.drawn],
    push: (updates) => {
      const started = performance.now();
      for (const update of updates) applyPush(update);
      return performance.now() - started;
    },
    select: (type, id) => setSelection({ type, id }),
    editorRenders: () => {
      const count = editorRenders.count;
      editorRenders.count = 0;
      return count;
    },
    cardRenders: () => {
      const counts = Object.fromEntries(renders.byId);
      renders.byId.clear();
      renders.count = 0;
      return counts;
    },
    travelCardRenders: () => {
      const count = travelCardRenders.count;
      travelCardRenders.count = 0;
      return count;
    },
    streamWorker: () => ({ ...streamWorkerStats }),
    bridgeTimings: () => ({ ...deliveryStats }),
    timings: () => ({ trackPushedAt: pushTiming.trackAt, tracksRewrittenAt: sceneTiming.tracksRewrittenAt, pushes: pushTiming.count }),
    laying: layingState,
    portPoint: portScreenPoint,
    benchLayingStep,
    gizmoPoint: gizmoScreenPoint,
    sceneryPoint: (xMm, yMm, zMm) => viewProbe.current?.project({ x: toScene(xMm), y: toScene(yMm), z: toScene(zMm ?? terrainModel.sample(xMm, yMm) ?? 0) }) ?? null,
    groundHeight: (xMm, yMm) => terrainModel.sample(xMm, yMm),
    sceneryGizmoPoint: () => {
      const pivot = sceneryGizmoProbe.pivot;
      return pivot ? (viewProbe.current?.project({ x: toScene(pivot.x), y: toScene(pivot.y), z: toScene(pivot.z) }) ?? null) : null;
    },
    sceneryOutlines: (id) => {
      const object = (projectStore.store.getState().scenery.objects.entities as Record<string, SceneryObject>)[String(id)];
      return object ? pickOutlines(object, (x, y) => terrainModel.sample(x, y)).map((o) => ({ area: o.area, points: [...o.points] })) : [];
    },
    sceneryPreview: () => useEditStore.getState().sceneryPreview,
    landscapeTimings: () => ({ hoverMs: [...pickingTimings.landscapeHoverMs], reprojectMs: [...pickingTimings.landscapeReprojectMs] }),
    gizmoMove,
    flexPoint: (key) => {
      const point = flexProbe.items.get(key);
      return point && viewProbe.current ? viewProbe.current.project(point) : null;
    },
    checkTimings: () => [...checkTimings],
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
    creation: () => ({
      blockPreview: [...creationProbe.blockPreview],
      sensorPreview: creationProbe.sensorPreview.map((segment) => [...segment]),
      searches: creationProbe.searches,
      hoverMs: creationProbe.hoverMs.splice(0),
      roundTripMs: creationProbe.roundTripMs.splice(0),
      drawMs: creationProbe.drawMs.splice(0),
    }),
    scriptRecognition: (script) => {
      if (script === null) return setRecognizerFactory(() => null);
      setRecognizerFactory(scriptedRecognizer(() => script));
    },
  };
  target.__ferrovantaTest = hook;
}
