// Picking the ends of a block or a sensor in the view. A block's ends are
// track ports: the way between them is searched, at most once per frame, as
// the pointer moves onto another track, and drawn as a reserved strip. A
// sensor's ends are places on a path: the stretch between them is asked of the
// back end once per frame and drawn as a sensor strip. Both hand the picked
// limits to their panel through the edit flow.

import { useThree } from '@react-three/fiber';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { BufferGeometry, Mesh, MeshStandardMaterial, Vector3, type Camera } from 'three';
import { startFlow, updateFlow } from '../../actions/edit';
import { invoke } from '../../bridge';
import type { NetworkPosition, PortReference, Scale, TrackInstance } from '../../bridge/types';
import { endAllowed, otherPort, shortestAcceptable, type PickedTrack, type Way } from '../../lib/blocks';
import { drawnTrack, worldPoint } from '../../scene/drawnTracks';
import { blockStripGlow, sensorStripGlow } from '../../scene/geometry/styles';
import { portWorld } from '../../scene/joints';
import { toGeometry } from '../../scene/NetworkMeshes';
import { CLICK_TRAVEL_PX, PICK_RADIUS_PX, pointerTravel } from '../../scene/picking/rules';
import { viewPickers } from '../../scene/picking/ViewPointer';
import { blockStrip, sensorStrip, type SensorSegment, isSensorSegment } from '../../scene/strips';
import { fromScene, HEIGHTS } from '../../scene/units';
import { catalogueView, useCatalogueShapes } from '../../stores/catalogue';
import { useEditStore } from '../../stores/editStore';
import { projectStore, useProjectStore, type MirrorState } from '../../stores/projectStore';

/** How long each step took (ms), newest last: read by the page benchmark and the tests. */
export const creationProbe = {
  hoverMs: [] as number[],
  roundTripMs: [] as number[],
  drawMs: [] as number[],
  /** The tracks of the block preview and the stretches of the sensor preview, as drawn. */
  blockPreview: [] as number[],
  sensorPreview: [] as SensorSegment[],
  searches: 0,
};
const KEPT = 500;
function keep(list: number[], value: number): void {
  list.push(value);
  if (list.length > KEPT) list.splice(0, list.length - KEPT);
}

/** A marker this close to the pointer on screen is picked as a block end. */
const MARKER_RADIUS_PX = 8;

function isTurnout(state: MirrorState, trackId: number): boolean {
  const track = state.infra.tracks.entities[String(trackId)] as { definition?: number } | undefined;
  return state.infra.definitions?.[String(track?.definition)]?.track_type === 'Turnout';
}

function picked(state: MirrorState, trackId: number): PickedTrack {
  const block = state.infra.trackToBlock[String(trackId)];
  return { id: trackId, turnout: isTurnout(state, trackId), block: typeof block === 'number' ? block : null };
}

function trackPorts(state: MirrorState, trackId: number): number[] {
  const track = state.infra.tracks.entities[String(trackId)] as { definition?: number } | undefined;
  return state.infra.definitions?.[String(track?.definition)]?.ports ?? [];
}

function pieceLength(state: MirrorState, trackId: number, pathId: number): number {
  const track = state.infra.tracks.entities[String(trackId)] as TrackInstance | undefined;
  const drawn = track ? drawnTrack(track, catalogueView(state)) : null;
  const path = drawn?.paths.find((p) => p.id === pathId);
  if (!drawn || !path) return 0;
  return drawn.shape.flexLength !== null && drawn.shape.flexNodes && pathId === drawn.shape.activePathId ? drawn.shape.flexLength : path.length;
}

function screenOf(camera: Camera, rect: DOMRect, world: { x: number; y: number; z: number }, v: Vector3): { x: number; y: number } | null {
  v.set(world.x, world.y, world.z).project(camera);
  if (v.z > 1 || v.z < -1) return null;
  return { x: ((v.x + 1) / 2) * rect.width, y: ((1 - v.y) / 2) * rect.height };
}

/** A mesh drawing a preview strip over the track, in one look. */
function usePreviewMesh(look: { color: string; intensity: number }, renderOrder: number) {
  const scene = useThree((state) => state.scene);
  const mesh = useMemo(() => {
    const material = new MeshStandardMaterial({ color: look.color, emissive: look.color, emissiveIntensity: look.intensity, roughness: 0.8, transparent: true, opacity: 0.9 });
    const m = new Mesh(new BufferGeometry(), material);
    m.renderOrder = renderOrder;
    m.visible = false;
    return m;
  }, [look.color, look.intensity, renderOrder]);
  useEffect(() => {
    scene.add(mesh);
    return () => {
      scene.remove(mesh);
      mesh.geometry.dispose();
      (mesh.material as MeshStandardMaterial).dispose();
    };
  }, [scene, mesh]);
  return mesh;
}

function showGeometry(mesh: Mesh, geometry: BufferGeometry | null): void {
  mesh.geometry.dispose();
  mesh.geometry = geometry ?? new BufferGeometry();
  mesh.visible = geometry !== null;
}

/** Where the pointer is on the canvas (CSS pixels from its corner), and the canvas's box. */
function canvasPoint(canvas: HTMLCanvasElement, event: PointerEvent): { x: number; y: number; rect: DOMRect } {
  const rect = canvas.getBoundingClientRect();
  return { x: event.clientX - rect.left, y: event.clientY - rect.top, rect };
}

/**
 * The pointer of a creation tool on the canvas: every move is a hover, and a
 * left press released within the click travel is a click, handled after the
 * view's own pointer rules have seen the release under the tool's flow.
 * Returns what stops listening.
 */
/**
 * Pointer moves go to `hover`, clicks (a press and release that barely moved)
 * to `click` a task later. The browser runs input ahead of timers, so moves
 * can come between the release and its click: the last of them is given to
 * `hover` again once the click has run, else what the click changed (a first
 * end picked) would not be seen until the pointer moves once more.
 */
export function listenForPicks(canvas: HTMLCanvasElement, hover: (event: PointerEvent) => void, click: (event: PointerEvent) => void): () => void {
  let press: { x: number; y: number } | null = null;
  let clicking = 0;
  let movedMeanwhile: PointerEvent | null = null;
  let stopped = false;
  const onMove = (event: PointerEvent) => {
    if (clicking > 0) movedMeanwhile = event;
    hover(event);
  };
  const onDown = (event: PointerEvent) => {
    if (event.button === 0) press = { x: event.clientX, y: event.clientY };
  };
  const onUp = (event: PointerEvent) => {
    const start = press;
    press = null;
    if (event.button !== 0 || !start || pointerTravel(start, { x: event.clientX, y: event.clientY }) > CLICK_TRAVEL_PX) return;
    clicking += 1;
    setTimeout(() => {
      clicking -= 1;
      if (stopped) return;
      click(event);
      const moved = movedMeanwhile;
      if (clicking === 0) movedMeanwhile = null;
      if (moved) hover(moved);
    }, 0);
  };
  canvas.addEventListener('pointermove', onMove);
  canvas.addEventListener('pointerdown', onDown);
  canvas.addEventListener('pointerup', onUp);
  return () => {
    stopped = true;
    canvas.removeEventListener('pointermove', onMove);
    canvas.removeEventListener('pointerdown', onDown);
    canvas.removeEventListener('pointerup', onUp);
  };
}

const RESERVED_LOOK = blockStripGlow({ occupied: false, reserved: true, selected: false, hovered: false });
const SENSOR_LOOK = sensorStripGlow({ active: true, selected: false, hovered: false });

/** The tracks an idle tool reads: none. */
const NO_TRACKS: Record<string, TrackInstance> = {};

// ---------------------------------------------------------------- blocks

export function BlockCreationTool() {
  const gl = useThree((state) => state.gl);
  const get = useThree((state) => state.get);
  const invalidate = useThree((state) => state.invalidate);
  const active = useEditStore((state) => state.flow?.kind === 'blockCreation' && state.flow.boundaries === null);
  // Only while the tool is in use: a push of a track renders an idle tool again no more.
  const tracks = useProjectStore((state) => (active ? state.infra.tracks.entities : NO_TRACKS)) as Record<string, TrackInstance>;
  const infra = useCatalogueShapes();
  const scale = useEditStore((state) => (state.projectMetadata?.scale ?? null) as Scale | null);
  const [preview, setPreview] = useState<number[]>([]);
  const replyAt = useRef<number | null>(null);
  const mesh = usePreviewMesh(RESERVED_LOOK, 1);

  useLayoutEffect(() => {
    showGeometry(mesh, active && preview.length > 0 ? toGeometry(blockStrip(preview, tracks, infra, scale)) : null);
    creationProbe.blockPreview = active ? preview : [];
    if (replyAt.current !== null) {
      keep(creationProbe.drawMs, performance.now() - replyAt.current);
      replyAt.current = null;
    }
    invalidate();
  }, [mesh, preview, active, tracks, infra, scale, invalidate]);

  useEffect(() => {
    if (!active) {
      setPreview([]);
      return;
    }
    const canvas = gl.domElement;
    const v = new Vector3();
    let hoveredTrack: number | null = null;
    // One search in flight; the newest wanted track runs after it, stale replies are dropped.
    let inFlight = false;
    let wanted: number | null = null;
    let serial = 0;

    const flow = () => {
      const f = useEditStore.getState().flow;
      return f?.kind === 'blockCreation' ? f : null;
    };

    const search = async (trackId: number, start: PortReference): Promise<Way | null> => {
      const state = projectStore.store.getState();
      creationProbe.searches += 1;
      const sent = performance.now();
      const ways = await Promise.all(
        trackPorts(state, trackId).map((port) =>
          invoke('find_track_path', { from: start, to: { track: trackId, port }, allowTurnouts: false }).then(
            (pairs): Way => ({ port: { track: trackId, port }, pairs }),
            () => null,
          ),
        ),
      );
      keep(creationProbe.roundTripMs, performance.now() - sent);
      const now = projectStore.store.getState();
      const blockOf = (track: number) => {
        const block = now.infra.trackToBlock[String(track)];
        return typeof block === 'number' ? block : null;
      };
      return shortestAcceptable(ways, blockOf, flow()?.redefining ?? null, (track, path) => pieceLength(now, track, path));
    };

    const previewTo = (trackId: number) => {
      const f = flow();
      if (!f?.start) return;
      if (inFlight) {
        wanted = trackId;
        return;
      }
      inFlight = true;
      const mine = ++serial;
      const start = f.start;
      void search(trackId, start).then((way) => {
        inFlight = false;
        if (mine === serial && hoveredTrack === trackId && flow()?.start === start) {
          replyAt.current = performance.now();
          setPreview(way ? [...new Set([...way.pairs.map(([track]) => track), trackId])] : [start.track]);
        }
        if (wanted !== null) {
          const next = wanted;
          wanted = null;
          if (next === hoveredTrack) previewTo(next);
        }
      });
    };

    /** The port under the pointer: a joint marker near it, else the nearest port of the track hit. */
    const portUnder = (event: PointerEvent): { track: number; port: PortReference | null } | null => {
      const { x, y, rect } = canvasPoint(canvas, event);
      viewPickers.refresh?.();
      const state = projectStore.store.getState();
      const infraNow = catalogueView(state);
      const all = state.infra.tracks.entities as Record<string, TrackInstance>;
      const { camera } = get();
      const hitTrack = viewPickers.tracks?.nearest(x, y, PICK_RADIUS_PX)?.id ?? null;
      const redefining = flow()?.redefining ?? null;
      let marker: PortReference | null = null;
      let markerDistance = MARKER_RADIUS_PX;
      for (const pair of infraNow.connections ?? []) {
        if (!Array.isArray(pair)) continue;
        // The end on the track under the pointer, else one that may be a block end.
        const end = pair.find((port) => port?.track === hitTrack) ?? pair.find((port) => port && endAllowed(picked(state, port.track), redefining));
        const world = end ? portWorld(end, all, infraNow) : null;
        const screen = world ? screenOf(camera, rect, world, v) : null;
        const d = screen ? Math.hypot(screen.x - x, screen.y - y) : Infinity;
        if (d < markerDistance) {
          marker = end!;
          markerDistance = d;
        }
      }
      if (marker) return { track: marker.track, port: marker };
      if (hitTrack === null) return null;
      const hit = { id: hitTrack };
      if (isTurnout(state, hit.id)) return { track: hit.id, port: null };
      let best: PortReference | null = null;
      let bestDistance = Infinity;
      for (const port of trackPorts(state, hit.id)) {
        const world = portWorld({ track: hit.id, port }, all, infraNow);
        const screen = world ? screenOf(camera, rect, world, v) : null;
        const d = screen ? Math.hypot(screen.x - x, screen.y - y) : Infinity;
        if (d < bestDistance) {
          best = { track: hit.id, port };
          bestDistance = d;
        }
      }
      return { track: hit.id, port: best };
    };

    let frame = 0;
    let searchFor: number | null = null;
    const searchHovered = () => {
      frame = 0;
      if (searchFor !== null && searchFor === hoveredTrack) previewTo(searchFor);
    };

    const hover = (event: PointerEvent) => {
      const started = performance.now();
      const f = flow();
      const { x, y } = canvasPoint(canvas, event);
      viewPickers.refresh?.();
      const trackId = viewPickers.tracks?.nearest(x, y, PICK_RADIUS_PX)?.id ?? null;
      if (trackId !== hoveredTrack && f) {
        hoveredTrack = trackId;
        const state = projectStore.store.getState();
        const track = trackId === null ? null : picked(state, trackId);
        searchFor = null;
        if (!f.start) setPreview(track && endAllowed(track, f.redefining) ? [track.id] : []);
        else if (!track || track.id === f.start.track || !endAllowed(track, f.redefining)) setPreview([f.start.track]);
        else {
          // Asked on the next frame: a pointer crossing several tracks in one frame asks once.
          searchFor = track.id;
          if (!frame) frame = requestAnimationFrame(searchHovered);
        }
      }
      keep(creationProbe.hoverMs, performance.now() - started);
    };

    const finish = (boundaries: { from: PortReference; to: PortReference }) => {
      const f = flow();
      if (!f) return;
      if (f.redefining !== null) startFlow({ kind: 'blockEdit', blockId: f.redefining, boundaries });
      else updateFlow('blockCreation', { boundaries });
    };

    const click = async (event: PointerEvent) => {
      const f = flow();
      const under = portUnder(event);
      if (!f || !under?.port) return;
      const state = projectStore.store.getState();
      const track = picked(state, under.track);
      if (!endAllowed(track, f.redefining)) return;
      if (!f.start) {
        updateFlow('blockCreation', { start: under.port });
        hoveredTrack = null;
        setPreview([under.track]);
        return;
      }
      if (under.track === f.start.track) {
        if (under.port.port !== f.start.port) finish({ from: f.start, to: under.port });
        return;
      }
      const way = await search(under.track, f.start);
      if (!way || flow()?.start !== f.start) return;
      const end = otherPort(trackPorts(state, under.track), way.port.port);
      if (end === null) return;
      finish({ from: f.start, to: { track: under.track, port: end } });
    };

    const stop = listenForPicks(canvas, hover, (event) => void click(event));
    return () => {
      serial += 1;
      if (frame) cancelAnimationFrame(frame);
      stop();
    };
  }, [active, gl, get]);

  return null;
}

// ---------------------------------------------------------------- sensors

export function SensorCreationTool() {
  const gl = useThree((state) => state.gl);
  const get = useThree((state) => state.get);
  const invalidate = useThree((state) => state.invalidate);
  const active = useEditStore((state) => state.flow?.kind === 'sensorCreation' && state.flow.boundaries === null);
  // Only while the tool is in use: a push of a track renders an idle tool again no more.
  const tracks = useProjectStore((state) => (active ? state.infra.tracks.entities : NO_TRACKS)) as Record<string, TrackInstance>;
  const infra = useCatalogueShapes();
  const scale = useEditStore((state) => (state.projectMetadata?.scale ?? null) as Scale | null);
  const [segments, setSegments] = useState<SensorSegment[]>([]);
  const replyAt = useRef<number | null>(null);
  const mesh = usePreviewMesh(SENSOR_LOOK, 2);

  useLayoutEffect(() => {
    showGeometry(mesh, active && segments.length > 0 ? toGeometry(sensorStrip(segments, tracks, infra, scale)) : null);
    creationProbe.sensorPreview = active ? segments : [];
    if (replyAt.current !== null) {
      keep(creationProbe.drawMs, performance.now() - replyAt.current);
      replyAt.current = null;
    }
    invalidate();
  }, [mesh, segments, active, tracks, infra, scale, invalidate]);

  useEffect(() => {
    if (!active) {
      setSegments([]);
      return;
    }
    const canvas = gl.domElement;
    const v = new Vector3();
    let frame = 0;
    let target: NetworkPosition | null = null;
    let serial = 0;

    const flow = () => {
      const f = useEditStore.getState().flow;
      return f?.kind === 'sensorCreation' ? f : null;
    };

    /** The place on the active path of the (plain) track under the pointer: the nearest of 101 points. */
    const positionUnder = (event: PointerEvent): NetworkPosition | null => {
      const { x, y, rect } = canvasPoint(canvas, event);
      viewPickers.refresh?.();
      const hit = viewPickers.tracks?.nearest(x, y, PICK_RADIUS_PX);
      if (!hit) return null;
      const state = projectStore.store.getState();
      if (isTurnout(state, hit.id)) return null;
      const track = state.infra.tracks.entities[String(hit.id)] as TrackInstance | undefined;
      const drawn = track ? drawnTrack(track, catalogueView(state)) : null;
      const entry = drawn?.drawn.get(track!.active_path_id);
      if (!track || !entry) return null;
      const { camera } = get();
      let best = Infinity;
      let fraction = 0;
      for (let i = 0; i <= 100; i += 1) {
        const world = worldPoint(track, entry.curve.pointAt(i / 100), HEIGHTS.RAIL_MAX);
        const screen = world ? screenOf(camera, rect, world, v) : null;
        const d = screen ? Math.hypot(screen.x - x, screen.y - y) : Infinity;
        if (d < best) {
          best = d;
          fraction = i / 100;
        }
      }
      return { track_id: track.id, path_id: track.active_path_id, abscissa: fraction * fromScene(entry.curve.length) };
    };

    const ask = () => {
      frame = 0;
      const start = flow()?.start;
      if (!start || !target) return;
      const mine = ++serial;
      const sent = performance.now();
      creationProbe.searches += 1;
      invoke('find_simple_path', { from: start, to: target }).then(
        (reply) => {
          keep(creationProbe.roundTripMs, performance.now() - sent);
          if (mine !== serial) return;
          replyAt.current = performance.now();
          setSegments((Array.isArray(reply) ? reply : []).filter(isSensorSegment) as SensorSegment[]);
        },
        () => {
          if (mine === serial) setSegments([]);
        },
      );
    };

    const hover = (event: PointerEvent) => {
      const started = performance.now();
      if (flow()?.start) {
        target = positionUnder(event);
        if (target && !frame) frame = requestAnimationFrame(ask);
      }
      keep(creationProbe.hoverMs, performance.now() - started);
    };

    const click = (event: PointerEvent) => {
      const f = flow();
      const position = positionUnder(event);
      if (!f || !position) return;
      if (!f.start) {
        updateFlow('sensorCreation', { start: position });
        return;
      }
      const boundaries = { from: f.start, to: position };
      if (f.redefining !== null) startFlow({ kind: 'sensorEdit', sensorId: f.redefining, boundaries });
      else updateFlow('sensorCreation', { boundaries });
    };

    const stop = listenForPicks(canvas, hover, click);
    return () => {
      serial += 1;
      if (frame) cancelAnimationFrame(frame);
      stop();
    };
  }, [active, gl, get]);

  return null;
}
