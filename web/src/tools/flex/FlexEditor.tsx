// The shape editor of a flexible track in the layout view: its nodes, handles,
// the "+" of every segment and the "−" of every interior node, drawn over
// everything in the track's own frame; dragging them reshapes the track, end
// nodes snap onto free ports, a click splits a segment or deletes a node. With
// a radius set, dragging an end bends the arc instead. Open in Edit mode for
// the flexible piece just laid, else for the track whose path is edited from
// its panel. Pointer work is hit-tested on screen and kept from the view's
// other tools and the camera.

import { Html, Line } from '@react-three/drei';
import { useThree } from '@react-three/fiber';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Plane, Raycaster, Vector2, Vector3 } from 'three';
import { invoke } from '../../bridge';
import type { FlexNode, PortReference, Scale, TrackInstance } from '../../bridge/types';
import { formatNumber, lengthUnit, MM_PER_INCH } from '../../lib/format';
import { catalogueView, useCatalogueView } from '../../stores/catalogue';
import { flexDragInProgressRef, selectPathEditingTrackId, useEditStore } from '../../stores/editStore';
import { projectStore, useProjectStore } from '../../stores/projectStore';
import { trackShape } from '../../scene/geometry/track';
import { definitionOf } from '../../scene/trackInstances';
import { cameraRig } from '../../scene/ViewCamera';
import { COLORS, fromScene, HEIGHTS, toScene } from '../../scene/units';
import { layChosen } from '../laying/actions';
import { pieceOf, trackPorts, type FreePort, type Piece } from '../laying/geometry';
import { currentInputs } from '../laying/inputs';
import { suggestions, useSuggestions } from '../laying/suggestionState';
import { flexUpdates } from './channel';
import { closeFlexShape, openFlexShape, releaseRadius, useFlexShape, type FlexContext } from './flexState';
import { minRadiusMm, radiusPresets } from './radiusField';
import {
  acceptable,
  arcCentre,
  arcJoint,
  buildArc,
  captureEnd,
  captureTarget,
  defaultNodes,
  deleteNode,
  dragFixedEnd,
  dragFreeEnd,
  fixedEnd,
  moveHandle,
  moveNode,
  oriented,
  samePath,
  splitSegment,
  tightestRadius,
  turningSide,
  DEFAULT_LENGTH_MM,
  type Arc,
  type EndLinks,
  type FixedEnd,
  type HandleSide,
} from './shape';
import { CommitCycle } from './updates';

/** A press within this many pixels of an item takes it. */
const HIT_PX = 12;
/** A press released within this many pixels is a click. */
const CLICK_PX = 4;
const TIGHT = '#f59e0b';

type Item =
  | { kind: 'node'; index: number }
  | { kind: 'handle'; index: number; side: HandleSide }
  | { kind: 'plus'; index: number };

const itemKey = (item: Item): string => (item.kind === 'handle' ? `h${item.index}${item.side}` : `${item.kind[0]}${item.index}`);

/** What the browser tests read: the open track and its items' points (scene units, world). */
export const flexProbe: { trackId: number | null; items: Map<string, { x: number; y: number; z: number }>; dragging: boolean } = {
  trackId: null,
  items: new Map(),
  dragging: false,
};

/** The track whose shape is open, if any. */
export function useFlexTrackId(): number | null {
  const edit = useEditStore((state) => state.appMode === 'Edit');
  const shaping = useSuggestions((state) => state.shapingTrackId);
  const editing = useEditStore(selectPathEditingTrackId);
  return edit ? (shaping ?? editing) : null;
}

export function FlexEditor() {
  const trackId = useFlexTrackId();
  return (
    <>
      <LayWhenShaped />
      {trackId === null ? null : <Editor key={trackId} trackId={trackId} />}
    </>
  );
}

/** Lays the next piece once the shape asked for from the radius bar is the mirrored one. */
function LayWhenShaped(): null {
  useEffect(() => {
    const check = () => {
      const wanted = useSuggestions.getState().layWhenShaped;
      if (!wanted) return;
      const track = projectStore.store.getState().infra.tracks.entities[String(wanted.track)] as TrackInstance | undefined;
      const nodes = track ? trackShape(track).flexNodes : null;
      if (!nodes || !samePath(nodes, wanted.path)) return;
      useSuggestions.setState({ layWhenShaped: null });
      const state = useSuggestions.getState();
      if (state.candidates.length > 0) void layChosen();
      else if (state.query === '') suggestions.clear();
    };
    const a = projectStore.store.subscribe((state, previous) => {
      if (state.infra.tracks !== previous.infra.tracks) check();
    });
    const b = useSuggestions.subscribe((state, previous) => {
      if (state.layWhenShaped !== previous.layWhenShaped || state.candidates !== previous.candidates) check();
    });
    return () => {
      a();
      b();
    };
  }, []);
  return null;
}

interface Frame {
  x: number;
  y: number;
  /** Radians. */
  rot: number;
  /** mm. */
  z: number;
}

const toTrack = (frame: Frame, p: { x: number; y: number }) => {
  const c = Math.cos(frame.rot);
  const s = Math.sin(frame.rot);
  const dx = p.x - frame.x;
  const dy = p.y - frame.y;
  return { x: dx * c + dy * s, y: -dx * s + dy * c };
};
const toWorldMm = (frame: Frame, p: { x: number; y: number }) => {
  const c = Math.cos(frame.rot);
  const s = Math.sin(frame.rot);
  return { x: frame.x + p.x * c - p.y * s, y: frame.y + p.x * s + p.y * c };
};

/** The piece's first and second port ids, node 0 and the last node. */
function endPorts(piece: Piece): [number, number] {
  return [piece.ports[0].id, (piece.ports[1] ?? piece.ports[0]).id];
}

/** The partner of each end and its outward heading in the track frame. */
function endLinks(trackId: number, piece: Piece, frame: Frame): { links: EndLinks; partners: [PortReference | null, PortReference | null] } {
  const state = projectStore.store.getState();
  const infra = catalogueView(state);
  const [first, last] = endPorts(piece);
  const partners: [PortReference | null, PortReference | null] = [null, null];
  const headings: [number | null, number | null] = [null, null];
  for (const joint of state.infra.connections as [PortReference, PortReference][]) {
    const [a, b] = joint ?? [];
    if (!a || !b || a.track !== trackId) continue;
    if (a.port !== first && a.port !== last) continue;
    const at: 0 | 1 = a.port === first ? 0 : 1;
    const partner = state.infra.tracks.entities[String(b.track)] as TrackInstance | undefined;
    const pose = partner ? trackPorts(partner, infra).find((p) => p.pr.port === b.port) : undefined;
    partners[at] = b;
    headings[at] = pose ? pose.rot - frame.rot : null;
  }
  const anchor = useSuggestions.getState().anchor;
  return {
    links: { first: headings[0], last: headings[1], laidFromFirst: anchor?.track === trackId && anchor.port === first },
    partners,
  };
}

interface Drag {
  item: Item;
  from: { x: number; y: number };
  moved: boolean;
  alt: boolean;
  /** The free port an end node is on, in the world. */
  captured: FreePort | null;
  targets: FreePort[];
  /** With a radius set: the arc at the press and the other end (track frame). */
  arc: Arc | null;
  otherEnd: { x: number; y: number } | null;
}

function Editor({ trackId }: { trackId: number }) {
  const { t, i18n } = useTranslation();
  const gl = useThree((state) => state.gl);
  const get = useThree((state) => state.get);
  const invalidate = useThree((state) => state.invalidate);
  const track = useProjectStore((state) => state.infra.tracks.entities[String(trackId)]) as TrackInstance | undefined;
  const connections = useProjectStore((state) => state.infra.connections);
  const infra = useCatalogueView();
  const metadata = useEditStore((state) => state.projectMetadata);
  const arc = useFlexShape((state) => state.arc);
  const radiusSet = useFlexShape((state) => state.radius !== null);
  const extentUnit = useFlexShape((state) => state.extentUnit);

  const def = track ? definitionOf(track, infra) : null;
  const piece = def ? pieceOf(def.id, infra) : null;
  const limit = piece && piece.paths[0]?.length > 0 ? piece.paths[0].length : DEFAULT_LENGTH_MM;
  const mirrored = useMemo(() => (track ? trackShape(track).flexNodes : null), [track]);
  const frame = useMemo<Frame | null>(() => {
    if (!track) return null;
    const altitudes = Object.values(trackShape(track).portAltitudes);
    const z = altitudes.length > 0 ? altitudes.reduce((a, b) => a + b, 0) / altitudes.length : 0;
    return { x: track.position.x, y: track.position.y, rot: (track.rotation * Math.PI) / 180, z };
  }, [track]);

  const [nodes, setNodes] = useState<FlexNode[] | null>(mirrored);
  const [hovered, setHovered] = useState<string | null>(null);
  const [dragged, setDragged] = useState<string | null>(null);
  const live = useRef({ nodes, frame, piece, limit });
  live.current = { nodes: live.current.nodes ?? nodes, frame, piece, limit };
  const dragging = useRef<Drag | null>(null);
  const cycle = useMemo(() => new CommitCycle(), []);
  const defaulted = useRef(false);

  const show = (next: FlexNode[]) => {
    live.current.nodes = next;
    setNodes(next);
  };

  /** Replaces the shape when it is acceptable and sends it; the first of a cycle commits. */
  const shape = (next: FlexNode[], commit?: boolean): boolean => {
    if (!acceptable(next, live.current.limit)) return false;
    show(next);
    flexUpdates.push(trackId, next, commit ?? cycle.take());
    return true;
  };

  // The mirror's shape is shown whenever nothing of ours is on its way.
  useEffect(() => {
    if (!mirrored || dragging.current || flexUpdates.pending(trackId)) return;
    if (live.current.nodes && samePath(live.current.nodes, mirrored, 1e-9)) return;
    show(mirrored);
  }, [mirrored, trackId]);

  // A piece just laid has no nodes yet: its two default ones, as one undo step.
  useEffect(() => {
    if (!piece || mirrored || defaulted.current) return;
    defaulted.current = true;
    shape(defaultNodes(piece.ports.map((p) => ({ x: p.x, y: p.y }))), true);
  }, [piece, mirrored]);

  const fixed = (): FixedEnd => {
    const current = live.current;
    return fixedEnd(current.nodes ?? [], endLinks(trackId, current.piece!, current.frame!).links);
  };

  // Opening: the shaping state for this track once its shape is known; closing clears it.
  const opened = useRef(false);
  useEffect(() => {
    const current = live.current;
    if (opened.current || !current.nodes || !current.piece || !current.frame) return;
    opened.current = true;
    openFlexShape(
      trackId,
      turningSide(current.nodes, fixed().reversed),
      {
        shape: (next, commit) => shape(next, commit),
        path: () => live.current.nodes ?? [],
        restore: (path) => void shape(path, false),
        fixed,
      },
      context(),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [nodes, piece, frame, trackId]);
  useEffect(
    () => () => {
      closeFlexShape(trackId);
      flexProbe.trackId = null;
      flexProbe.items.clear();
    },
    [trackId],
  );

  const tightest = useMemo(() => (nodes ? tightestRadius(nodes) : null), [nodes]);

  const context = (): FlexContext => {
    const current = live.current;
    const scale = (def?.scale ?? metadata?.scale ?? 'HO') as string;
    const minimum = minRadiusMm(metadata?.min_flex_radius, scale);
    const links = current.piece && current.frame ? endLinks(trackId, current.piece, current.frame).links : null;
    return {
      bothEndsFixed: !!links && links.first !== null && links.last !== null,
      currentRadius: current.nodes ? (tightestRadius(current.nodes)?.radius ?? null) : null,
      maxLength: current.limit,
      limit: minimum,
      scale,
      suggestions: def ? radiusPresets(def, infra, minimum) : [],
    };
  };

  // The fields' context follows every change.
  useEffect(() => {
    if (useFlexShape.getState().trackId === trackId) useFlexShape.setState({ context: context() });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [nodes, connections, metadata, infra, trackId]);

  // --- pointer -------------------------------------------------------------------------

  useEffect(() => {
    const surface = gl.domElement.parentElement ?? gl.domElement;
    const raycaster = new Raycaster();
    const plane = new Plane(new Vector3(0, 0, 1), 0);
    const hit = new Vector3();
    const v = new Vector3();
    const local = (event: { clientX: number; clientY: number }) => {
      const rect = gl.domElement.getBoundingClientRect();
      return { x: event.clientX - rect.left, y: event.clientY - rect.top };
    };
    const screen = (p: { x: number; y: number }, z: number) => {
      const { camera, size } = get();
      v.set(toScene(p.x), toScene(p.y), z).project(camera);
      return { x: ((v.x + 1) / 2) * size.width, y: ((1 - v.y) / 2) * size.height };
    };
    /** The pointer on the editor's plane, in the world (mm). */
    const onPlane = (p: { x: number; y: number }) => {
      const { camera, size } = get();
      const f = live.current.frame;
      if (!f) return null;
      raycaster.setFromCamera(new Vector2((p.x / size.width) * 2 - 1, -(p.y / size.height) * 2 + 1), camera);
      plane.constant = -(toScene(f.z) + HEIGHTS.EDITOR_UI);
      return raycaster.ray.intersectPlane(plane, hit) ? { x: fromScene(hit.x), y: fromScene(hit.y) } : null;
    };

    const itemsOf = (list: FlexNode[]): { item: Item; at: { x: number; y: number } }[] => {
      const out: { item: Item; at: { x: number; y: number } }[] = [];
      list.forEach((node, index) => {
        if (node.left_handle) out.push({ item: { kind: 'handle', index, side: 'left' }, at: node.left_handle });
        if (node.right_handle) out.push({ item: { kind: 'handle', index, side: 'right' }, at: node.right_handle });
        out.push({ item: { kind: 'node', index }, at: node.position });
        if (index + 1 < list.length) out.push({ item: { kind: 'plus', index }, at: segmentMiddle(list, index) });
      });
      return out;
    };

    const itemAt = (p: { x: number; y: number }): Item | null => {
      const { nodes: list, frame: f } = live.current;
      if (!list || !f) return null;
      const z = toScene(f.z) + HEIGHTS.EDITOR_UI;
      let best: Item | null = null;
      let bestDistance = HIT_PX;
      for (const { item, at } of itemsOf(list)) {
        const s = screen(toWorldMm(f, at), z);
        // Nodes and handles win over the "+" at the same distance.
        const d = Math.hypot(s.x - p.x, s.y - p.y) + (item.kind === 'plus' ? 0.5 : 0);
        if (d <= bestDistance) {
          best = item;
          bestDistance = d;
        }
      }
      return best;
    };

    const usable = () => useEditStore.getState().appMode === 'Edit' && live.current.nodes !== null && live.current.piece !== null;

    const onDown = (event: PointerEvent) => {
      if (event.button !== 0 || !surface.contains(event.target as Node) || !usable()) return;
      const item = itemAt(local(event));
      if (!item) return;
      event.stopPropagation();
      event.preventDefault();
      if (cameraRig.controls) cameraRig.controls.enabled = false;
      const state = useFlexShape.getState();
      const list = live.current.nodes!;
      const end = fixed();
      const free = item.kind === 'node' && item.index === (end.reversed ? 0 : list.length - 1);
      const isEnd = item.kind === 'node' && (item.index === 0 || item.index === list.length - 1);
      dragging.current = {
        item,
        from: local(event),
        moved: false,
        alt: event.altKey,
        captured: null,
        targets: isEnd ? currentInputs([trackId]).free.filter((p) => p.pr.track !== trackId) : [],
        arc: state.radius !== null && state.arc && isEnd ? state.arc : null,
        otherEnd: isEnd && !free ? { ...list[item.index === 0 ? list.length - 1 : 0].position } : null,
      };
      cycle.begin();
      setDragged(itemKey(item));
    };

    /** The first real move of an end node parts it from the track it is joined to. */
    const partEnd = (index: number) => {
      const { piece: p, frame: f, nodes: list } = live.current;
      if (!p || !f || !list) return;
      const at = index === 0 ? 0 : 1;
      const partner = endLinks(trackId, p, f).partners[at];
      if (!partner) return;
      const port = endPorts(p)[at];
      invoke('disconnect_ports', { a: { track: trackId, port }, b: { track: 0, port: 0 } }).catch((error) =>
        console.error('Failed to disconnect flexible track end:', error),
      );
    };

    const onMove = (event: PointerEvent) => {
      const drag = dragging.current;
      if (!drag) {
        if (!surface.contains(event.target as Node) || !usable()) return;
        const item = itemAt(local(event));
        const key = item ? itemKey(item) : null;
        setHovered((previous) => (previous === key ? previous : key));
        return;
      }
      event.stopPropagation();
      drag.alt = event.altKey;
      const p = local(event);
      if (!drag.moved && Math.hypot(p.x - drag.from.x, p.y - drag.from.y) <= CLICK_PX) return;
      const { nodes: list, frame: f, limit: max } = live.current;
      if (!list || !f) return;
      const world = onPlane(p);
      if (!world) return;
      const isEnd = drag.item.kind === 'node' && (drag.item.index === 0 || drag.item.index === list.length - 1);
      if (!drag.moved) {
        drag.moved = true;
        flexDragInProgressRef.current = true;
        flexProbe.dragging = true;
        useFlexShape.setState({ dragging: true });
        if (isEnd && drag.item.kind === 'node') partEnd(drag.item.index);
      }
      const pointer = toTrack(f, world);
      const item = drag.item;
      let next: FlexNode[] | null = null;
      if (item.kind === 'node' && isEnd && drag.arc) {
        next = radiusEndDrag(drag, item.index, pointer, world, list, f, max);
      } else if (item.kind === 'node') {
        releaseRadius();
        drag.captured = isEnd ? captureTarget(world, drag.targets.map((port) => ({ ref: port, x: port.x, y: port.y, rot: port.rot })), drag.alt)?.ref ?? null : null;
        if (drag.captured) {
          const at = toTrack(f, drag.captured);
          next = captureEnd(list, item.index, { ...at, rot: drag.captured.rot - f.rot });
        } else next = moveNode(list, item.index, pointer);
      } else if (item.kind === 'handle') {
        releaseRadius();
        const inner = (item.index === 0 && item.side === 'right') || (item.index === list.length - 1 && item.side === 'left');
        const links = live.current.piece ? endLinks(trackId, live.current.piece, f).links : null;
        const along = inner && links ? (item.index === 0 ? links.first : links.last) : null;
        next = moveHandle(list, item.index, item.side, pointer, along);
      }
      if (next) shape(next);
      invalidate();
    };

    /** An end dragged with a radius set: the free end bends the arc, the fixed end moves it. */
    const radiusEndDrag = (
      drag: Drag,
      index: number,
      pointer: { x: number; y: number },
      world: { x: number; y: number },
      list: FlexNode[],
      f: Frame,
      max: number,
    ): FlexNode[] | null => {
      const state = useFlexShape.getState();
      const before = state.arc ?? drag.arc!;
      const end = fixed();
      const isFree = index === (end.reversed ? 0 : list.length - 1);
      let arcNow: Arc;
      if (isFree) {
        const bent = dragFreeEnd(before, pointer, max);
        arcNow = { ...before, ...bent };
      } else {
        drag.captured = captureTarget(world, drag.targets.map((port) => ({ ref: port, x: port.x, y: port.y, rot: port.rot })), drag.alt)?.ref ?? null;
        if (drag.captured) {
          const at = toTrack(f, drag.captured);
          arcNow = { ...before, start: at, heading: drag.captured.rot - f.rot };
        } else arcNow = dragFixedEnd(before, pointer, drag.otherEnd ?? list[end.reversed ? 0 : list.length - 1].position);
      }
      const built = oriented(buildArc(arcNow), end.reversed);
      if (!acceptable(built, max)) return null;
      const extent = state.extentUnit === 'deg' ? (arcNow.sweep * 180) / Math.PI : arcNow.radius * arcNow.sweep;
      useFlexShape.setState({ arc: arcNow, side: arcNow.side, extent, problem: null });
      return built;
    };

    const onUp = (event: PointerEvent) => {
      const drag = dragging.current;
      if (!drag || event.button !== 0) return;
      event.stopPropagation();
      dragging.current = null;
      if (cameraRig.controls) cameraRig.controls.enabled = true;
      setDragged(null);
      const list = live.current.nodes;
      if (!drag.moved && list) {
        if (drag.item.kind === 'plus') {
          releaseRadius();
          shape(splitSegment(list, drag.item.index), true);
        } else if (drag.item.kind === 'node' && drag.item.index > 0 && drag.item.index < list.length - 1) {
          releaseRadius();
          shape(deleteNode(list, drag.item.index), true);
        }
      }
      if (drag.moved) {
        flexDragInProgressRef.current = false;
        flexProbe.dragging = false;
        const captured = drag.captured;
        const p = live.current.piece;
        if (captured && p && drag.item.kind === 'node') {
          const port = endPorts(p)[drag.item.index === 0 ? 0 : 1];
          // Joined once the shape that reaches the port is stored.
          void flexUpdates
            .settled(trackId)
            .then(() => invoke('connect_ports', { a: { track: trackId, port }, b: captured.pr }))
            .catch((error) => console.error('Failed to connect flexible track end:', error));
        }
        void flexUpdates.settled(trackId).then(() => useFlexShape.setState({ dragging: false }));
      }
      invalidate();
    };

    const onCancel = () => {
      if (!dragging.current) return;
      dragging.current = null;
      flexDragInProgressRef.current = false;
      flexProbe.dragging = false;
      useFlexShape.setState({ dragging: false });
      if (cameraRig.controls) cameraRig.controls.enabled = true;
      setDragged(null);
    };

    surface.addEventListener('pointerdown', onDown, true);
    window.addEventListener('pointermove', onMove, true);
    window.addEventListener('pointerup', onUp, true);
    window.addEventListener('pointercancel', onCancel, true);
    return () => {
      surface.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('pointermove', onMove, true);
      window.removeEventListener('pointerup', onUp, true);
      window.removeEventListener('pointercancel', onCancel, true);
      onCancel();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [gl, get, invalidate, trackId]);

  useEffect(() => invalidate(), [nodes, hovered, dragged, arc, invalidate]);

  if (!nodes || !frame) return null;

  const z = toScene(frame.z) + HEIGHTS.EDITOR_UI;
  flexProbe.trackId = trackId;
  flexProbe.items.clear();
  const probeAt = (key: string, p: { x: number; y: number }) => {
    const w = toWorldMm(frame, p);
    flexProbe.items.set(key, { x: toScene(w.x), y: toScene(w.y), z });
  };

  const glow = (key: string) => (key === dragged || key === hovered ? 1 : 0.4);
  const colourOf = (key: string, base: string) => (key === dragged ? '#ffffff' : base);
  const unit = lengthUnit(metadata);
  const scene = (p: { x: number; y: number }): [number, number, number] => [toScene(p.x), toScene(p.y), 0];
  const language = i18n.language;

  return (
    <group position={[toScene(frame.x), toScene(frame.y), z]} rotation={[0, 0, frame.rot]}>
      {nodes.slice(1).map((node, i) => (
        <Line key={`seg${i}`} points={[scene(nodes[i].position), scene(node.position)]} color="#94a3b8" lineWidth={1} transparent opacity={0.5} depthTest={false} renderOrder={30} />
      ))}
      {nodes.map((node, index) => {
        const key = `n${index}`;
        probeAt(key, node.position);
        const interior = index > 0 && index < nodes.length - 1;
        return (
          <group key={key}>
            <mesh position={scene(node.position)} renderOrder={32}>
              <sphereGeometry args={[0.06, 16, 12]} />
              <meshStandardMaterial color={colourOf(key, COLORS.NODE)} emissive={colourOf(key, COLORS.NODE)} emissiveIntensity={glow(key)} depthTest={false} transparent />
            </mesh>
            {interior ? (
              <mesh position={[toScene(node.position.x), toScene(node.position.y) + 0.11, 0]} renderOrder={32}>
                <planeGeometry args={[0.06, 0.015]} />
                <meshBasicMaterial color="#ef4444" depthTest={false} transparent />
              </mesh>
            ) : null}
            {(['left', 'right'] as const).map((side) => {
              const handle = side === 'left' ? node.left_handle : node.right_handle;
              if (!handle) return null;
              const hk = `h${index}${side}`;
              probeAt(hk, handle);
              const angle = Math.atan2(handle.y - node.position.y, handle.x - node.position.x) - Math.PI / 2;
              return (
                <group key={side}>
                  <Line points={[scene(node.position), scene(handle)]} color={COLORS.CONN_SPHERE} lineWidth={1.5} transparent opacity={0.6} depthTest={false} renderOrder={31} />
                  <mesh position={scene(handle)} rotation={[0, 0, angle]} renderOrder={32}>
                    <coneGeometry args={[0.05, 0.15, 12]} />
                    <meshStandardMaterial color={colourOf(hk, COLORS.NODE_HANDLE)} emissive={colourOf(hk, COLORS.NODE_HANDLE)} emissiveIntensity={glow(hk)} depthTest={false} transparent />
                  </mesh>
                </group>
              );
            })}
          </group>
        );
      })}
      {nodes.slice(1).map((_node, index) => {
        const key = `p${index}`;
        const at = segmentMiddle(nodes, index);
        probeAt(key, at);
        const hot = key === hovered;
        return (
          <mesh key={key} position={scene(at)} rotation={[Math.PI / 2, 0, 0]} renderOrder={32}>
            <cylinderGeometry args={[hot ? 0.08 : 0.06, hot ? 0.08 : 0.06, 0.02, 20]} />
            <meshStandardMaterial color={hot ? '#34d399' : '#10b981'} emissive={hot ? '#34d399' : '#10b981'} emissiveIntensity={hot ? 1 : 0.4} depthTest={false} transparent />
          </mesh>
        );
      })}
      {radiusSet && arc ? <RadiusGuide arc={arc} /> : null}
      {tightest ? (
        <Html position={scene(tightest.at)} center zIndexRange={[20, 0]} style={{ pointerEvents: 'none' }}>
          <RadiusLabel
            radius={tightest.radius}
            unit={unit}
            language={language}
            tight={track?.real_length == null && tightest.radius < minRadiusMm(metadata?.min_flex_radius, def?.scale ?? metadata?.scale)}
            required={minRadiusMm(metadata?.min_flex_radius, def?.scale ?? metadata?.scale)}
            scale={(def?.scale ?? metadata?.scale ?? 'HO') as Scale}
            shaping={radiusSet && arc ? { arc, extentUnit } : null}
            t={t}
          />
        </Html>
      ) : null}
    </group>
  );
}

function segmentMiddle(nodes: readonly FlexNode[], i: number): { x: number; y: number } {
  const a = nodes[i];
  const b = nodes[i + 1];
  const p0 = a.position;
  const p1 = a.right_handle ?? a.position;
  const p2 = b.left_handle ?? b.position;
  const p3 = b.position;
  return { x: (p0.x + 3 * p1.x + 3 * p2.x + p3.x) / 8, y: (p0.y + 3 * p1.y + 3 * p2.y + p3.y) / 8 };
}

function RadiusGuide({ arc }: { arc: Arc }) {
  const centre = arcCentre(arc);
  const joint = arcJoint(arc);
  const points = useMemo(() => {
    const out: [number, number, number][] = [];
    for (let i = 0; i <= 128; i += 1) {
      const a = (i / 128) * 2 * Math.PI;
      out.push([toScene(centre.x + arc.radius * Math.cos(a)), toScene(centre.y + arc.radius * Math.sin(a)), 0]);
    }
    return out;
  }, [centre.x, centre.y, arc.radius]);
  return (
    <group>
      <Line points={points} color="#fbbf24" lineWidth={1.5} dashed dashSize={0.08} gapSize={0.06} transparent opacity={0.8} depthTest={false} renderOrder={33} />
      <mesh position={[toScene(joint.x), toScene(joint.y), 0]} renderOrder={33}>
        <ringGeometry args={[0.035, 0.06, 32]} />
        <meshBasicMaterial color="#fbbf24" transparent opacity={0.8} depthTest={false} />
      </mesh>
    </group>
  );
}

interface LabelProps {
  radius: number;
  unit: 'mm' | 'in';
  language: string;
  tight: boolean;
  required: number;
  scale: Scale;
  shaping: { arc: Arc; extentUnit: 'deg' | 'length' } | null;
  t: (key: string, params?: Record<string, unknown>) => string;
}

const inUnit = (mm: number, unit: 'mm' | 'in') => (unit === 'in' ? mm / MM_PER_INCH : mm);

function RadiusLabel({ radius, unit, language, tight, required, scale, shaping, t }: LabelProps) {
  const decimals = unit === 'in' ? 1 : 0;
  const shown = `R${formatNumber(inUnit(radius, unit), decimals, language)} ${unit}`;
  let extent: string | null = null;
  let straight: string | null = null;
  if (shaping) {
    const { arc, extentUnit } = shaping;
    extent =
      extentUnit === 'deg'
        ? `${formatNumber((arc.sweep * 180) / Math.PI, 1, language)}°`
        : `${formatNumber(inUnit(arc.radius * arc.sweep, unit), decimals, language)} ${unit}`;
    if (arc.tail >= 1) straight = t('track.flex_radius.straight_after', { length: formatNumber(inUnit(arc.tail, unit), decimals, language), unit });
  }
  return (
    <div
      className="fvu-flex-radius-label"
      data-testid="flex-radius-label"
      data-tight={tight || undefined}
      style={tight ? { color: TIGHT, borderColor: TIGHT } : undefined}
      title={tight ? t('track.radius_too_tight', { required: formatNumber(inUnit(required, unit), decimals, language), unit, scale }) : undefined}
    >
      {shown}
      {extent !== null ? (
        <>
          {' · '}
          <span data-testid="flex-radius-extent">{extent}</span>
        </>
      ) : null}
      {straight !== null ? (
        <>
          {' '}
          <span data-testid="flex-radius-straight">{straight}</span>
        </>
      ) : null}
    </div>
  );
}

