// The scenery presets at work in the view: a place tool's ghost follows the
// pointer on the ground (the relief when the working level is the ground,
// else the working level's plane) and a click places it; a drawing tool
// collects points, shows the line so far in cyan along the ground, and
// creates the object on Enter or a double click.

import { Line } from '@react-three/drei';
import { useThree } from '@react-three/fiber';
import { useEffect, useMemo } from 'react';
import type { SceneryObject } from '../../bridge/types';
import { presetKind, randomSeed } from '../../lib/scenery/presets';
import { showError } from '../../stores/errorStore';
import { useEditStore } from '../../stores/editStore';
import { useProjectStore } from '../../stores/projectStore';
import { isTyping } from '../../scene/ViewCamera';
import { toScene } from '../../scene/units';
import { SCENERY_PRESETS } from '../../ui/sidebar/scenery';
import { workingAltitude } from '../laying/inputs';
import { createScenery } from './actions';
import { addPoint, drawArgs, PLACE_CLICK_TRAVEL_PX, placeArgs, placementAt, rotateStep, type DrawTool } from './placing';
import { resetSceneryTool, useSceneryTool } from './sceneryStore';
import { groundAt, groundHit, rayAt } from './viewLink';

export const DRAW_COLOUR = '#22d3ee';
/** The line being drawn follows the ground with a sample every this many mm. */
const RESAMPLE_MM = 10;
/** The drawn line floats this far over the ground (mm). */
const LINE_LIFT_MM = 0.3;

function currentPreset(): { id: string; tool: 'place' | DrawTool } | null {
  const state = useEditStore.getState();
  if (state.appMode !== 'Edit' || state.sceneryTool === null) return null;
  return SCENERY_PRESETS.find((preset) => preset.id === state.sceneryTool) ?? null;
}

const projectScale = () => useEditStore.getState().projectMetadata?.scale ?? null;

/** The object the tool would create now, as the view previews it (no id). */
function previewObject(id: string, tool: 'place' | DrawTool): Omit<SceneryObject, 'id'> | null {
  const { pointer, points, rotation, seed } = useSceneryTool.getState();
  const kind = presetKind(id, projectScale(), seed);
  if (!kind) return null;
  const working = workingAltitude();
  if (tool === 'place') {
    if (!pointer) return null;
    const args = placeArgs(kind, pointer, rotation, working);
    return { position: args.position, rotation, altitude: args.onTerrain ? pointer.z : args.altitude, on_terrain: args.onTerrain, kind };
  }
  const all = pointer ? addPoint(points, pointer, false) : points;
  const args = drawArgs(kind, tool, all, working);
  return args ? { position: args.position, rotation: 0, altitude: 0, on_terrain: args.onTerrain, kind: args.kind } : null;
}

function showPreview(): void {
  const preset = currentPreset();
  const object = preset ? previewObject(preset.id, preset.tool) : null;
  useEditStore.setState({ sceneryPreview: object });
}

/** Finishes the drawing: created (the points cleared) or refused (kept, with the reason). */
async function finishDrawing(): Promise<void> {
  const preset = currentPreset();
  const state = useSceneryTool.getState();
  if (!preset || preset.tool === 'place' || state.busy) return;
  const kind = presetKind(preset.id, projectScale(), state.seed);
  const args = kind ? drawArgs(kind, preset.tool, state.points, workingAltitude()) : null;
  if (!args) return;
  useSceneryTool.setState({ busy: true });
  const result = await createScenery(args);
  if (result.ok) {
    useSceneryTool.setState({ points: [], refusal: null, busy: false, seed: randomSeed() });
  } else {
    useSceneryTool.setState({ refusal: result.error as string, busy: false });
  }
  showPreview();
}

async function place(): Promise<void> {
  const preset = currentPreset();
  const { pointer, rotation, seed } = useSceneryTool.getState();
  if (!preset || preset.tool !== 'place' || !pointer) return;
  const kind = presetKind(preset.id, projectScale(), seed);
  if (!kind) return;
  const result = await createScenery(placeArgs(kind, pointer, rotation, workingAltitude()));
  if (result.ok) useSceneryTool.setState({ seed: randomSeed() });
  else showError(result.error);
  showPreview();
}

export function SceneryTool() {
  const tool = useEditStore((state) => (state.appMode === 'Edit' ? state.sceneryTool : null));
  const preset = useMemo(() => SCENERY_PRESETS.find((p) => p.id === tool) ?? null, [tool]);
  const gl = useThree((state) => state.gl);
  const invalidate = useThree((state) => state.invalidate);

  useEffect(() => {
    resetSceneryTool();
    useSceneryTool.setState({ seed: randomSeed(), rotation: 0 });
    if (!preset) {
      if (useEditStore.getState().sceneryPreview !== null && useEditStore.getState().selectedSceneryIds.length === 0) useEditStore.setState({ sceneryPreview: null });
      return;
    }
    const root = (gl.domElement.closest('.fvu-layout-view') as HTMLElement | null) ?? gl.domElement;
    const surface = gl.domElement.parentElement ?? gl.domElement;
    let press: { x: number; y: number } | null = null;

    const track = (event: PointerEvent | MouseEvent) => {
      const ray = rayAt(event.clientX, event.clientY);
      const { onTerrain, altitude } = placementAt(workingAltitude());
      const hit = ray ? groundHit(ray, onTerrain, altitude) : null;
      const rect = gl.domElement.getBoundingClientRect();
      useSceneryTool.setState({ pointer: hit, screen: { x: event.clientX - rect.left, y: event.clientY - rect.top } });
      showPreview();
      invalidate();
    };
    const onMove = (event: PointerEvent) => {
      if (!surface.contains(event.target as Node)) return;
      track(event);
    };
    const onDown = (event: PointerEvent) => {
      if (event.button !== 0 || !surface.contains(event.target as Node)) return;
      press = { x: event.clientX, y: event.clientY };
    };
    const onUp = (event: PointerEvent) => {
      if (event.button !== 0 || !press) return;
      const travel = Math.hypot(event.clientX - press.x, event.clientY - press.y);
      press = null;
      if (travel > PLACE_CLICK_TRAVEL_PX) return;
      track(event);
      const { pointer, points } = useSceneryTool.getState();
      if (!pointer) return;
      if (preset.tool === 'place') {
        void place();
        return;
      }
      useSceneryTool.setState({ points: addPoint(points, pointer, event.shiftKey), refusal: null });
      showPreview();
      invalidate();
    };
    const onDouble = (event: MouseEvent) => {
      if (preset.tool === 'place' || !surface.contains(event.target as Node)) return;
      void finishDrawing();
    };
    // Ahead of the view's shortcuts: while points are held Backspace is the drawing's.
    const onKey = (event: KeyboardEvent) => {
      if (isTyping(event.target) || event.ctrlKey || event.metaKey) return;
      if (event.key === 'r' || event.key === 'R') {
        if (preset.tool !== 'place') return;
        useSceneryTool.setState((s) => ({ rotation: rotateStep(s.rotation, { alt: event.altKey, shift: event.shiftKey }) }));
        event.preventDefault();
      } else if (event.key === 'Backspace' && preset.tool !== 'place') {
        event.preventDefault();
        event.stopPropagation();
        useSceneryTool.setState((s) => ({ points: s.points.slice(0, -1), refusal: null }));
      } else if (event.key === 'Enter' && preset.tool !== 'place') {
        event.preventDefault();
        void finishDrawing();
      } else return;
      showPreview();
      invalidate();
    };
    root.addEventListener('pointerdown', onDown, true);
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    root.addEventListener('dblclick', onDouble);
    window.addEventListener('keydown', onKey, true);
    return () => {
      root.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      root.removeEventListener('dblclick', onDouble);
      window.removeEventListener('keydown', onKey, true);
      resetSceneryTool();
      useEditStore.setState({ sceneryPreview: null });
      invalidate();
    };
  }, [preset, gl, invalidate]);

  if (!preset) return null;
  return <ToolLines tool={preset.tool} />;
}

/** The line drawn so far (with the pointer's point), resampled along the ground, and a disc at each point. */
function ToolLines({ tool }: { tool: 'place' | DrawTool }) {
  const points = useSceneryTool((state) => state.points);
  const pointer = useSceneryTool((state) => state.pointer);
  // Drawn again when the relief changes under the line.
  useProjectStore((state) => state.scenery.terrain);
  const { onTerrain, altitude } = placementAt(workingAltitude());
  const heightAt = (x: number, y: number) => toScene((onTerrain ? (groundAt(x, y) ?? 0) : altitude) + LINE_LIFT_MM);
  if (tool === 'place') return null;
  const all = pointer ? [...points, { x: pointer.x, y: pointer.y }] : points;
  if (tool === 'outline' && all.length > 2) all.push(all[0]);
  const line: [number, number, number][] = [];
  for (let i = 0; i < all.length; i += 1) {
    const a = all[i];
    const b = all[i + 1];
    line.push([toScene(a.x), toScene(a.y), heightAt(a.x, a.y)]);
    if (!b) continue;
    const steps = Math.floor(Math.hypot(b.x - a.x, b.y - a.y) / RESAMPLE_MM);
    for (let s = 1; s < steps && onTerrain; s += 1) {
      const x = a.x + ((b.x - a.x) * s) / steps;
      const y = a.y + ((b.y - a.y) * s) / steps;
      line.push([toScene(x), toScene(y), heightAt(x, y)]);
    }
  }
  return (
    <>
      {line.length > 1 ? <Line points={line} color={DRAW_COLOUR} lineWidth={2} depthTest={false} renderOrder={40} /> : null}
      {points.map((p, i) => (
        <mesh key={i} position={[toScene(p.x), toScene(p.y), heightAt(p.x, p.y)]} renderOrder={41}>
          <circleGeometry args={[toScene(2.5), 16]} />
          <meshBasicMaterial color={DRAW_COLOUR} depthTest={false} transparent />
        </mesh>
      ))}
    </>
  );
}
