// The gizmo that moves and turns the selected tracks together: arrows along x
// and y, the xy plane and a turn about z, at the selection's centre, 100 px
// on screen and drawn over everything. While it is dragged the selection is
// previewed where it goes (snapped onto a free end within 40 mm unless Alt is
// held); nothing is sent before the release but the cut joints.

import { Line, PivotControls } from '@react-three/drei';
import { useThree } from '@react-three/fiber';
import { useEffect, useMemo, useRef, type Ref } from 'react';
import { Matrix4, type Group, type Mesh } from 'three';
import type { PortReference, TrackInstance } from '../../bridge/types';
import { useEditStore } from '../../stores/editStore';
import { catalogueView } from '../../stores/catalogue';
import { projectStore, useProjectStore } from '../../stores/projectStore';
import { useViewStore } from '../../stores/viewStore';
import { trackPolylines } from '../../scene/picking/polylines';
import { COLORS, fromScene, HEIGHTS, toScene, trackSelectionColor } from '../../scene/units';
import { cutForMove, finishMove } from './actions';
import { FreePortIndex, portKey, trackPorts, type FreePort } from './geometry';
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
    return ids.map((id) => entities[String(id)] as TrackInstance | undefined).filter((t): t is TrackInstance => !!t);
  }, [ids, entities]);
}

interface Drag {
  start: TrackInstance[];
  cutting: Promise<void>;
  /** The selection's free ports (no joint to another selected track) before the drag. */
  ports: FreePort[];
  targets: FreePortIndex;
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
  const lastMove = useRef<Rigid>(IDENTITY);

  const centre = useMemo(() => {
    if (tracks.length === 0) return null;
    const infra = catalogueView(projectStore.store.getState());
    return selectionCentre(tracks, tracks.flatMap((t) => trackPorts(t, infra).map((p) => p.z)));
  }, [tracks]);

  // Between drags the gizmo stands at the selection's centre.
  useEffect(() => {
    gizmoProbe.centre = shown ? centre : null;
    if (!centre || drag.current) return;
    matrix.current.makeTranslation(toScene(centre.x), toScene(centre.y), toScene(centre.z));
    invalidate();
  }, [centre, shown, invalidate]);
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

  if (!shown || !centre) return null;

  const onDragStart = () => {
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
        {...PIVOT_LOOK}
        onDragStart={onDragStart}
        onDrag={onDrag}
        onDragEnd={onDragEnd}
      />
      <MovePreview ref={previewGroup} tracks={tracks} colour={trackSelectionColor(dark)} />
      <mesh ref={disc} visible={false} renderOrder={21}>
        <circleGeometry args={[0.04, 32]} />
        <meshBasicMaterial color={COLORS.SNAP_TARGET} transparent opacity={0.8} depthTest={false} />
      </mesh>
    </>
  );
}

function MovePreview({ ref, tracks, colour }: { ref: Ref<Group>; tracks: TrackInstance[]; colour: string }) {
  // Every path as segments of one line: a selection of thousands of tracks is one object and one draw.
  const segments = useMemo(() => {
    const infra = catalogueView(projectStore.store.getState());
    const out: number[] = [];
    for (const track of tracks) {
      for (const path of trackPolylines(track, infra)?.paths ?? []) {
        const p = path.points;
        for (let i = 3; i + 2 < p.length; i += 3) out.push(p[i - 3], p[i - 2], p[i - 1], p[i], p[i + 1], p[i + 2]);
      }
    }
    return out;
  }, [tracks]);
  // The drag sets the group's matrix and shows it.
  return (
    <group ref={ref} visible={false} matrixAutoUpdate={false}>
      {segments.length > 0 ? <Line points={segments} segments color={colour} lineWidth={4} transparent opacity={0.8} depthTest={false} renderOrder={19} /> : null}
    </group>
  );
}
