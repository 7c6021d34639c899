// Picking a place in a block with the pointer: while a locomotive is being
// assigned (its block, side and exact position; a click places it) and while
// the travel form asks for its target (block and side, lit on the track; a
// click hands it over). Also keeps each block's middle, for the assignment
// ghost of a block hovered in the side bar.

import { useThree } from '@react-three/fiber';
import { useEffect, useMemo } from 'react';
import { BufferAttribute, BufferGeometry, Group, Mesh, MeshBasicMaterial, Vector3 } from 'three';
import { updateDraft, updateFlow } from '../../actions/edit';
import { assignLocomotive, blockTrackPath, pickTravelTarget } from '../../actions/locomotives';
import type { Block, NetworkPosition, PortReference, TrackInstance } from '../../bridge/types';
import { catalogueView, type CatalogueView } from '../../stores/catalogue';
import { assigningLocoIdOf, isPickingTravelTarget, locoPlacementOf, useEditStore, type AssignmentTarget, type BlockTarget } from '../../stores/editStore';
import { projectStore, useProjectStore, type MirrorState } from '../../stores/projectStore';
import { drawnTrack, worldPoint, type DrawnTrack } from '../drawnTracks';
import { ribbon } from '../geometry/ribbon';
import { routeLegs } from '../geometry/routes';
import { CLICK_TRAVEL_PX, PICK_RADIUS_PX, pointerTravel } from '../picking/rules';
import { viewPickers } from '../picking/ViewPointer';
import { COLORS, HEIGHTS, trackProfile, fromScene } from '../units';
import { assignmentSide, blockMiddle, targetStretch, travelTargetSide } from './blockPlaces';
import type { Scale } from '../../bridge/types';

// ---------------------------------------------------------------- block middles

/** Where the pointer would place the locomotive being placed (not in a block), while it is over a track. */
export const placementHover: { current: NetworkPosition | null } = { current: null };

/** Each block's middle, searched once and kept until its limits change. */
export const blockMiddles = new Map<number, { limits: string; middle: NetworkPosition | null }>();

function limitsOf(block: Block): string {
  return `${block.from.track}:${block.from.port}-${block.to.track}:${block.to.port}`;
}

function pathEnds(state: MirrorState, infra: CatalogueView) {
  return (trackId: number, pathId: number) => {
    const track = state.infra.tracks.entities[String(trackId)] as TrackInstance | undefined;
    const drawn = track ? drawnTrack(track, infra) : null;
    return drawn?.drawn.get(pathId)?.path ?? null;
  };
}

function pathLength(drawn: DrawnTrack | null, pathId: number): number {
  const entry = drawn?.drawn.get(pathId);
  if (!drawn || !entry) return 0;
  const { shape } = drawn;
  return shape.flexNodes && shape.flexLength !== null && pathId === shape.activePathId ? shape.flexLength : entry.path.length;
}

/** Looks for the middles of blocks not known yet (or whose limits moved). */
function refreshMiddles(state: MirrorState): void {
  const blocks = state.infra.blocks.entities as Record<string, Block>;
  for (const block of Object.values(blocks)) {
    if (!block?.from || !block.to) continue;
    const limits = limitsOf(block);
    if (blockMiddles.get(block.id)?.limits === limits) continue;
    blockMiddles.set(block.id, { limits, middle: null });
    void blockTrackPath(block).then((pairs) => {
      if (blockMiddles.get(block.id)?.limits !== limits || !pairs) return;
      const now = projectStore.store.getState();
      const infra = catalogueView(now);
      const connections = now.infra.connections as [PortReference, PortReference][];
      const across = (port: PortReference) => {
        for (const pair of connections) {
          if (!Array.isArray(pair)) continue;
          if (pair[0]?.track === port.track && pair[0].port === port.port) return pair[1];
          if (pair[1]?.track === port.track && pair[1].port === port.port) return pair[0];
        }
        return null;
      };
      const legs = routeLegs(block.from, pairs, pathEnds(now, infra), across).map((leg) => {
        const track = now.infra.tracks.entities[String(leg.track)] as TrackInstance | undefined;
        return { ...leg, length: pathLength(track ? drawnTrack(track, infra) : null, leg.path) };
      });
      blockMiddles.set(block.id, { limits, middle: blockMiddle(legs) });
    });
  }
}

// ---------------------------------------------------------------- the picker

interface Under {
  trackId: number;
  /** The block of the track; null off every block. */
  block: Block | null;
  /** Fraction of the active path's drawn curve, from its from-port. */
  fraction: number;
  position: NetworkPosition;
  path: { from_port: number; to_port: number };
}

const sameTarget = (a: BlockTarget | null | undefined, b: BlockTarget | null) =>
  (a ?? null) === null ? b === null : b !== null && a!.block_id === b.block_id && a!.side === b.side;

export function BlockPicker(): null {
  const gl = useThree((state) => state.gl);
  const get = useThree((state) => state.get);
  const invalidate = useThree((state) => state.invalidate);
  const assigning = useEditStore((state) => assigningLocoIdOf(state.flow) !== null);
  const picking = useEditStore((state) => isPickingTravelTarget(state.flow));
  const placing = useEditStore((state) => locoPlacementOf(state.flow) !== null);
  const blocks = useProjectStore((state) => state.infra.blocks.entities);
  const scene = useThree((state) => state.scene);

  useEffect(() => {
    if (assigning) refreshMiddles(projectStore.store.getState());
  }, [assigning, blocks]);

  // The lit part of the track while a travel target is picked.
  const strip = useMemo(() => {
    const group = new Group();
    const mesh = new Mesh(new BufferGeometry(), new MeshBasicMaterial({ color: COLORS.HIGHLIGHT, transparent: true, opacity: 0.4, depthWrite: false }));
    mesh.renderOrder = 2;
    group.add(mesh);
    group.visible = false;
    return { group, mesh };
  }, []);
  useEffect(() => {
    scene.add(strip.group);
    return () => {
      scene.remove(strip.group);
    };
  }, [scene, strip]);

  useEffect(() => {
    if (!assigning && !picking && !placing) return;
    const canvas = gl.domElement;
    const projected = new Vector3();
    let press: { x: number; y: number } | null = null;

    const under = (event: { clientX: number; clientY: number }): Under | null => {
      const rect = canvas.getBoundingClientRect();
      const x = event.clientX - rect.left;
      const y = event.clientY - rect.top;
      viewPickers.refresh?.();
      const hit = viewPickers.tracks?.nearest(x, y, PICK_RADIUS_PX);
      if (!hit) return null;
      const state = projectStore.store.getState();
      const blockId = state.infra.trackToBlock[String(hit.id)];
      const block = blockId === undefined ? undefined : (state.infra.blocks.entities[String(blockId)] as Block | undefined);
      const track = state.infra.tracks.entities[String(hit.id)] as TrackInstance | undefined;
      if (!track) return null;
      const drawn = drawnTrack(track, catalogueView(state));
      const entry = drawn?.drawn.get(track.active_path_id);
      if (!entry) return null;
      // The nearest of 101 points along the active path.
      const { camera } = get();
      let best = Infinity;
      let fraction = 0;
      for (let i = 0; i <= 100; i += 1) {
        const world = worldPoint(track, entry.curve.pointAt(i / 100), HEIGHTS.RAIL_MAX);
        if (!world) continue;
        projected.set(world.x, world.y, world.z).project(camera);
        const d = Math.hypot(((projected.x + 1) / 2) * rect.width - x, ((1 - projected.y) / 2) * rect.height - y);
        if (d < best) {
          best = d;
          fraction = i / 100;
        }
      }
      return {
        trackId: track.id,
        block: block ?? null,
        fraction,
        position: { track_id: track.id, path_id: track.active_path_id, abscissa: fraction * fromScene(entry.curve.length) },
        path: entry.path,
      };
    };

    const showStrip = (place: Under | null, target: BlockTarget | null) => {
      strip.group.visible = false;
      if (!place?.block || !target) return;
      const state = projectStore.store.getState();
      const track = state.infra.tracks.entities[String(place.trackId)] as TrackInstance;
      const drawn = drawnTrack(track, catalogueView(state));
      const entry = drawn?.drawn.get(track.active_path_id);
      if (!drawn || !entry) return;
      const [from, to] = targetStretch(place.block, place.trackId, target.side, place.path);
      const gauge = trackProfile(drawn.definition.scale as Scale | null, useEditStore.getState().projectMetadata?.scale as Scale | undefined).gauge;
      const buffers = ribbon(entry.curve, from, to, 40, gauge * 2.2, HEIGHTS.TIE_MAX, 0);
      if (!buffers) return;
      const geometry = new BufferGeometry();
      geometry.setAttribute('position', new BufferAttribute(buffers.positions, 3));
      geometry.setIndex(new BufferAttribute(buffers.indices, 1));
      strip.mesh.geometry.dispose();
      strip.mesh.geometry = geometry;
      strip.group.position.set(track.position.x * 0.01, track.position.y * 0.01, 0);
      strip.group.rotation.set(0, 0, (track.rotation * Math.PI) / 180);
      strip.group.visible = true;
    };

    const hover = (event: PointerEvent) => {
      const flow = useEditStore.getState().flow;
      const pointed = under(event);
      const place = pointed?.block ? (pointed as Under & { block: Block }) : null;
      if (locoPlacementOf(flow)) {
        placementHover.current = pointed?.position ?? null;
      } else if (flow?.kind === 'locoAssignment') {
        const hovered: AssignmentTarget | null = place
          ? { block_id: place.block.id, side: assignmentSide(place.block, place.trackId, place.fraction, place.path), position: place.position }
          : null;
        const before = flow.hovered;
        if (!(sameTarget(before, hovered) && before?.position.abscissa === hovered?.position.abscissa && before?.position.track_id === hovered?.position.track_id)) {
          updateFlow('locoAssignment', { hovered });
        }
      } else if (flow?.kind === 'travelRequestCreation' && flow.picking) {
        const hovered: BlockTarget | null = place ? { block_id: place.block.id, side: travelTargetSide(place.block, place.trackId, place.fraction, place.path) } : null;
        if (!sameTarget(flow.picking.hovered, hovered)) updateFlow('travelRequestCreation', { picking: { hovered } });
        showStrip(place, hovered);
      }
      invalidate();
    };

    const onDown = (event: PointerEvent) => {
      if (event.button === 0) press = { x: event.clientX, y: event.clientY };
    };
    const onUp = (event: PointerEvent) => {
      const start = press;
      press = null;
      if (event.button !== 0 || !start || pointerTravel(start, { x: event.clientX, y: event.clientY }) > CLICK_TRAVEL_PX) return;
      const flow = useEditStore.getState().flow;
      const pointed = under(event);
      if (pointed && locoPlacementOf(flow)) {
        // The pending position, for the locomotive panel.
        updateDraft({ locoPosition: pointed.position });
        invalidate();
        return;
      }
      const place = pointed?.block ? (pointed as Under & { block: Block }) : null;
      // A click off every block is ignored.
      if (!place) return;
      if (flow?.kind === 'locoAssignment') {
        void assignLocomotive(flow.locoId, place.position, flow.forward);
      } else if (flow?.kind === 'travelRequestCreation' && flow.picking) {
        strip.group.visible = false;
        pickTravelTarget({ block_id: place.block.id, side: travelTargetSide(place.block, place.trackId, place.fraction, place.path) });
      }
      invalidate();
    };

    canvas.addEventListener('pointermove', hover);
    canvas.addEventListener('pointerdown', onDown);
    canvas.addEventListener('pointerup', onUp);
    return () => {
      canvas.removeEventListener('pointermove', hover);
      canvas.removeEventListener('pointerdown', onDown);
      canvas.removeEventListener('pointerup', onUp);
      strip.group.visible = false;
      placementHover.current = null;
      invalidate();
    };
  }, [assigning, picking, placing, gl, get, invalidate, strip]);

  return null;
}
