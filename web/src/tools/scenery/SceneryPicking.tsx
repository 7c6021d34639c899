// The scenery objects in the view's landscape picker, and their outlines in
// the selection colour over everything: 2.5 px for the selected ones, 1.5 px
// at 0.6 for the hovered one.

import { Line } from '@react-three/drei';
import { useFrame, useThree } from '@react-three/fiber';
import { useEffect, useMemo, useRef, useState } from 'react';
import type { SceneryObject } from '../../bridge/types';
import { visibleScenery } from '../../actions/selection';
import { isTerrainTool } from '../../lib/terrain';
import { creationModeOf, useEditStore, type EditState } from '../../stores/editStore';
import { useProjectStore } from '../../stores/projectStore';
import { useViewStore } from '../../stores/viewStore';
import { landscapePicker, type LandscapeItem } from '../../scene/picking/landscape';
import { toScene, trackSelectionColor } from '../../scene/units';
import { terrainModel } from '../terrain/terrainModel';
import { poseOf } from '../../lib/scenery/follow';
import { isSceneryVisible } from '../../lib/scenery/visibility';
import { reliefBox, terrainSampler, useHideGroundObjects } from '../../scene/scenery/SceneryLayer';
import { levelsOf } from '../../scene/visibleTracks';
import { useLevelView } from '../../stores/levelView';
import { OutlineCache, pickOutlines, type PickOutline } from './outlines';
import { groundAt, viewFrameDrawn, sceneryView } from './viewLink';

export const SCENERY_GROUP = 'scenery';

/** Scenery is picked in Edit mode with scenery shown, no scenery or terrain tool and no creation flow. */
export function sceneryPickingOn(state: Pick<EditState, 'appMode' | 'isSceneryShown' | 'sceneryTool' | 'flow'>): boolean {
  return state.appMode === 'Edit' && state.isSceneryShown && state.sceneryTool === null && creationModeOf(state.flow) === null;
}

const terrainToolOn = (state: EditState) => isTerrainTool(state.sceneryTool);

/** The mirror's scenery objects, by id. */
export function useSceneryObjects(): Record<string, SceneryObject> {
  return useProjectStore((state) => state.scenery.objects.entities) as Record<string, SceneryObject>;
}

/** Every visible object's pick outlines, in world mm at the heights drawn, redone when the objects, the levels or the relief change (for a relief change, only those standing on it where it changed). */
export function useSceneryOutlines(): Map<number, PickOutline[]> {
  const objects = useSceneryObjects();
  const cache = useMemo(() => new OutlineCache(), []);
  const [terrain, setTerrain] = useState(0);
  // The relief's change count the outlines were last worked out on.
  const outlinedOn = useRef(terrainModel.changes);
  useEffect(() => {
    const stop = terrainModel.listen((rect) => {
      // A change under none of the outlines kept leaves them (and the picker) as they are.
      if (cache.reliefChanged(rect ? reliefBox(rect) : null)) setTerrain((v) => v + 1);
    });
    // A relief that came in before this listened: the outlines worked out without it are redone.
    if (terrainModel.changes !== outlinedOn.current && cache.reliefChanged(null)) setTerrain((v) => v + 1);
    return stop;
  }, [cache]);
  const shown = useEditStore((state) => state.isSceneryShown);
  const levelCollection = useProjectStore((state) => state.infra.levels);
  const hidden = useLevelView((state) => state.hiddenLevelIds);
  const hideGroundObjects = useHideGroundObjects();
  return useMemo(() => {
    const view = { shown, levels: levelsOf(levelCollection), hidden, hideGroundObjects };
    outlinedOn.current = terrainModel.changes;
    const sampler = terrainSampler();
    const visible = Object.values(objects).filter((object) => isSceneryVisible(object, view));
    return cache.outlines(visible, (object) => pickOutlines(object, groundAt, poseOf(object, sampler)));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [objects, terrain, shown, levelCollection, hidden, hideGroundObjects]);
}

/** Keeps the view's camera for the tools outside the canvas, and tells them of each frame. */
export function SceneryViewLink(): null {
  const camera = useThree((state) => state.camera);
  const gl = useThree((state) => state.gl);
  useEffect(() => {
    sceneryView.camera = camera;
    sceneryView.canvas = gl.domElement;
    return () => {
      if (sceneryView.camera === camera) sceneryView.camera = null;
    };
  }, [camera, gl]);
  useFrame(() => viewFrameDrawn());
  return null;
}

export function SceneryPicking() {
  const outlines = useSceneryOutlines();
  const shown = useEditStore((state) => state.isSceneryShown);
  const picking = useEditStore((state) => sceneryPickingOn(state) && !terrainToolOn(state));
  const items = useMemo<LandscapeItem[]>(() => (shown && picking ? [...outlines].map(([id, list]) => ({ id, outlines: list })) : []), [outlines, shown, picking]);
  useEffect(() => {
    landscapePicker.setGroup(SCENERY_GROUP, items);
  }, [items]);
  useEffect(() => () => landscapePicker.setGroup(SCENERY_GROUP, []), []);
  // Select all takes what the view shows.
  useEffect(() => {
    const ids = () => [...outlines.keys()];
    visibleScenery.ids = ids;
    return () => {
      if (visibleScenery.ids === ids) visibleScenery.ids = null;
    };
  }, [outlines]);

  const selected = useEditStore((state) => state.selectedSceneryIds);
  const hovered = useEditStore((state) => (state.hoveredSelection?.type === 'scenery' ? (state.hoveredSelection.id as number) : null));
  const dark = useViewStore((state) => state.dark);
  const invalidate = useThree((state) => state.invalidate);
  useEffect(() => invalidate(), [selected, hovered, invalidate]);
  if (!shown) return null;
  const colour = trackSelectionColor(dark);
  return (
    <>
      {selected.map((id) => (
        <ObjectOutline key={`s${id}`} outlines={outlines.get(id)} colour={colour} width={2.5} opacity={1} />
      ))}
      {hovered !== null && !selected.includes(hovered) ? <ObjectOutline outlines={outlines.get(hovered)} colour={colour} width={1.5} opacity={0.6} /> : null}
    </>
  );
}

export function loopPoints(outline: PickOutline): [number, number, number][] {
  const n = outline.points.length / 3;
  const out: [number, number, number][] = [];
  for (let i = 0; i < n + (outline.area ? 1 : 0); i += 1) {
    const j = (i % n) * 3;
    out.push([toScene(outline.points[j]), toScene(outline.points[j + 1]), toScene(outline.points[j + 2])]);
  }
  return out;
}

export function ObjectOutline({ outlines, colour, width, opacity }: { outlines: PickOutline[] | undefined; colour: string; width: number; opacity: number }) {
  if (!outlines) return null;
  return (
    <>
      {outlines
        .filter((o) => o.points.length >= 6)
        .map((o, i) => (
          <Line key={i} points={loopPoints(o)} color={colour} lineWidth={width} transparent opacity={opacity} depthTest={false} depthWrite={false} renderOrder={30} />
        ))}
    </>
  );
}
