// The gizmo that moves and turns the selected tracks together: arrows along x
// and y, the xy plane and a turn about z, at the selection's centre, 100 px
// on screen and drawn over everything. While it is dragged the selection is
// previewed where it goes (snapped onto a free end within 40 mm unless Alt is
// held); nothing is sent before the release but the cut joints. A press
// with Shift is the view's (a toggle or a box), even on the gizmo: it moves
// nothing.

import { PivotControls } from '@react-three/drei';
import { useThree } from '@react-three/fiber';
import { Activity, memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { Matrix4, type Group, type Material, type Mesh, type Object3D } from 'three';
import { LineMaterial, LineSegments2, LineSegmentsGeometry } from 'three-stdlib';
import type { PortReference, TrackInstance } from '../../bridge/types';
import { useEditStore } from '../../stores/editStore';
import { catalogueView } from '../../stores/catalogue';
import { projectStore, useProjectStore, type MirrorState } from '../../stores/projectStore';
import { keptSelectedRecords } from '../../scene/selectedTracks';
import { useViewStore } from '../../stores/viewStore';
import { trackPolylines } from '../../scene/picking/polylines';
import { compileAhead, programKeepers, readPrograms } from '../../scene/warmPrograms';
import { COLORS, fromScene, HEIGHTS, toScene, trackSelectionColor } from '../../scene/units';
import { cutForMove, finishMove } from './actions';
import { FreePortIndex, portHeightsAhead, portKey, trackPorts, type FreePort } from './geometry';
import { carryEveryTrackCentre, composeRigid, finishEveryTrackCentre, groupSnap, IDENTITY, keepEveryTrackCentre, movePort, selectedTracksCentre, type Rigid } from './gizmo';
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

/**
 * The selected tracks' records while the gizmo can show (none otherwise): a
 * push of a track outside the selection, or any push while the gizmo is
 * hidden, renders no tool.
 */
function useSelectedTracks(shown: boolean): TrackInstance[] {
  const ids = useEditStore((state) => state.selectedTrackIds);
  const records = useMemo(() => (shown ? keptSelectedRecords(ids) : null), [ids, shown]);
  return useProjectStore(
    useCallback((state: MirrorState) => (records ? records(state.infra.tracks.entities as Record<string, TrackInstance | undefined>) : NO_TRACKS), [records]),
  );
}

/** How long the view waits for an idle moment to make the hidden gizmo ahead of the first selection. */
const MAKE_WAIT_MS = 1000;

/** True once the gizmo is to be made: in idle time after the tool mounts, or at once when it is shown. */
function useMadeAhead(visible: boolean): boolean {
  const [ahead, setAhead] = useState(false);
  useEffect(() => {
    if (ahead) return;
    if (visible) {
      setAhead(true);
      return;
    }
    const handle = later(() => setAhead(true));
    return () => cancelLater(handle);
  }, [ahead, visible]);
  return ahead || visible;
}

/**
 * Compiles the hidden gizmo's programs in idle time (and reads them, see
 * readPrograms): the frame that first shows it then only draws it. They are
 * compiled for copies of its parts that keep them (see programKeepers): the
 * handles' lines dispose of their materials at each deselection, and each
 * selection after it would otherwise link their program again.
 */
function useProgramsAhead(root: RefObject<Group | null>, hidden: boolean): void {
  const gl = useThree((state) => state.gl);
  const scene = useThree((state) => state.scene);
  const camera = useThree((state) => state.camera);
  const done = useRef(false);
  const keepers = useRef<Material[]>([]);
  useEffect(() => () => keepers.current.forEach((material) => material.dispose()), []);
  useEffect(() => {
    if (!hidden || done.current || typeof gl.compileAsync !== 'function') return;
    let handle: ReturnType<typeof setTimeout> | number | null = null;
    const step = () => {
      handle = null;
      const group = root.current;
      const materials = new Set<Material>();
      group?.traverse((object) => {
        const material = (object as Mesh).material;
        if (material && !Array.isArray(material)) materials.add(material);
      });
      // The hidden parts are committed after the tool: until then, wait.
      if (!group || materials.size === 0) {
        handle = later(step);
        return;
      }
      done.current = true;
      const kept = programKeepers(group);
      keepers.current = kept.materials;
      // The handles' lines are fat lines: see compileAhead.
      compileAhead(gl, kept.group, camera, scene, kept.materials)
        .then(() => readPrograms(gl, kept.materials))
        .catch(() => undefined);
    };
    handle = later(step);
    return () => {
      if (handle !== null) cancelLater(handle);
    };
  }, [root, hidden, gl, scene, camera]);
}

const later = (run: () => void): ReturnType<typeof setTimeout> | number =>
  typeof requestIdleCallback === 'function' ? requestIdleCallback(run, { timeout: MAKE_WAIT_MS }) : setTimeout(run, MAKE_WAIT_MS);
const cancelLater = (handle: ReturnType<typeof setTimeout> | number): void =>
  typeof cancelIdleCallback === 'function' ? cancelIdleCallback(handle as number) : clearTimeout(handle as ReturnType<typeof setTimeout>);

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
 * How long the tracks stay unchanged after a push of a few before the centre
 * carried over is summed again: pushes come in bursts (a save sends a record
 * and then its motor's), and a selection of all asked sooner sums it itself.
 */
const QUIET_MS = 2000;

/**
 * The port heights of every track worked out in idle time once the tracks
 * have settled, a few milliseconds at a time, and then the centre of a
 * selection of all: the gizmo of a first selection of all reads it kept, of
 * another the heights. After a push of a few tracks the centre kept is
 * carried over in one short step, and summed again once the tracks are
 * quiet. Returns what stops it.
 */
function portHeightsAheadOfSelections(): () => void {
  let settled: ReturnType<typeof setTimeout> | null = null;
  let slice: ReturnType<typeof setTimeout> | number | null = null;
  let finishing: ReturnType<typeof setTimeout> | null = null;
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
    const all = state.infra.tracks.entities as Record<string, TrackInstance>;
    const infra = catalogueView(state);
    // A push of a few tracks: their places and heights now, without walking every track for heights not kept; the sums once all is quiet.
    if (carryEveryTrackCentre(all, infra)) {
      finishing = setTimeout(() => {
        finishing = null;
        slice = typeof requestIdleCallback === 'function' ? requestIdleCallback(() => finishEveryTrackCentre(all), { timeout: IDLE_WAIT_MS }) : setTimeout(() => finishEveryTrackCentre(all), IDLE_WAIT_MS);
      }, QUIET_MS);
      return;
    }
    if (portHeightsAhead(all, infra, more)) later();
    else keepEveryTrackCentre(all, infra);
  };
  const later = () => {
    slice = typeof requestIdleCallback === 'function' ? requestIdleCallback(step, { timeout: IDLE_WAIT_MS }) : setTimeout(step, IDLE_WAIT_MS);
  };
  const schedule = () => {
    if (settled !== null) clearTimeout(settled);
    if (finishing !== null) clearTimeout(finishing);
    finishing = null;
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
    if (finishing !== null) clearTimeout(finishing);
    cancelSlice();
  };
}

export function GizmoTool() {
  const shown = useEditStore((state) => state.appMode === 'Edit' && state.pathEdit === null && state.selectedTrackDef === null);
  // Kept through a drag whatever hides the gizmo meanwhile: its preview is laid from them.
  const moving = useSelectionMove((state) => state.moving);
  const tracks = useSelectedTracks(shown || moving);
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
    const state = projectStore.store.getState();
    return selectedTracksCentre(tracks, state.infra.tracks.entities as Record<string, TrackInstance>, catalogueView(state));
  }, [tracks]);

  // Between drags the gizmo stands at the selection's centre.
  useEffect(() => {
    gizmoProbe.centre = shown ? centre : null;
    if (!centre || drag.current) return;
    matrix.current.makeTranslation(toScene(centre.x), toScene(centre.y), toScene(centre.z));
    invalidate();
  }, [centre, shown, invalidate]);
  useEffect(portHeightsAheadOfSelections, []);

  // The gizmo is made once, in idle time or when it first shows, and kept
  // while the tool is: hidden between selections, it keeps its geometry and
  // programs, and a new selection only moves it.
  const visible = shown && centre !== null;
  const made = useMadeAhead(visible);
  const root = useRef<Group>(null);
  const dragHandlers = useRef<DragHandlers | null>(null);
  const stableHandlers = useMemo<DragHandlers>(
    () => ({
      onDragStart: () => dragHandlers.current?.onDragStart(),
      onDrag: (l, dl, w, dw) => dragHandlers.current?.onDrag(l, dl, w, dw),
      onDragEnd: () => dragHandlers.current?.onDragEnd(),
    }),
    [],
  );
  useProgramsAhead(root, made && !visible);
  const hovered = useThree((state) => state.internal.hovered);
  const events = useThree((state) => state.events);
  const pickable = useRef(visible);
  // The hidden parts are committed after the tool (and again after a render of
  // their own), with no effect of theirs run: each pointer event finds them
  // set, before the view's handlers see it.
  useEffect(() => {
    const guard = () => {
      if (root.current) setPickable(root.current, pickable.current);
    };
    for (const name of POINTER_EVENTS) window.addEventListener(name, guard, true);
    return () => {
      for (const name of POINTER_EVENTS) window.removeEventListener(name, guard, true);
    };
  }, []);
  useLayoutEffect(() => {
    pickable.current = visible;
    const group = root.current;
    if (!group) return;
    setPickable(group, visible);
    if (visible) return;
    // A handle under the pointer as the gizmo hides is left, as if it had gone.
    let under = false;
    for (const hit of hovered.values()) {
      for (let o: Object3D | null = hit.eventObject; o && !under; o = o.parent) under = o === group;
    }
    if (under) events.update?.();
  });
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

  // Seen by the gizmo through handlers that stay the same: a render of the tool renders none of the gizmo's parts.
  dragHandlers.current = { onDragStart, onDrag, onDragEnd };

  if (!made) return null;
  return (
    <group ref={root}>
      <Activity mode={visible ? 'visible' : 'hidden'}>
        <MoveGizmo matrix={matrix.current} handlers={stableHandlers} />
        <group ref={previewGroup} visible={false} matrixAutoUpdate={false}>
          <primitive object={preview.line} />
        </group>
        <mesh ref={disc} visible={false} renderOrder={21}>
          <circleGeometry args={[0.04, 32]} />
          <meshBasicMaterial color={COLORS.SNAP_TARGET} transparent opacity={0.8} depthTest={false} />
        </mesh>
      </Activity>
    </group>
  );
}

interface DragHandlers {
  onDragStart: () => void;
  onDrag: (local: Matrix4, deltaLocal: Matrix4, world: Matrix4, deltaWorld: Matrix4) => void;
  onDragEnd: () => void;
}

/**
 * The gizmo's parts, rendered only when it is first made: each render of them
 * makes their lines' geometries and materials afresh. Where it stands is the
 * matrix's, changed in place.
 */
const MoveGizmo = memo(function MoveGizmo({ matrix, handlers }: { matrix: Matrix4; handlers: DragHandlers }) {
  return (
    <PivotControls
      matrix={matrix}
      // The gizmo goes where a drag takes it (onDrag), not where an ignored press would.
      autoTransform={false}
      {...PIVOT_LOOK}
      onDragStart={handlers.onDragStart}
      onDrag={handlers.onDrag}
      onDragEnd={handlers.onDragEnd}
    />
  );
});

/** The events the view finds what is under the pointer for. */
const POINTER_EVENTS = ['pointerdown', 'pointermove', 'pointerup', 'click', 'dblclick', 'contextmenu', 'wheel'] as const;

/** The layers each part of a hidden gizmo had while it was shown. */
const shownLayers = new WeakMap<Object3D, number>();

/**
 * A hidden gizmo's parts on no layer, so that no pointer finds them (an
 * unseen part is still hit: the handles are hit through invisible meshes);
 * shown, back on the layers they had.
 */
export function setPickable(root: Object3D, pickable: boolean): void {
  root.traverse((object) => {
    if (object === root) return;
    if (pickable) {
      const mask = shownLayers.get(object);
      if (mask !== undefined) object.layers.mask = mask;
      shownLayers.delete(object);
    } else if (!shownLayers.has(object)) {
      shownLayers.set(object, object.layers.mask);
      object.layers.mask = 0;
    }
  });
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
