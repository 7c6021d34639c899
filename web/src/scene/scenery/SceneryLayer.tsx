// The scenery in the layout view: every visible object of the mirror drawn
// through one `SceneryScene`, the panel's preview in place of the stored
// object it edits, and the placing ghost or drawing preview of a new object
// through a second, see-through one. Objects on the terrain follow the
// relief where it changed, at most once a frame; water ripples while any is
// drawn.

import { useFrame, useThree } from '@react-three/fiber';
import { useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import type { SceneryObject, TrackInstance } from '../../bridge/types';
import type { TerrainSampler } from '../../lib/scenery/follow';
import { isSceneryVisible, type SceneryVisibility } from '../../lib/scenery/visibility';
import type { Rect } from '../../lib/terrain';
import { useCatalogueShapes } from '../../stores/catalogue';
import { useEditStore } from '../../stores/editStore';
import { useLevelView } from '../../stores/levelView';
import { useProjectStore } from '../../stores/projectStore';
import { terrainModel } from '../../tools/terrain/terrainModel';
import { SCENERY_PRESETS } from '../../ui/sidebar/scenery';
import { groundOfLayout } from '../Ground';
import { SURFACE_STAGE, useVisibleTracksOf } from '../useVisibleTracks';
import { levelsOf } from '../visibleTracks';
import { sceneryExtent, unionBoxes } from './extent';
import { RIPPLE_MIN_FRAME_MS, rippleOffset } from './ripple';
import { SceneryScene } from './sceneryScene';

export const GHOST_OPACITY = 0.55;
export const DRAWING_OPACITY = 0.5;

/** What the layer draws, for the browser tests and the page benchmark. */
export const sceneryView: { scene: SceneryScene | null; ghost: SceneryScene | null; waterMs: number[]; reposeMs: number[]; reposes: number } = {
  scene: null,
  ghost: null,
  waterMs: [],
  reposeMs: [],
  reposes: 0,
};

function record(list: number[], ms: number): void {
  list.push(ms);
  if (list.length > 2000) list.splice(0, 1000);
}

/** A preview as the edit store holds it: a whole object (with the id of the one it stands for, or none for a new one). */
export function readPreview(value: unknown): (Omit<SceneryObject, 'id'> & { id?: number }) | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as Partial<SceneryObject>;
  if (!v.kind || typeof v.kind !== 'object' || typeof (v.kind as { type?: unknown }).type !== 'string') return null;
  if (!v.position || !Number.isFinite(v.position.x) || !Number.isFinite(v.position.y)) return null;
  return v as Omit<SceneryObject, 'id'> & { id?: number };
}

/** A new object's preview: the placing ghost at 0.55 for a "place" preset, the drawing preview at 0.5 otherwise. */
export const previewOpacity = (tool: string | null): number => (SCENERY_PRESETS.find((p) => p.id === tool)?.tool === 'place' ? GHOST_OPACITY : DRAWING_OPACITY);

/** The id the ghost is drawn under; stored ids are never negative. */
export const GHOST_ID = -1;

/**
 * What the layer draws: the visible stored objects, the preview standing in
 * for the stored object whose id it carries (judged for visibility as it
 * stands in the preview), and a preview without an id as the ghost.
 */
export function sceneryToDraw(entities: Record<string, unknown> | undefined, preview: ReturnType<typeof readPreview>, view: SceneryVisibility): { objects: SceneryObject[]; ghostObjects: SceneryObject[] } {
  const objects: SceneryObject[] = [];
  const replacing = preview && typeof preview.id === 'number' ? preview.id : null;
  for (const value of Object.values(entities ?? {})) {
    if (!isObject(value)) continue;
    let object = value;
    if (value.id === replacing) {
      // One record per preview, so that a push of another object leaves it drawn as it is.
      object = previewRecords.get(preview!) ?? ({ ...preview, id: replacing } as SceneryObject);
      previewRecords.set(preview!, object);
    }
    if (isSceneryVisible(object, view)) objects.push(object);
  }
  const ghostObjects: SceneryObject[] = [];
  if (preview && replacing === null && view.shown) {
    const ghost = previewRecords.get(preview) ?? ({ ...preview, id: GHOST_ID } as SceneryObject);
    previewRecords.set(preview, ghost);
    ghostObjects.push(ghost);
  }
  return { objects, ghostObjects };
}

const previewRecords = new WeakMap<object, SceneryObject>();

const isObject = (value: unknown): value is SceneryObject => {
  const o = value as SceneryObject | null;
  return !!o && typeof o === 'object' && typeof o.id === 'number' && !!o.kind && !!o.position;
};

const isWater = (object: SceneryObject) => object.kind.type === 'River' || object.kind.type === 'Lake';

/** The terrain as objects on it see it; null without a relief. */
export function terrainSampler(): TerrainSampler | null {
  if (!terrainModel.raw || !terrainModel.working) return null;
  return { surface: (x, y) => terrainModel.sample(x, y), dry: (x, y) => terrainModel.sampleDry(x, y) };
}

const reducedMotion = (): boolean =>
  typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;

/** A grid rectangle of the relief as a plan box (mm), one cell wider each way. */
export function reliefBox(rect: Rect): { minX: number; minY: number; maxX: number; maxY: number } | null {
  const size = terrainModel.size;
  if (!size) return null;
  const c = size.cellSize;
  return { minX: size.origin.x + (rect.col0 - 1) * c, minY: size.origin.y + (rect.row0 - 1) * c, maxX: size.origin.x + (rect.col1 + 1) * c, maxY: size.origin.y + (rect.row1 + 1) * c };
}

/** Whether the view shows only underground levels, where objects at ground level are hidden (and not picked). */
export function useHideGroundObjects(): boolean {
  const infra = useCatalogueShapes();
  // Selected as a flag: a push of a track that leaves the ground where it is renders none of the scenery.
  return useVisibleTracksOf(SURFACE_STAGE, (shown) => groundOfLayout(shown.tracks as Record<string, TrackInstance>, shown.levels, infra).hideGroundObjects);
}

export function SceneryLayer() {
  const invalidate = useThree((state) => state.invalidate);
  const shown = useEditStore((state) => state.isSceneryShown);
  const entities = useProjectStore((state) => state.scenery.objects.entities);
  const levelCollection = useProjectStore((state) => state.infra.levels);
  const hidden = useLevelView((state) => state.hiddenLevelIds);
  const preview = readPreview(useEditStore((state) => state.sceneryPreview));
  const tool = useEditStore((state) => state.sceneryTool);
  const ghostOpacity = previewOpacity(tool);

  const scene = useMemo(() => new SceneryScene(), []);
  const ghost = useMemo(() => new SceneryScene(ghostOpacity), [ghostOpacity]);
  useEffect(() => {
    sceneryView.scene = scene;
    return () => {
      scene.dispose();
      if (sceneryView.scene === scene) sceneryView.scene = null;
    };
  }, [scene]);
  useEffect(() => {
    sceneryView.ghost = ghost;
    return () => {
      ghost.dispose();
      if (sceneryView.ghost === ghost) sceneryView.ghost = null;
    };
  }, [ghost]);

  const levels = useMemo(() => levelsOf(levelCollection), [levelCollection]);
  const hideGroundObjects = useHideGroundObjects();

  const { objects, ghostObjects } = useMemo(
    () => sceneryToDraw(entities, preview, { shown, levels, hidden, hideGroundObjects }),
    [entities, shown, levels, hidden, hideGroundObjects, preview],
  );
  // The ripple's timer runs only while some water is drawn: an idle one would still wake the page
  // 30 times a second.
  const water = useMemo(() => objects.some(isWater) || ghostObjects.some(isWater), [objects, ghostObjects]);

  const pending = useRef<{ all: boolean; box: { minX: number; minY: number; maxX: number; maxY: number } | null }>({ all: false, box: null });

  // The relief's change count when the objects were last posed on it.
  const posedOn = useRef(terrainModel.changes);

  useLayoutEffect(() => {
    posedOn.current = terrainModel.changes;
    scene.setTerrainQuietly(shown ? terrainSampler() : null);
    if (scene.sync(objects)) {
      sceneryExtent.set(unionBoxes([...scene.drawn.values()].map((d) => d.box)));
      invalidate();
    }
  }, [scene, objects, shown, invalidate]);

  useLayoutEffect(() => {
    ghost.setTerrainQuietly(shown ? terrainSampler() : null);
    if (ghost.sync(ghostObjects)) invalidate();
  }, [ghost, ghostObjects, shown, invalidate]);

  // The relief's changes, gathered until the next frame.
  useEffect(() => {
    const stop = terrainModel.listen((rect) => {
        const p = pending.current;
        if (!rect) p.all = true;
        else if (!p.all) {
          const b = reliefBox(rect);
          if (!b) p.all = true;
          else
            p.box = p.box
              ? { minX: Math.min(p.box.minX, b.minX), minY: Math.min(p.box.minY, b.minY), maxX: Math.max(p.box.maxX, b.maxX), maxY: Math.max(p.box.maxY, b.maxY) }
              : b;
        }
        invalidate();
    });
    // Mounted over a relief that came in before this listened (the layer mounts after the page's first frame):
    // what was posed without it is posed again.
    if (terrainModel.changes !== posedOn.current) {
      pending.current.all = true;
      invalidate();
    }
    return stop;
  }, [invalidate]);

  useEffect(() => {
    if (!shown || !water) return;
    // The ripple asks for frames at most 30 times a second; under reduced motion it stands still.
    if (reducedMotion()) return;
    const timer = window.setInterval(() => {
      if (scene.hasWater() && !document.hidden) invalidate();
    }, RIPPLE_MIN_FRAME_MS);
    return () => window.clearInterval(timer);
  }, [scene, shown, water, invalidate]);

  useFrame(() => {
    const p = pending.current;
    if (p.all || p.box) {
      const all = p.all;
      const box = p.box;
      p.all = false;
      p.box = null;
      if (shown) {
        const started = performance.now();
        if (all) {
          scene.setTerrain(terrainSampler());
          ghost.setTerrain(terrainSampler());
        } else {
          scene.repose(box);
          ghost.repose(box);
        }
        sceneryView.reposes += 1;
        sceneryExtent.set(unionBoxes([...scene.drawn.values()].map((d) => d.box)));
        record(sceneryView.reposeMs, performance.now() - started);
      }
    }
    if (scene.hasWater() && !reducedMotion()) {
      const started = performance.now();
      const o = rippleOffset(performance.now() / 1000);
      scene.materials.water.normalMap!.offset.set(o.x, o.y);
      ghost.materials.water.normalMap!.offset.set(o.x, o.y);
      record(sceneryView.waterMs, performance.now() - started);
    }
  });

  return (
    <>
      <primitive object={scene.group} />
      <primitive object={ghost.group} />
    </>
  );
}
