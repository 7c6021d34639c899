// The laying tool in the layout view: the ghost of the piece in hand follows
// the pointer on the working level's plane, snaps to free ends within 20 mm
// (Alt lays freely), sits on the chosen suggestion while the pointer stays
// near the anchor, and a click lays it. Its keys choose and lay suggestions.
// Lives inside the canvas for the camera; listens on the view's element.

import { Line } from '@react-three/drei';
import { useThree } from '@react-three/fiber';
import { useEffect, useMemo } from 'react';
import { Plane, Raycaster, Vector2, Vector3 } from 'three';
import type { DefinitionPort, Scale } from '../../bridge/types';
import { useEditStore } from '../../stores/editStore';
import { catalogueView } from '../../stores/catalogue';
import { projectStore } from '../../stores/projectStore';
import { useViewStore } from '../../stores/viewStore';
import { trackPathCurve, trackShape } from '../../scene/geometry/track';
import { isTyping } from '../../scene/ViewCamera';
import { COLORS, fromScene, toScene, trackProfile, trackSelectionColor } from '../../scene/units';
import { chooseCandidate, layChosen, placePiece, stepCandidate, stepFit } from './actions';
import { pieceOf, poseAtPointer, portKey, snapGhost, type Piece } from './geometry';
import { currentInputs, workingAltitude } from './inputs';
import { useGhost } from './ghostStore';
import { keyAction } from './keys';
import { currentCandidate, suggestions, useSuggestions } from './suggestionState';

/** A press released within this many pixels lays the piece. */
export const CLICK_TRAVEL_PX = 5;
/** The ghost stays on the chosen suggestion with the pointer this near the anchor… */
export const PIN_NEAR_ANCHOR_PX = 80;
/** …or moved less than this since the anchor, the list or the choice changed. */
export const PIN_STILL_PX = 30;
/** An unsnapped ghost floats this far (scene units) above the working level. */
const FLOAT = 0.05;

const GHOST = { pointer: null as { x: number; y: number } | null, alt: false };

/** The piece in hand, when the tool is on (Edit mode, a piece chosen). */
function pieceInHand(): Piece | null {
  const edit = useEditStore.getState();
  if (edit.appMode !== 'Edit' || !edit.selectedTrackDef) return null;
  return pieceOf(edit.selectedTrackDef.id, catalogueView(projectStore.store.getState()));
}

export function LayingTool() {
  const gl = useThree((state) => state.gl);
  const get = useThree((state) => state.get);
  const invalidate = useThree((state) => state.invalidate);

  useEffect(() => {
    const surface = gl.domElement.parentElement ?? gl.domElement;
    const raycaster = new Raycaster();
    const plane = new Plane(new Vector3(0, 0, 1), 0);
    const hit = new Vector3();
    let press: { x: number; y: number } | null = null;
    // Where the pointer was when the anchor, the list or the choice last changed.
    let pinFrom: { x: number; y: number } | null = null;

    const local = (event: { clientX: number; clientY: number }) => {
      const rect = gl.domElement.getBoundingClientRect();
      return { x: event.clientX - rect.left, y: event.clientY - rect.top };
    };

    /** The pointer on the working level's plane (mm), or null. */
    const onPlane = (p: { x: number; y: number }, altitude: number) => {
      const { camera, size } = get();
      raycaster.setFromCamera(new Vector2((p.x / size.width) * 2 - 1, -(p.y / size.height) * 2 + 1), camera);
      plane.constant = -toScene(altitude);
      return raycaster.ray.intersectPlane(plane, hit) ? { x: fromScene(hit.x), y: fromScene(hit.y) } : null;
    };

    const anchorOnScreen = (): { x: number; y: number } | null => {
      const anchor = useSuggestions.getState().anchor;
      if (!anchor) return null;
      const port = currentInputs().free.find((p) => p.pr.track === anchor.track && p.pr.port === anchor.port);
      if (!port) return null;
      const { camera, size } = get();
      const v = new Vector3(toScene(port.x), toScene(port.y), toScene(port.z)).project(camera);
      return { x: ((v.x + 1) / 2) * size.width, y: ((1 - v.y) / 2) * size.height };
    };

    const hide = () => {
      if (useGhost.getState().pose !== null) useGhost.setState({ pose: null, target: null, snappedPort: null, pinned: false });
      suggestions.setPinned(false);
    };

    /** Poses the ghost from the pointer, the suggestion and the free ends. */
    const update = () => {
      const piece = pieceInHand();
      const state = useSuggestions.getState();
      if (!piece || state.shapingTrackId !== null) return hide();
      const ghost = useGhost.getState();
      if (ghost.defId !== piece.def.id) useGhost.setState({ defId: piece.def.id, portIndex: 0 });
      const candidate = currentCandidate(state);
      const inputs = currentInputs();
      const anchorFree = state.anchor !== null && inputs.free.some((p) => portKey(p.pr) === portKey(state.anchor!));
      if (candidate && candidate.defId === piece.def.id && anchorFree) {
        const pointer = GHOST.pointer;
        const anchorScreen = pointer ? anchorOnScreen() : null;
        const pinned =
          pointer === null ||
          pinFrom === null ||
          Math.hypot(pointer.x - pinFrom.x, pointer.y - pinFrom.y) < PIN_STILL_PX ||
          (anchorScreen !== null && Math.hypot(pointer.x - anchorScreen.x, pointer.y - anchorScreen.y) <= PIN_NEAR_ANCHOR_PX);
        if (pinned) {
          const target = inputs.free.find((p) => portKey(p.pr) === portKey(state.anchor!)) ?? null;
          useGhost.setState({
            pose: { x: candidate.pos.x, y: candidate.pos.y, rot: candidate.rotation },
            altitude: candidate.altitude,
            rotation: candidate.rotation,
            target,
            snappedPort: candidate.ghostPortId,
            pinned: true,
          });
          suggestions.setPinned(true);
          invalidate();
          return;
        }
      }
      suggestions.setPinned(false);
      if (!GHOST.pointer) return hide();
      const altitude = workingAltitude();
      const point = onPlane(GHOST.pointer, altitude);
      if (!point) return hide();
      const current = piece.ports[useGhost.getState().portIndex % piece.ports.length];
      const free = poseAtPointer(piece, current.id, point, useGhost.getState().rotation);
      const snap = snapGhost(piece, free, inputs.index, GHOST.alt);
      useGhost.setState({
        pose: snap ? snap.pose : free,
        altitude: snap ? snap.target.z : altitude,
        rotation: snap ? snap.pose.rot : free.rot,
        target: snap ? snap.target : null,
        snappedPort: snap ? snap.portId : null,
        pinned: false,
      });
      invalidate();
    };

    /** Lays what the ghost shows: the chosen suggestion when pinned, else the ghost itself. */
    const placeGhost = () => {
      const piece = pieceInHand();
      const ghost = useGhost.getState();
      if (!piece || !ghost.pose) return;
      if (ghost.pinned) {
        void layChosen();
        return;
      }
      const moving = ghost.snappedPort ?? piece.ports[ghost.portIndex % piece.ports.length].id;
      void placePiece({
        piece,
        pose: ghost.pose,
        altitude: ghost.target ? Math.round(ghost.altitude * 1000) / 1000 : workingAltitude(),
        target: ghost.target ? ghost.target.pr : null,
        movingPort: moving,
      });
    };

    const onDown = (event: PointerEvent) => {
      if (event.button !== 0 || !surface.contains(event.target as Node) || !pieceInHand()) return;
      const focused = document.activeElement as HTMLElement | null;
      if (focused && isTyping(focused)) focused.blur();
      press = local(event);
    };
    const onMove = (event: PointerEvent) => {
      GHOST.alt = event.altKey;
      if (!surface.contains(event.target as Node)) return;
      GHOST.pointer = local(event);
      pinFrom ??= { ...GHOST.pointer };
      if (pieceInHand()) update();
    };
    const onUp = (event: PointerEvent) => {
      if (event.button !== 0 || !press) return;
      const from = press;
      press = null;
      const p = local(event);
      if (Math.hypot(p.x - from.x, p.y - from.y) > CLICK_TRAVEL_PX || !surface.contains(event.target as Node)) return;
      GHOST.pointer = p;
      update();
      placeGhost();
    };
    const onLeave = () => {
      GHOST.pointer = null;
      if (pieceInHand()) update();
    };

    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Alt') {
        GHOST.alt = event.type === 'keydown';
        if (pieceInHand()) update();
      }
      if (event.type !== 'keydown' || useEditStore.getState().appMode !== 'Edit') return;
      const state = useSuggestions.getState();
      const ghost = useGhost.getState();
      const action = keyAction(event, {
        typing: isTyping(event.target),
        hasAnchor: state.anchor !== null,
        candidates: state.candidates.length,
        query: state.query,
        snappedByPointer: !ghost.pinned && ghost.target !== null && (state.anchor === null || portKey(ghost.target.pr) !== portKey(state.anchor)),
        shaping: state.shapingTrackId !== null,
        pieceInHand: pieceInHand() !== null && ghost.pose !== null,
        ghostSnapped: ghost.target !== null && !ghost.pinned,
      });
      if (!action) return;
      event.preventDefault();
      event.stopPropagation();
      switch (action.kind) {
        case 'choose':
          if (action.index < state.candidates.length) chooseCandidate(action.index);
          break;
        case 'next':
          stepCandidate(1);
          break;
        case 'previous':
          stepCandidate(-1);
          break;
        case 'lay':
          void layChosen();
          break;
        case 'alternative':
          stepFit(action.step);
          break;
        case 'backspace':
          suggestions.setQuery(state.query.slice(0, -1));
          break;
        case 'clearQuery':
          suggestions.setQuery('');
          break;
        case 'clear':
          suggestions.clear();
          break;
        case 'append':
          suggestions.setQuery(state.query + action.text);
          break;
        case 'ghostPort': {
          const piece = pieceInHand();
          if (piece) useGhost.setState({ portIndex: (ghost.portIndex + 1) % piece.ports.length });
          update();
          break;
        }
        case 'placeGhost':
          placeGhost();
          break;
      }
    };

    // The anchor, the list or the choice changed: the pin counts from where the pointer is now.
    const unsubscribeSuggestions = useSuggestions.subscribe((state, previous) => {
      if (state.anchor !== previous.anchor || state.candidates !== previous.candidates || state.index !== previous.index) {
        pinFrom = GHOST.pointer ? { ...GHOST.pointer } : null;
      }
      if (state.candidates !== previous.candidates || state.index !== previous.index || state.shapingTrackId !== previous.shapingTrackId) update();
    });
    const unsubscribeEdit = useEditStore.subscribe((state, previous) => {
      if (state.selectedTrackDef !== previous.selectedTrackDef || state.appMode !== previous.appMode) {
        if (state.selectedTrackDef?.id !== previous.selectedTrackDef?.id) useGhost.setState({ portIndex: 0 });
        update();
      }
    });
    const unsubscribeMirror = projectStore.store.subscribe((state, previous) => {
      if (state.infra.tracks !== previous.infra.tracks || state.infra.connections !== previous.infra.connections) {
        if (pieceInHand()) update();
      }
    });

    surface.addEventListener('pointerdown', onDown, true);
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    surface.addEventListener('pointerleave', onLeave);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('keyup', onKey, true);
    return () => {
      surface.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      surface.removeEventListener('pointerleave', onLeave);
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('keyup', onKey, true);
      unsubscribeSuggestions();
      unsubscribeEdit();
      unsubscribeMirror();
      hide();
    };
  }, [gl, get, invalidate]);

  return <Ghost />;
}

interface GhostShape {
  rails: [number, number, number][][];
  ports: { id: number; x: number; y: number }[];
}

function ghostShape(piece: Piece, projectScale: Scale | null): GhostShape {
  const gauge = trackProfile(piece.def.scale, projectScale).gauge;
  const shape = trackShape({ id: 0, vendor: piece.def.vendor, reference: piece.def.reference, position: { x: 0, y: 0 }, rotation: 0, active_path_id: -1 });
  const ports: Record<string, DefinitionPort> = {};
  for (const p of piece.ports) ports[p.id] = { id: p.id, label: '', position: { x: p.x, y: p.y }, rotation: (p.rot * 180) / Math.PI };
  const rails: [number, number, number][][] = [];
  for (const path of piece.paths) {
    const from = ports[path.from_port];
    const to = ports[path.to_port];
    const curve = from && to ? trackPathCurve(shape, path, from, to) : null;
    if (!curve) continue;
    const n = Math.max(2, Math.ceil(curve.length / toScene(5)));
    for (const side of [-1, 1]) {
      const line: [number, number, number][] = [];
      for (let i = 0; i <= n; i += 1) {
        const p = curve.pointAt(i / n);
        const t = curve.tangentAt(i / n);
        const k = (side * gauge) / 2 / (Math.hypot(t.x, t.y) || 1);
        line.push([p.x - t.y * k, p.y + t.x * k, 0.03]);
      }
      rails.push(line);
    }
  }
  return { rails, ports: piece.ports.map((p) => ({ id: p.id, x: toScene(p.x), y: toScene(p.y) })) };
}

function Ghost() {
  const defId = useGhost((state) => state.defId);
  const pose = useGhost((state) => state.pose);
  const altitude = useGhost((state) => state.altitude);
  const snapped = useGhost((state) => state.target !== null);
  const snappedPort = useGhost((state) => state.snappedPort);
  const portIndex = useGhost((state) => state.portIndex);
  const dark = useViewStore((state) => state.dark);
  const scale = useEditStore((state) => (state.projectMetadata?.scale ?? null) as Scale | null);
  const definitions = projectStore.store.getState().infra.definitions;
  const piece = defId === null || !definitions ? null : pieceOf(defId, catalogueView(projectStore.store.getState()));
  const shape = useMemo(() => (piece ? ghostShape(piece, scale) : null), [piece, scale]);
  if (!piece || !shape || !pose) return null;
  const colour = trackSelectionColor(dark);
  const current = piece.ports[portIndex % piece.ports.length]?.id;
  const z = toScene(altitude) + (snapped ? 0 : FLOAT);
  return (
    <group position={[toScene(pose.x), toScene(pose.y), z]} rotation={[0, 0, pose.rot]} renderOrder={10}>
      {shape.rails.map((points, i) => (
        <Line key={i} points={points} color={colour} lineWidth={3} transparent opacity={0.8} depthTest={false} />
      ))}
      {shape.ports.map((port) => {
        const active = port.id === snappedPort ? COLORS.SNAP_TARGET : port.id === current ? COLORS.GHOST_ACTIVE : '#ffffff';
        const faint = port.id !== snappedPort && port.id !== current;
        return (
          <mesh key={port.id} position={[port.x, port.y, 0.06]} renderOrder={11}>
            <ringGeometry args={[0.02, 0.035, 32]} />
            <meshBasicMaterial color={active} transparent opacity={faint ? 0.2 : 1} depthTest={false} />
          </mesh>
        );
      })}
    </group>
  );
}
