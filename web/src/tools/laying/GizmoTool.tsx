// The gizmo that moves and turns the selected tracks together: arrows along x
// and y, the xy plane and a turn about z, at the selection's centre, 100 px
// on screen and drawn over everything. While it is dragged the selection is
// previewed where it goes (snapped onto a free end within 40 mm unless Alt is
// held); nothing is sent before the release but the cut joints. A press
// with Shift is the view's (a toggle or a box), even on the gizmo: it moves
// nothing.

import { PivotControls } from '@react-three/drei';
import { useThree } from '@react-three/fiber';
import { useEffect, useMemo, useRef } from 'react';
import { Matrix4, type Group, type Mesh } from 'three';
import { LineMaterial, LineSegments2, LineSegmentsGeometry } from 'three-stdlib';
import type { PortReference, TrackInstance } from '../../bridge/types';
import { useEditStore } from '../../stores/editStore';
import { catalogueView } from '../../stores/catalogue';
import { projectStore, useProjectStore } from '../../stores/projectStore';
import { useViewStore } from '../../stores/viewStore';
import { trackPolylines } from '../../scene/picking/polylines';
import { COLORS, fromScene, HEIGHTS, toScene, trackSelectionColor } from '../../scene/units';
import { cutForMove, finishMove } from './actions';
import { FreePortIndex, portHeightsAhead, portHeightsFor, portKey, trackPorts, type FreePort } from './geometry';
import { composeRigid, groupSnap, IDENTITY, movePort, selectionCentre, type Rigid } from './gizmo';
import { currentInputs } from './inputs';
import { useSelectionMove } from './moveStore';

const NO_TRACKS: TrackInstance[] = [];

/** How the move gizmos look: x and y only, a fixed size on screen, drawn over everything. */
export const PIVOT_LOOK = {
  activeAxes: [true, true, false] as [boolean, boolean, boolean],
  disableScaling: true,
  fixed: true,
  scale: 100,
  lineWidth: 3,
  depthTest: false,
  renderOrder: 20,
  axisColors: [COLORS.GIZMO_X, COLORS.GIZMO_Y, COLORS.GIZMO_Z] as [string, string, string],
  hoveredColor: COLORS.HIGHLIGHT,
};

/** The gizmo's centre (mm) while it is shown; read by the browser tests. */
export const gizmoProbe: { centre: { x: number; y: number; z: number } | null; move: Rigid | null } = { centre: null, move: null };

function useSelectedTracks(): TrackInstance[] {
  const ids = useEditStore((state) => state.selectedTrackIds);
  const entities = useProjectStore((state) => state.infra.tracks.entities);
  return useMemo(() => {
    if (ids.length === 0) return NO_TRACKS;
    const records = entities as Record<number, TrackInstance | undefined>;
    const tracks: TrackInstance[] = [];
    for (let i = 0; i < ids.length; i += 1) {
      const track = records[ids[i]];
      if (track) tracks.push(track);
    }
    return tracks;
  }, [ids, entities]);
}

interface Drag {
  start: TrackInstance[];
  cutting: Promise<void>;
  /** The selection's free ports (no joint to another selected track) before the drag. */
  ports: FreePort[];
  targets: FreePortIndex;
}

/** How long the tracks stay unchanged before their port heights are worked out ahead. */
const SETTLE_MS = 300;
/** How long a slice of that work waits for an idle moment before it runs anyway (a few milliseconds long). */
const IDLE_WAIT_MS = 50;

/**
 * The port heights of every track worked out in idle time once the tracks
 * have settled, a few milliseconds at a time: the gizmo's centre of a first
 * selection of all reads them kept. Returns what stops it.
 */
function portHeightsAheadOfSelections(): () => void {
  let settled: ReturnType<typeof setTimeout> | null = null;
  let slice: ReturnType<typeof setTimeout> | number | null = null;
  const cancelSlice = () => {
    if (slice === null) return;
    if (typeof cancelIdleCallback === 'function') cancelIdleCallback(slice as number);
    else clearTimeout(slice as ReturnType<typeof setTimeout>);
    slice = null;
  };
  const step = (deadline?: IdleDeadline) => {
    slice = null;
    const start = performance.now();
    const more = () => (deadline && !deadline.didTimeout ? deadline.timeRemaining() > 2 : performance.now() - start < 4);
    const state = projectStore.store.getState();
    if (portHeightsAhead(state.infra.tracks.entities as Record<string, TrackInstance>, catalogueView(state), more)) later();
  };
  const later = () => {
    slice = typeof requestIdleCallback === 'function' ? requestIdleCallback(step, { timeout: IDLE_WAIT_MS }) : setTimeout(step, IDLE_WAIT_MS);
  };
  const schedule = () => {
    if (settled !== null) clearTimeout(settled);
    cancelSlice();
    settled = setTimeout(() => {
      settled = null;
      later();
    }, SETTLE_MS);
  };
  schedule();
  const off = projectStore.store.subscribe((state, previous) => {
    const { infra } = state;
    const before = previous.infra;
    if (infra.tracks.entities !== before.tracks.entities || infra.definitions !== before.definitions || infra.paths !== before.paths || infra.ports !== before.ports) schedule();
  });
  return () => {
    off();
    if (settled !== null) clearTimeout(settled);
    cancelSlice();
  };
}

export function GizmoTool() {
  const shown = useEditStore((state) => state.appMode === 'Edit' && state.pathEdit === null && state.selectedTrackDef === null);
  const tracks = useSelectedTracks();
  const invalidate = useThree((state) => state.invalidate);
  const dark = useViewStore((state) => state.dark);
  const matrix = useRef(new Matrix4());
  const drag = useRef<Drag | null>(null);
  const previewGroup = useRef<Group>(null);
  const disc = useRef<Mesh>(null);
  const alt = useRef(false);
  const shiftPress = useRef(false);
  const lastMove = useRef<Rigid>(IDENTITY);
  const preview = useMovePreview(tracks, trackSelectionColor(dark));

  const centre = useMemo(() => {
    if (tracks.length === 0) return null;
    const infra = catalogueView(projectStore.store.getState());
    return selectionCentre(tracks, portHeightsFor(infra));
  }, [tracks]);

  // Between drags the gizmo stands at the selection's centre.
  useEffect(() => {
    gizmoProbe.centre = shown ? centre : null;
    if (!centre || drag.current) return;
    matrix.current.makeTranslation(toScene(centre.x), toScene(centre.y), toScene(centre.z));
    invalidate();
  }, [centre, shown, invalidate]);
  useEffect(portHeightsAheadOfSelections, []);
  useEffect(
    () => () => {
      gizmoProbe.centre = null;
      useSelectionMove.setState({ moving: false });
    },
    [],
  );

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Alt') alt.current = event.type === 'keydown';
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('keyup', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('keyup', onKey);
    };
  }, []);

  // Seen before the gizmo's own handlers: whether the press that may start a drag has Shift.
  useEffect(() => {
    const onDown = (event: PointerEvent) => {
      shiftPress.current = event.shiftKey;
    };
    window.addEventListener('pointerdown', onDown, true);
    return () => window.removeEventListener('pointerdown', onDown, true);
  }, []);

  if (!shown || !centre) return null;

  const onDragStart = () => {
    if (shiftPress.current) return;
    const state = projectStore.store.getState();
    const infra = catalogueView(state);
    const selected = tracks.map((t) => t.id);
    const chosen = new Set(selected);
    const inside = new Set<string>();
    for (const [a, b] of state.infra.connections as [PortReference, PortReference][]) {
      if (a && b && chosen.has(a.track) && chosen.has(b.track)) {
        inside.add(portKey(a));
        inside.add(portKey(b));
      }
    }
    preview.lay();
    drag.current = {
      start: tracks,
      cutting: cutForMove(selected),
      ports: tracks.flatMap((t) => trackPorts(t, infra).filter((p) => !inside.has(portKey(p.pr)))),
      targets: new FreePortIndex(currentInputs(selected).free.filter((p) => !chosen.has(p.pr.track))),
    };
    useSelectionMove.setState({ moving: true });
  };

  const onDrag = (_l: Matrix4, _dl: Matrix4, w: Matrix4, dw: Matrix4) => {
    const current = drag.current;
    if (!current) return;
    matrix.current.copy(w);
    const e = dw.elements;
    const move: Rigid = { rot: Math.atan2(e[1], e[0]), x: fromScene(e[12]), y: fromScene(e[13]) };
    const snap = groupSnap(
      current.ports.map((p) => movePort(p, move)),
      current.targets,
      alt.current,
    );
    const next = { move: snap ? composeRigid(snap.correction, move) : move, target: snap?.target ?? null };
    lastMove.current = next.move;
    gizmoProbe.move = next.move;
    // Drawn without a render: the drag's events come faster than the page commits.
    const group = previewGroup.current;
    if (group) {
      const c = Math.cos(next.move.rot);
      const s = Math.sin(next.move.rot);
      group.matrix.set(c, -s, 0, toScene(next.move.x), s, c, 0, toScene(next.move.y), 0, 0, 1, 0, 0, 0, 0, 1);
      group.matrixWorldNeedsUpdate = true;
      group.visible = true;
    }
    if (disc.current) {
      disc.current.visible = next.target !== null;
      if (next.target) disc.current.position.set(toScene(next.target.x), toScene(next.target.y), toScene(next.target.z) + HEIGHTS.UI_INDICATOR);
    }
    invalidate();
  };

  const onDragEnd = () => {
    const current = drag.current;
    drag.current = null;
    useSelectionMove.setState({ moving: false });
    const move = lastMove.current;
    lastMove.current = IDENTITY;
    gizmoProbe.move = null;
    if (previewGroup.current) previewGroup.current.visible = false;
    if (disc.current) disc.current.visible = false;
    invalidate();
    if (current) void finishMove(current.cutting, current.start, move);
  };

  return (
    <>
      <PivotControls
        matrix={matrix.current}
        // The gizmo goes where a drag takes it (onDrag), not where an ignored press would.
        autoTransform={false}
        {...PIVOT_LOOK}
        onDragStart={onDragStart}
        onDrag={onDrag}
        onDragEnd={onDragEnd}
      />
      <group ref={previewGroup} visible={false} matrixAutoUpdate={false}>
        <primitive object={preview.line} />
      </group>
      <mesh ref={disc} visible={false} renderOrder={21}>
        <circleGeometry args={[0.04, 32]} />
        <meshBasicMaterial color={COLORS.SNAP_TARGET} transparent opacity={0.8} depthTest={false} />
      </mesh>
    </>
  );
}

/**
 * The selected tracks drawn where the drag takes them: every path as segments
 * of one line, so a selection of thousands of tracks is one object and one
 * draw. The segments are laid when a drag starts, once per selection: a
 * selection that is never dragged costs nothing.
 */
function useMovePreview(tracks: TrackInstance[], colour: string) {
  const size = useThree((state) => state.size);
  const line = useMemo(() => {
    const material = new LineMaterial({ linewidth: 4, transparent: true, opacity: 0.8, depthTest: false });
    const segments = new LineSegments2(new LineSegmentsGeometry(), material);
    segments.renderOrder = 19;
    segments.visible = false;
    return segments;
  }, []);
  const laidFor = useRef<TrackInstance[] | null>(null);
  useEffect(() => {
    line.material.color.set(colour);
  }, [line, colour]);
  useEffect(() => {
    line.material.resolution.set(size.width, size.height);
  }, [line, size]);
  // A new selection drops the segments of the last one.
  useEffect(
    () => () => {
      if (laidFor.current === null) return;
      laidFor.current = null;
      line.geometry.dispose();
      line.geometry = new LineSegmentsGeometry();
      line.visible = false;
    },
    [line, tracks],
  );
  useEffect(
    () => () => {
      line.geometry.dispose();
      line.material.dispose();
    },
    [line],
  );
  const lay = () => {
    if (laidFor.current === tracks) return;
    laidFor.current = tracks;
    const positions = moveSegments(tracks, catalogueView(projectStore.store.getState()));
    line.geometry.dispose();
    line.geometry = new LineSegmentsGeometry();
    if (positions.length > 0) line.geometry.setPositions(positions);
    line.visible = positions.length > 0;
  };
  return { line, lay };
}

/** Every sampled path of the tracks as segments: a pair of points (x, y, z, x, y, z) per segment. */
export function moveSegments(tracks: readonly TrackInstance[], infra: ReturnType<typeof catalogueView>): Float32Array {
  const paths: Float32Array[] = [];
  let floats = 0;
  for (const track of tracks) {
    for (const path of trackPolylines(track, infra)?.paths ?? []) {
      if (path.points.length < 6) continue;
      paths.push(path.points);
      floats += (path.points.length / 3 - 1) * 6;
    }
  }
  const out = new Float32Array(floats);
  let k = 0;
  for (const p of paths) {
    for (let i = 3; i + 2 < p.length; i += 3) {
      out[k] = p[i - 3];
      out[k + 1] = p[i - 2];
      out[k + 2] = p[i - 1];
      out[k + 3] = p[i];
      out[k + 4] = p[i + 1];
      out[k + 5] = p[i + 2];
      k += 6;
    }
  }
  return out;
}
