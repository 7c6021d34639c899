// The pointer over the layout view: hover, clicks on tracks, turnouts and
// sensor strips, and the Shift box selection, all by screen-space picking
// against the cached polylines. Lives inside the canvas for its camera; its
// listeners sit on the view's element, ahead of the camera controls.

import { addAfterEffect, useThree } from '@react-three/fiber';
import { useEffect, useMemo, useRef } from 'react';
import { Matrix4 } from 'three';
import { clearSelection, setScenerySelection, setSelection, setTrackSelection, toggleScenerySelection, toggleTrackSelection } from '../../actions/edit';
import { nextTurnoutPath, toggleSensor } from '../../actions/sidebar';
import { selectCreationMode, useEditStore, type Selection } from '../../stores/editStore';
import { cameraRig } from '../ViewCamera';
import { stockPicker } from '../rolling/RollingStock';
import { useBoardStore } from '../../tools/baseboard/boardStore';
import { setBoxDrag } from './boxStore';
import { landscapePicker, landscapeGroups, type LandscapeHit } from './landscape';
import { SCENERY_GROUP, sceneryPickingOn } from '../../tools/scenery/SceneryPicking';
import { startPointEditing } from '../../tools/scenery/actions';
import { hasPoints } from '../../tools/scenery/outlines';
import type { SceneryObject } from '../../bridge/types';
import { isTerrainTool } from '../../lib/terrain';
import { projectStore } from '../../stores/projectStore';
import {
  boardOwnsClicks,
  boxAllowed,
  boxCandidates,
  boxResult,
  CLICK_TRAVEL_PX,
  clickOutcome,
  cursorFor,
  pointerTravel,
  PICK_RADIUS_PX,
  startsBox,
  trackClicksAllowed,
  trackHoverAllowed,
  type TrackUnder,
} from './rules';
import { boxSelects, ScreenGrid } from './screenGrid';
import { keptPointerInputs, type PointerInputs } from './pointerInputs';

/** The camera and the mirror stay this long (ms) before the grids are made current in idle time. */
const SETTLE_MS = 100;
/** A slice of that work starts while this much of the idle time is left, or until it has run this long (ms). */
const IDLE_SPARE_MS = 2;
const IDLE_SLICE_MS = 30;

/** A sensor strip is this close to the pointer when pressed or hovered. */
const SENSOR_RADIUS_PX = 5;

interface Press {
  x: number;
  y: number;
  shift: boolean;
  sensor: number | null;
  vehicle: Selection | null;
  box: boolean;
}

/** How long the last picking steps took (ms), newest last; read by the page benchmark. */
export const pickingTimings = {
  hoverMs: [] as number[],
  reprojectMs: [] as number[],
  boxMs: [] as number[],
  /** The landscape picker's share: a pick per pointer move, a projection per camera move. */
  landscapeHoverMs: [] as number[],
  landscapeReprojectMs: [] as number[],
};
const TIMINGS_KEPT = 1000;
function record(list: number[], since: number): void {
  recordMs(list, performance.now() - since);
}
function recordMs(list: number[], ms: number): void {
  list.push(ms);
  if (list.length > TIMINGS_KEPT) list.splice(0, list.length - TIMINGS_KEPT);
}

/** The view's pickers, for the test hook and the benchmark. */
export const viewPickers: { tracks: ScreenGrid | null; refresh: (() => void) | null } = { tracks: null, refresh: null };

const sameSelection = (a: Selection | null, b: Selection | null) => (a === null || b === null ? a === b : a.type === b.type && a.id === b.id);

export function ViewPointer(): null {
  const gl = useThree((state) => state.gl);
  const get = useThree((state) => state.get);
  // Read when the pointer picks, not held here: a push of a track renders no pointer.
  const inputsNow = useMemo(keptPointerInputs, []);
  const trackGrid = useMemo(() => new ScreenGrid(), []);
  const sensorGrid = useMemo(() => new ScreenGrid(), []);
  const inputs = useRef<PointerInputs | null>(null);

  useEffect(() => {
    const root = (gl.domElement.closest('.fvu-layout-view') as HTMLElement | null) ?? gl.domElement;
    const surface = gl.domElement.parentElement ?? gl.domElement;
    const matrix = new Matrix4();
    let press: Press | null = null;
    let last: { x: number; y: number } | null = null;
    let shiftHeld = false;
    let frame = 0;
    let boxScenery: number[] = [];

    // The time the grids' projection under way took in the slices before (ms), for that camera and canvas: it is
    // recorded whole when done.
    let sliced = 0;
    const slicedFor = new Matrix4();
    let slicedSize = { width: 0, height: 0 };
    /**
     * Re-projects only when the camera, the canvas size or the polylines
     * changed; the landscape only while the pointer picks among it (not while
     * a scenery or terrain tool is on: the structures a brush's stroke
     * rebuilds are projected when the pointer picks again). With `more`, the
     * grids' projection stops between two slices once it says so: false
     * then, and the next call goes on.
     */
    const refresh = (landscape = sceneryPickingOn(useEditStore.getState()), more?: () => boolean): boolean => {
      const started = performance.now();
      const { camera, size } = get();
      camera.updateMatrixWorld();
      matrix.multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
      const now = (inputs.current = inputsNow());
      const tracks = trackGrid.updateSome(now.trackItems, matrix.elements, size.width, size.height, more);
      const sensors = tracks === 'pending' ? 'pending' : sensorGrid.updateSome(now.sensorItems, matrix.elements, size.width, size.height, more);
      // A projection for another camera or canvas starts again: the time spent on the one before is not its own.
      const carried = slicedFor.equals(matrix) && slicedSize.width === size.width && slicedSize.height === size.height ? sliced : 0;
      if (sensors === 'pending') {
        slicedFor.copy(matrix);
        slicedSize = { width: size.width, height: size.height };
        sliced = carried + performance.now() - started;
        return false;
      }
      if (tracks === 'done' || sensors === 'done') recordMs(pickingTimings.reprojectMs, carried + performance.now() - started);
      sliced = 0;
      if (!landscape) return true;
      const landscapeStarted = performance.now();
      if (landscapePicker.update(matrix.elements, size.width, size.height)) record(pickingTimings.landscapeReprojectMs, landscapeStarted);
      return true;
    };
    viewPickers.tracks = trackGrid;
    viewPickers.refresh = () => void refresh();

    // Once the camera and the mirror have stayed a moment after a change, the grids are made current in idle time:
    // the next pointer move (the first of a brush's stroke, say) finds them projected and does not wait for it.
    const drawn = new Matrix4();
    const seen = new Matrix4();
    let seenState: unknown = null;
    let changedAt = -Infinity;
    let idle: number | null = null;
    let settle: ReturnType<typeof setTimeout> | null = null;
    const warm = (deadline?: IdleDeadline) => {
      idle = null;
      const wait = changedAt + SETTLE_MS - performance.now();
      if (wait > 0) settle = setTimeout(whenIdle, wait);
      else {
        // In slices while the page is idle, and for a while at least: a projection of the whole layout goes on in
        // the next idle time. Idle times between frames are short, and one slice each would leave it waiting for long.
        const started = performance.now();
        const more = deadline ? () => deadline.timeRemaining() > IDLE_SPARE_MS || performance.now() - started < IDLE_SLICE_MS : undefined;
        if (!refresh(undefined, more)) whenIdle();
      }
    };
    const whenIdle = () => {
      settle = null;
      idle = typeof requestIdleCallback === 'function' ? requestIdleCallback(warm) : (setTimeout(warm, 0) as unknown as number);
    };
    const stopWatch = addAfterEffect(() => {
      const { camera } = get();
      const state = projectStore.store.getState();
      drawn.multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
      if (state === seenState && drawn.equals(seen)) return;
      seen.copy(drawn);
      seenState = state;
      changedAt = performance.now();
      if (idle === null && settle === null) whenIdle();
    });

    const local = (event: { clientX: number; clientY: number }) => {
      const rect = gl.domElement.getBoundingClientRect();
      return { x: event.clientX - rect.left, y: event.clientY - rect.top };
    };
    const trackAt = (p: { x: number; y: number }): TrackUnder | null => {
      const hit = trackGrid.nearest(p.x, p.y, PICK_RADIUS_PX);
      return hit ? { id: hit.id, turnout: (inputs.current ?? inputsNow()).turnouts.has(hit.id) } : null;
    };
    const sensorAt = (p: { x: number; y: number }) => sensorGrid.nearest(p.x, p.y, SENSOR_RADIUS_PX)?.id ?? null;
    const vehicleAt = (p: { x: number; y: number }) => stockPicker.at?.(p.x, p.y) ?? null;
    /** The scenery object or other landscape thing under the pointer, while scenery picking is on. */
    const landscapeAt = (p: { x: number; y: number }): LandscapeHit | null => {
      const state = useEditStore.getState();
      if (!sceneryPickingOn(state) || isTerrainTool(state.sceneryTool)) return null;
      const started = performance.now();
      const hit = landscapePicker.pick(p.x, p.y, PICK_RADIUS_PX);
      record(pickingTimings.landscapeHoverMs, started);
      return hit;
    };

    const setCursor = (cursor: string) => {
      if (surface.style.cursor !== cursor) surface.style.cursor = cursor;
    };
    const setHovered = (hovered: Selection | null) => {
      if (!sameSelection(useEditStore.getState().hoveredSelection, hovered)) useEditStore.setState({ hoveredSelection: hovered });
    };

    const hover = (p: { x: number; y: number } | null) => {
      const state = useEditStore.getState();
      if (!p) {
        setHovered(null);
        setCursor('default');
        return;
      }
      refresh();
      const started = performance.now();
      // A vehicle stands over the track and its strips.
      const vehicle = vehicleAt(p);
      const sensor = vehicle === null ? sensorAt(p) : null;
      const track = vehicle === null && sensor === null ? trackAt(p) : null;
      const creation = selectCreationMode(state);
      let over: 'vehicle' | 'track' | 'turnout' | 'sensor' | 'landscape' | null = null;
      let hovered: Selection | null = null;
      if (vehicle !== null) {
        over = 'vehicle';
        hovered = vehicle;
      } else if (sensor !== null) {
        over = 'sensor';
        hovered = { type: 'sensor', id: sensor };
      } else if (track && state.appMode === 'Manual' && track.turnout) {
        over = 'turnout';
      } else if (track && creation === 'sensor' && track.turnout) {
        over = 'turnout';
      } else if (track && trackHoverAllowed(state, creation)) {
        over = 'track';
        hovered = { type: 'track', id: track.id };
      } else if (!track) {
        const hit = landscapeAt(p);
        if (hit) over = 'landscape';
        if (hit?.group === SCENERY_GROUP) hovered = { type: 'scenery', id: hit.id as number };
        for (const [group, handler] of landscapeGroups) handler.hover?.(hit?.group === group ? hit.id : null);
      }
      setHovered(hovered);
      record(pickingTimings.hoverMs, started);
      setCursor(cursorFor({ over, shift: shiftHeld, picking: boxAllowed(state), sensorCreation: creation === 'sensor' }));
    };

    const previewBox = (box: Press | null = press) => {
      frame = 0;
      if (!box?.box || !last) return;
      const started = performance.now();
      refresh();
      const state = useEditStore.getState();
      const { size } = get();
      const big = boxSelects(last.x - box.x, last.y - box.y, size.width, size.height);
      const inside = big
        ? trackGrid.inside(Math.min(box.x, last.x), Math.min(box.y, last.y), Math.max(box.x, last.x), Math.max(box.y, last.y))
        : [];
      const sceneryInside =
        big && sceneryPickingOn(state)
          ? boxCandidates(
              landscapePicker.insideBox(SCENERY_GROUP, Math.min(box.x, last.x), Math.min(box.y, last.y), Math.max(box.x, last.x), Math.max(box.y, last.y)) as number[],
              state.selectedSceneryIds,
            )
          : [];
      const result = boxResult(state.selectedSceneryIds.length > 0 || state.selectedStructures.length > 0, boxCandidates(inside, state.selectedTrackIds), sceneryInside);
      boxScenery = result.what === 'scenery' ? result.ids : [];
      const candidates = result.what === 'track' ? result.ids : [];
      const previous = state.boxPreviewTrackIds;
      if (previous.length !== candidates.length || previous.some((id, i) => id !== candidates[i])) {
        useEditStore.setState({ boxPreviewTrackIds: candidates });
      }
      setBoxDrag({ from: { x: box.x, y: box.y }, to: last, count: result.ids.length, what: result.what, canvas: { width: size.width, height: size.height } });
      record(pickingTimings.boxMs, started);
    };

    const endBox = (select: boolean) => {
      const candidates = useEditStore.getState().boxPreviewTrackIds;
      const scenery = boxScenery;
      boxScenery = [];
      if (frame) cancelAnimationFrame(frame);
      frame = 0;
      setBoxDrag(null);
      useEditStore.setState({ boxPreviewTrackIds: [] });
      if (select && candidates.length > 0) void setTrackSelection([...useEditStore.getState().selectedTrackIds, ...candidates]);
      else if (select && scenery.length > 0) void setScenerySelection([...useEditStore.getState().selectedSceneryIds, ...scenery]);
    };

    const releaseControls = () => {
      if (cameraRig.controls) cameraRig.controls.enabled = true;
    };

    const onDown = (event: PointerEvent) => {
      if (event.button !== 0 || !surface.contains(event.target as Node)) return;
      // The board tool takes the view's clicks while the board is drawn or edited.
      if (boardOwnsClicks(useBoardStore.getState())) return;
      const p = local(event);
      refresh();
      const state = useEditStore.getState();
      press = { x: p.x, y: p.y, shift: event.shiftKey, sensor: sensorAt(p), vehicle: vehicleAt(p), box: false };
      last = p;
      // A Shift press in Edit mode may become a box: the camera stays still until release.
      if (event.shiftKey && boxAllowed(state) && cameraRig.controls) cameraRig.controls.enabled = false;
    };

    let pointerInside = false;
    const onMove = (event: PointerEvent) => {
      const p = local(event);
      last = p;
      shiftHeld = event.shiftKey;
      if (!press) {
        // Outside the view the hover is cleared once, on the way out: a side-bar
        // card hovered afterwards keeps its own.
        const inside = surface.contains(event.target as Node);
        if (inside || pointerInside) hover(inside ? p : null);
        pointerInside = inside;
        return;
      }
      if (!press.box && startsBox(press.shift, boxAllowed(useEditStore.getState()), pointerTravel(press, p))) {
        press.box = true;
        setHovered(null);
      }
      if (press.box && !frame) frame = requestAnimationFrame(() => previewBox());
    };

    const onUp = (event: PointerEvent) => {
      if (event.button !== 0 || !press) return;
      const done = press;
      press = null;
      releaseControls();
      if (done.box) {
        // The release point counts, even between two animation frames.
        last = local(event);
        previewBox(done);
        endBox(true);
        return;
      }
      const p = local(event);
      const state = useEditStore.getState();
      refresh();
      const outcome = clickOutcome({
        mode: state.appMode,
        shift: done.shift,
        travel: pointerTravel(done, p),
        vehicle: done.vehicle !== null && sameSelection(done.vehicle, vehicleAt(p)) ? done.vehicle : null,
        sensor: done.sensor,
        track: trackAt(p),
        trackClicks: trackClicksAllowed(state),
        clearOnGround: state.pathEdit === null && state.selectedTrackDef === null,
        landscape: trackAt(p) === null && pointerTravel(done, p) <= CLICK_TRAVEL_PX ? landscapeAt(p) : null,
      });
      switch (outcome.kind) {
        case 'selectVehicle':
          void setSelection(outcome.target);
          break;
        case 'toggleSensor':
          void toggleSensor(outcome.id);
          break;
        case 'selectSensor':
          void setSelection({ type: 'sensor', id: outcome.id });
          break;
        case 'toggleTrack':
          void toggleTrackSelection(outcome.id);
          break;
        case 'selectTrack':
          void setTrackSelection([outcome.id]);
          break;
        case 'switchTurnout':
          void nextTurnoutPath(outcome.id);
          break;
        case 'selectLandscape':
        case 'toggleLandscape': {
          const toggle = outcome.kind === 'toggleLandscape';
          const { group, id } = outcome.hit;
          if (group === SCENERY_GROUP) void (toggle ? toggleScenerySelection(id as number) : setScenerySelection([id as number]));
          else landscapeGroups.get(group)?.select(id, toggle);
          break;
        }
        case 'clear':
          void clearSelection();
          break;
        default:
          break;
      }
    };

    const onCancel = () => {
      if (!press) return;
      const boxing = press.box;
      press = null;
      releaseControls();
      if (boxing) endBox(false);
    };

    // A double click on an object with points selects it and opens its point editing.
    const onDouble = (event: MouseEvent) => {
      if (!surface.contains(event.target as Node) || boardOwnsClicks(useBoardStore.getState())) return;
      const p = local(event);
      refresh();
      if (trackAt(p)) return;
      const hit = landscapeAt(p);
      if (hit?.group !== SCENERY_GROUP) return;
      const object = (projectStore.store.getState().scenery.objects.entities as Record<string, SceneryObject>)[String(hit.id)];
      if (!object || !hasPoints(object)) return;
      void setScenerySelection([object.id]).then((done) => {
        if (done) startPointEditing(object.id);
      });
    };

    const onLeave = () => {
      if (!press) hover(null);
    };
    const onShift = (event: KeyboardEvent) => {
      if (event.key !== 'Shift') return;
      shiftHeld = event.type === 'keydown';
      if (!press && last) hover(last);
    };

    root.addEventListener('pointerdown', onDown, true);
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onCancel);
    root.addEventListener('pointerleave', onLeave);
    root.addEventListener('dblclick', onDouble);
    window.addEventListener('keydown', onShift);
    window.addEventListener('keyup', onShift);
    return () => {
      stopWatch();
      if (settle !== null) clearTimeout(settle);
      if (idle !== null) {
        if (typeof cancelIdleCallback === 'function') cancelIdleCallback(idle);
        else clearTimeout(idle);
      }
      root.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onCancel);
      root.removeEventListener('pointerleave', onLeave);
      root.removeEventListener('dblclick', onDouble);
      window.removeEventListener('keydown', onShift);
      window.removeEventListener('keyup', onShift);
      if (frame) cancelAnimationFrame(frame);
      if (press?.box) endBox(false);
      releaseControls();
      setBoxDrag(null);
      surface.style.cursor = 'default';
      if (viewPickers.tracks === trackGrid) {
        viewPickers.tracks = null;
        viewPickers.refresh = null;
      }
    };
  }, [gl, get, trackGrid, sensorGrid, inputsNow]);

  return null;
}
