// The ground: a large plane under the layout with a grid of 100 mm cells and
// 500 mm sections. It sinks under a layout laid wholly below it and turns
// see-through when the layout is partly above and partly below. With a
// baseboard the plane draws the grid itself and dims what lies outside the
// baseboard's outline; under a relief the board (or the grid's span) is cut
// out of it. The sky with
// its sun stands behind everything.

import { Grid, Sky } from '@react-three/drei';
import { useLayoutEffect, useMemo, useRef } from 'react';
import { Color, MeshStandardMaterial, Vector2, type Mesh } from 'three';
import type { Point, TrackInstance } from '../bridge/types';
import type { Level } from '../lib/levels';
import type { CatalogueView } from '../stores/catalogue';
import { catalogueView, useCatalogueShapes } from '../stores/catalogue';
import { storedGridSize } from '../lib/terrain';
import { useEditStore } from '../stores/editStore';
import { projectStore, useProjectStore } from '../stores/projectStore';
import { useViewStore } from '../stores/viewStore';
import { ALTITUDE_TOLERANCE, groundPlacement, SEE_THROUGH_OPACITY, type GroundPlacement } from './geometry/overlays';
import { groundColours, OUTSIDE_DIM } from './geometry/styles';
import { portAltitudes, trackShape } from './geometry/track';
import { definitionOf } from './trackInstances';
import { PerTrack } from './trackDelta';
import { toScene } from './units';
import { SURFACE_STAGE, useVisibleTracksOf, warmStage } from './useVisibleTracks';

const PLANE_SIZE = 1000;
/** The sky's place in the drawing order: after the opaque things (0), before those drawn over them. */
const SKY_ORDER = 1;
const GRID_FADE = 50;
/** The mask shader holds this many corners; a longer outline is thinned to it. */
export const MASK_CORNERS = 64;

/**
 * GLSL shared by the ground and the relief: whether a plan point lies inside
 * the outline uCorners[0, uCount) (even-odd rule), and how strongly a grid
 * line of `size` scene units is drawn at it.
 */
export const OUTLINE_GLSL = `uniform vec2 uCorners[${MASK_CORNERS}];
uniform int uCount;
bool insideOutline(vec2 p) {
  bool inside = false;
  for (int i = 0; i < ${MASK_CORNERS}; i++) {
    if (i >= uCount) break;
    vec2 a = uCorners[i];
    vec2 b = uCorners[i == 0 ? uCount - 1 : i - 1];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}
float gridLine(vec2 p, float size, float thickness) {
  vec2 q = p / size;
  vec2 g = abs(fract(q - 0.5) - 0.5) / fwidth(q);
  return 1.0 - min(min(g.x, g.y) / thickness, 1.0);
}`;

export type MaskMode = 'dimOutside' | 'cutInside';

export interface GroundMask {
  /** Scene units, at most 64 corners. */
  corners: { x: number; y: number }[];
  mode: MaskMode;
}

function finitePoints(value: unknown): Point[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (p): p is Point => p !== null && typeof p === 'object' && Number.isFinite((p as Point).x) && Number.isFinite((p as Point).y),
  );
}

/** Every n-th corner of a longer outline, so that at most 64 remain. */
function thinned<T>(points: T[]): T[] {
  if (points.length <= MASK_CORNERS) return points;
  const step = points.length / MASK_CORNERS;
  return Array.from({ length: MASK_CORNERS }, (_, i) => points[Math.floor(i * step)]);
}

/**
 * The ground's mask: under a relief the plane is cut away inside the board's
 * outline, else inside the grid's span ((cols − 1) × (rows − 1) cells); else
 * a baseboard outline dims what lies outside it; else none. A stored grid
 * that is not one to draw (`storedGridSize`) cuts nothing.
 */
export function groundMask(baseboard: unknown, terrain: unknown, showBaseboard: boolean): GroundMask | null {
  const outline = finitePoints((baseboard as { outline?: unknown } | null | undefined)?.outline);
  const board = outline.length >= 3 ? thinned(outline).map((p) => ({ x: toScene(p.x), y: toScene(p.y) })) : null;
  const grid = storedGridSize(terrain);
  if (grid) {
    if (board) return { corners: board, mode: 'cutInside' };
    const { x, y } = grid.origin;
    const w = (grid.cols - 1) * grid.cellSize;
    const d = (grid.rows - 1) * grid.cellSize;
    const corners = [
      { x, y },
      { x: x + w, y },
      { x: x + w, y: y + d },
      { x, y: y + d },
    ];
    return { corners: corners.map((p) => ({ x: toScene(p.x), y: toScene(p.y) })), mode: 'cutInside' };
  }
  if (!showBaseboard || !board) return null;
  return { corners: board, mode: 'dimOutside' };
}

/**
 * A mask keeper: the mask it last gave while the next has the same mode and
 * corners. The ground's material is made anew for a new mask, and a new
 * material compiles its program again in the next frame; a relief pushed
 * again over the same grid leaves the mask as it was.
 */
export function keptGroundMask(): (next: GroundMask | null) => GroundMask | null {
  let last: GroundMask | null = null;
  return (next) => {
    const same =
      next !== null &&
      last !== null &&
      next.mode === last.mode &&
      next.corners.length === last.corners.length &&
      next.corners.every((p, i) => p.x === last!.corners[i].x && p.y === last!.corners[i].y);
    if (!same) last = next;
    return last;
  };
}

type Altitudes = { below: number; above: number; lowest: number };

/** How many of a track's port altitudes lie below the ground and above it, and the lowest of those below. */
function altitudesOf(track: TrackInstance, infra: Pick<CatalogueView, 'definitions'>): Altitudes {
  const counts = { below: 0, above: 0, lowest: Infinity };
  for (const altitude of portAltitudes(trackShape(track), definitionOf(track, infra)?.ports ?? [])) {
    if (!Number.isFinite(altitude)) continue;
    if (altitude < -ALTITUDE_TOLERANCE) {
      counts.below += 1;
      counts.lowest = Math.min(counts.lowest, altitude);
    } else counts.above += 1;
  }
  return counts;
}

type Totals = Altitudes & { atLowest: number };

function totalOf(counts: Iterable<Altitudes>): Totals {
  const totals = { below: 0, above: 0, lowest: Infinity, atLowest: 0 };
  for (const { below, above, lowest } of counts) {
    totals.below += below;
    totals.above += above;
    if (lowest < totals.lowest) {
      totals.lowest = lowest;
      totals.atLowest = 1;
    } else if (lowest === totals.lowest) totals.atLowest += 1;
  }
  return totals;
}

/**
 * A `groundPlacement` of the levels and the tracks' ports of its own: it
 * keeps counts per track, so that a push of one track looks again at that
 * track's ports only.
 */
export interface KeptGround {
  (tracks: Record<string, TrackInstance>, levels: readonly Level[], infra: Pick<CatalogueView, 'definitions'>): GroundPlacement;
  /** A track record's counts made ahead of the call that takes it in (nothing under other pieces). */
  ahead(track: TrackInstance, infra: Pick<CatalogueView, 'definitions'>): void;
}

export function keptGroundOfLayout(): KeptGround {
  // Keyed by the definitions alone: a motor's or a joint's push makes a new
  // catalogue view but changes no track's ports.
  const perTrack = new PerTrack<Altitudes, [CatalogueView['definitions']]>((track, [definitions]) => altitudesOf(track, { definitions }));
  // Asked again with the same tracks, levels and pieces (each render of a
  // part that reads it): the same placement, without a walk over the tracks.
  let last: { tracks: Record<string, TrackInstance>; levels: readonly Level[]; definitions: CatalogueView['definitions']; placement: GroundPlacement } | null = null;
  // The counts over every track, and how many tracks have the lowest altitude.
  let totals: Totals | null = null;
  const placementOf = (tracks: Record<string, TrackInstance>, levels: readonly Level[], infra: Pick<CatalogueView, 'definitions'>): GroundPlacement => {
    if (last && last.tracks === tracks && last.levels === levels && last.definitions === infra.definitions) return last.placement;
    const altitudes = levels.map((level) => level.altitude);
    const { keys, all, was } = perTrack.update(tracks, [infra.definitions]);
    if (all || !was || !totals) totals = totalOf(perTrack.values.values());
    else {
      // The changed tracks' counts taken out and put in; the lowest is looked
      // for again only when no track is left at it.
      for (let i = 0; i < keys.length; i += 1) {
        const before = was[i];
        const now = perTrack.values.get(keys[i]);
        if (before) {
          totals.below -= before.below;
          totals.above -= before.above;
          if (before.lowest === totals.lowest) totals.atLowest -= 1;
        }
        if (now) {
          totals.below += now.below;
          totals.above += now.above;
          if (now.lowest < totals.lowest) {
            totals.lowest = now.lowest;
            totals.atLowest = 1;
          } else if (now.lowest === totals.lowest) totals.atLowest += 1;
        }
      }
      if (totals.atLowest <= 0) totals = totalOf(perTrack.values.values());
    }
    const { below, above, lowest } = totals;
    // One altitude stands for each group: what the placement weighs is whether
    // any lies below or above, and the lowest of those below.
    if (below > 0) altitudes.push(lowest);
    if (above > 0) altitudes.push(0);
    const worked = groundPlacement(altitudes);
    // The same object while the ground stays where it was: most pushes move no ground.
    const before = last?.placement;
    const placement = before && before.z === worked.z && before.seeThrough === worked.seeThrough && before.hideGroundObjects === worked.hideGroundObjects ? before : worked;
    last = { tracks, levels, definitions: infra.definitions, placement };
    return placement;
  };
  const ahead = (track: TrackInstance, infra: Pick<CatalogueView, 'definitions'>) => void perTrack.ahead(track, [infra.definitions]);
  return Object.assign(placementOf, { ahead });
}

/** The ground's placement for the shown tracks: one for the ground and the scenery, which read it from the same tracks. */
export const groundOfLayout = keptGroundOfLayout();

// The counts of a large change's tracks are made a slice a task before the surface's stage reads them.
warmStage(SURFACE_STAGE, (track) => groundOfLayout.ahead(track, catalogueView(projectStore.store.getState())));

/** The mask the ground last drew with; read by the browser tests. */
export const groundProbe: { mode: MaskMode | null } = { mode: null };

export function Ground({ dark }: { dark: boolean }) {
  const infra = useCatalogueShapes();
  // Selected from the shown tracks: a push of a track that leaves the ground where it is renders no ground.
  const ground = useVisibleTracksOf(SURFACE_STAGE, (shown) => groundOfLayout(shown.tracks, shown.levels, infra));
  const baseboard = useProjectStore((state) => state.baseboard);
  const storedTerrain = useProjectStore((state) => state.scenery?.terrain);
  // Hidden scenery hides the relief: the ground is not cut for it.
  const sceneryShown = useEditStore((state) => state.isSceneryShown);
  const terrain = sceneryShown ? storedTerrain : null;
  const showBaseboard = useViewStore((state) => state.options.baseboard);
  const keep = useMemo(keptGroundMask, []);
  const mask = useMemo(() => keep(groundMask(baseboard, terrain, showBaseboard)), [keep, baseboard, terrain, showBaseboard]);
  const colours = groundColours(dark);
  groundProbe.mode = mask?.mode ?? null;
  return (
    <>
      <SkyDome />
      <group position={[0, 0, ground.z]}>
        {mask ? (
          <MaskedPlane mask={mask} dark={dark} seeThrough={ground.seeThrough} />
        ) : (
          <>
            <mesh receiveShadow renderOrder={ground.seeThrough ? -1 : 0}>
              <planeGeometry args={[PLANE_SIZE, PLANE_SIZE]} />
              <meshStandardMaterial
                color={colours.plane}
                transparent={ground.seeThrough}
                opacity={ground.seeThrough ? SEE_THROUGH_OPACITY : 1}
                depthWrite={!ground.seeThrough}
              />
            </mesh>
            {/* The grid lies in its own x-z plane; the layout's ground is x-y. */}
            <Grid
              position={[0, 0, 0.002]}
              rotation={[Math.PI / 2, 0, 0]}
              args={[PLANE_SIZE, PLANE_SIZE]}
              cellSize={1}
              sectionSize={5}
              cellColor={colours.cell}
              sectionColor={colours.section}
              fadeDistance={GRID_FADE}
            />
          </>
        )}
      </group>
    </>
  );
}

function SkyDome() {
  const sky = useRef<Mesh>(null);
  // The sky's shader thinks y is up; here z is.
  useLayoutEffect(() => {
    const material = sky.current?.material as { uniforms?: Record<string, { value: { set?: (...v: number[]) => void } }> } | undefined;
    material?.uniforms?.up?.value.set?.(0, 0, 1);
    // Drawn after the other opaque things: it lies at the far plane and writes
    // no depth, so wherever the ground or a track covers it, it is not shaded
    // at all (from above, that is the whole view) rather than shaded and painted over.
    if (sky.current) sky.current.renderOrder = SKY_ORDER;
  }, []);
  return <Sky ref={sky as never} sunPosition={[5, 5, 40]} distance={1500} />;
}

/** The plane drawing its own grid lines, masked by a polygon (see `groundMask`). */
function MaskedPlane({ mask, dark, seeThrough }: { mask: GroundMask; dark: boolean; seeThrough: boolean }) {
  const colours = groundColours(dark);
  const material = useMemo(() => {
    const m = new MeshStandardMaterial({
      color: colours.plane,
      transparent: seeThrough || mask.mode === 'cutInside',
      opacity: seeThrough ? SEE_THROUGH_OPACITY : 1,
      depthWrite: !seeThrough,
    });
    const corners = Array.from({ length: MASK_CORNERS }, (_, i) => new Vector2(mask.corners[i]?.x ?? 0, mask.corners[i]?.y ?? 0));
    m.onBeforeCompile = (shader) => {
      Object.assign(shader.uniforms, {
        uCorners: { value: corners },
        uCount: { value: mask.corners.length },
        uCut: { value: mask.mode === 'cutInside' ? 1 : 0 },
        uCell: { value: new Color(colours.cell) },
        uSection: { value: new Color(colours.section) },
        uOutside: { value: new Color(colours.outside) },
        uDim: { value: OUTSIDE_DIM },
        uFade: { value: GRID_FADE },
      });
      shader.vertexShader = shader.vertexShader
        .replace('#include <common>', '#include <common>\nvarying vec3 vGroundPos;')
        .replace('#include <worldpos_vertex>', '#include <worldpos_vertex>\nvGroundPos = (modelMatrix * vec4(transformed, 1.0)).xyz;');
      shader.fragmentShader = shader.fragmentShader
        .replace(
          '#include <common>',
          `#include <common>
varying vec3 vGroundPos;
uniform int uCut;
uniform vec3 uCell;
uniform vec3 uSection;
uniform vec3 uOutside;
uniform float uDim;
uniform float uFade;
${OUTLINE_GLSL}`,
        )
        .replace(
          '#include <color_fragment>',
          `#include <color_fragment>
{
  vec2 p = vGroundPos.xy;
  bool inside = insideOutline(p);
  if (uCut == 1 && inside) discard;
  float fade = 1.0 - clamp(length(p - cameraPosition.xy) / uFade, 0.0, 1.0);
  diffuseColor.rgb = mix(diffuseColor.rgb, uCell, gridLine(p, 1.0, 1.0) * fade);
  diffuseColor.rgb = mix(diffuseColor.rgb, uSection, gridLine(p, 5.0, 1.5) * fade);
  if (uCut == 0 && !inside) diffuseColor.rgb = mix(diffuseColor.rgb, uOutside, uDim);
}`,
        );
    };
    // One program per corner count and mode is plenty.
    m.customProgramCacheKey = () => `ground-mask-${mask.mode}`;
    return m;
  }, [mask, colours.plane, colours.cell, colours.section, colours.outside, seeThrough]);
  useLayoutEffect(() => () => material.dispose(), [material]);
  return (
    <mesh receiveShadow material={material} renderOrder={seeThrough ? -1 : 0}>
      <planeGeometry args={[PLANE_SIZE, PLANE_SIZE]} />
    </mesh>
  );
}
