// The relief in the layout view: its mesh clipped to the board's outline
// with grid lines, the skirt, the sculpted-relief overlay, and the brush:
// the ring under the pointer, strokes painted frame by frame while the left
// button is held (the camera keeps it unless Space is held), "+" and "−" for
// the brush size, and the patch sent on release.

import { addAfterEffect, addEffect, useFrame, useThree } from '@react-three/fiber';
import { useEffect, useMemo, useRef, useState } from 'react';
import { BufferAttribute, BufferGeometry, Color, DoubleSide, LineBasicMaterial, LineLoop, MeshStandardMaterial, Raycaster, Vector2, type Mesh, type OrthographicCamera, type PerspectiveCamera } from 'three';
import type { Point, TrackInstance } from '../../bridge/types';
import { readBaseboard } from '../../lib/baseboard';
import { applyBrush, isTerrainTool, steppedRadius, strokePatch, unionRect, type BrushFrame, type Rect } from '../../lib/terrain';
import { catalogueShapes } from '../../stores/catalogue';
import { useEditStore } from '../../stores/editStore';
import { projectStore, useProjectStore } from '../../stores/projectStore';
import { useViewStore } from '../../stores/viewStore';
import { MASK_CORNERS, OUTLINE_GLSL } from '../../scene/Ground';
import { keptPickLayout } from '../../scene/picking/usePickPolylines';
import { fromScene, HEIGHTS, toScene } from '../../scene/units';
import { isTyping } from '../../scene/ViewCamera';
import { readPrograms } from '../../scene/warmPrograms';
import { boardSurface } from '../baseboard/BoardTool';
import { sendPatch } from './actions';
import { buildOverlay, buildSkirt, buildTerrainBuffers, cutQuads, drawRows, fillNodes, fillOverlay, fitBounds, markNodes, markQuads, markRows, meshLevel, meshStep, sameGrid, skirtReads, visibleRows, type TerrainBuffers } from './terrainMesh';
import { terrainModel } from './terrainModel';
import { setBrush, useTerrainStore } from './terrainStore';

/**
 * How long the last strokes' steps took (ms), newest last; read by the page
 * benchmark. frameMs is the brush's own step in a frame; strokeFrameMs the
 * script of the whole frame while a stroke is held (every frame callback and
 * the render with its uploads), strokeRenderMs the render's share of it.
 */
export const terrainTimings = { frameMs: [] as number[], strokeFrameMs: [] as number[], strokeRenderMs: [] as number[], patchMs: [] as number[], rayMs: [] as number[], meshMs: [] as number[], decodeMs: [] as number[] };
function record(list: number[], ms: number): void {
  list.push(ms);
  if (list.length > 2000) list.splice(0, list.length - 2000);
}

/** Whether the relief's mesh is in the scene and whether a large redraw of it is under way; read by the browser tests. */
export const terrainProbe: { drawn: boolean; redraw: { busy: boolean } | null } = { drawn: false, redraw: null };

const grow = (rect: Rect): Rect => ({ col0: rect.col0 - 1, row0: rect.row0 - 1, col1: rect.col1 + 1, row1: rect.row1 + 1 });

/** Nodes redrawn in one frame when a large rectangle changed (a whole grid takes a dozen frames or so). */
const NODES_PER_FRAME = 30000;

/**
 * Bytes of a large redraw's rows sent to the GPU in a frame at first, and
 * what a node weighs there: its position, normal and colour, and about 32
 * bytes of the triangles over it at every step the mesh is drawn with.
 */
const UPLOAD_BYTES_PER_FRAME = 1 << 19;
const BYTES_PER_NODE = 12 + 6 + 3 + 32;
/** Frames at least this close together let the next band grow; this far apart shrink it (ms). */
const QUICK_FRAME_MS = 40;
const SLOW_FRAME_MS = 100;
/**
 * How far a band grows past the first: frames can come quickly for a while
 * before the renderer shows it has fallen behind, and a band grown without
 * bound stalled the page again.
 */
const UPLOAD_GROWTH = 2;

const nextFrame = (callback: () => void): number =>
  typeof requestAnimationFrame === 'function' ? requestAnimationFrame(callback) : (setTimeout(callback, 16) as unknown as number);
const cancelFrame = (id: number) => (typeof cancelAnimationFrame === 'function' ? cancelAnimationFrame(id) : clearTimeout(id));

/**
 * Redraws rectangles of nodes: a small one at once (a brush's), a large one
 * (the earthworks of a whole rebuild) a band of rows per task, in tasks of
 * their own between the frames, so that neither a frame nor any other task
 * waits for the whole grid. `draw` fills a rectangle; `upload` hears of what
 * to send to the GPU: a small rectangle at once, a large one's rows as they
 * are filled, a band a frame (`done` with the last). Updating buffers
 * the GPU still draws from waits for it once the renderer falls behind: a
 * whole grid at once held a software renderer's page for seconds. A band
 * holds `uploadBudget` nodes at first, twice as many after a frame that
 * came quickly (the renderer keeps up; at most twice the first) and half as
 * many, not under the first, after a slow one.
 */
export class BandedRedraw {
  private pending: Rect | null = null;
  /** What the bands under way have filled and not yet handed to `upload`. */
  private unsent: Rect | null = null;
  private frame = 0;
  private filling: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly draw: (rect: Rect) => void,
    private readonly upload: (rect: Rect, done: boolean) => void,
    private readonly size: () => { cols: number; rows: number } | null,
    private readonly budget = NODES_PER_FRAME,
    private readonly uploadBudget = Infinity,
    private readonly now: () => number = () => performance.now(),
  ) {
    this.rate = uploadBudget;
  }

  /** Nodes uploaded in the next band, and when the last step ran. */
  private rate: number;
  private lastStep = -Infinity;

  add(rect: Rect): void {
    const size = this.size();
    if (!size) return;
    const r = { col0: Math.max(0, rect.col0), row0: Math.max(0, rect.row0), col1: Math.min(size.cols - 1, rect.col1), row1: Math.min(size.rows - 1, rect.row1) };
    if (r.col0 > r.col1 || r.row0 > r.row1) return;
    if ((r.col1 - r.col0 + 1) * (r.row1 - r.row0 + 1) <= this.budget) {
      this.draw(r);
      this.upload(r, !this.busy);
      return;
    }
    this.pending = this.pending ? unionRect(this.pending, r) : r;
    if (this.filling === null) this.filling = setTimeout(() => this.fill(), 0);
    if (!this.frame) this.frame = nextFrame(() => this.step());
  }

  /** The next band filled, in a task of its own; the one after it in the next. */
  private fill(): void {
    this.filling = null;
    const p = this.pending;
    if (!p) return;
    const rows = Math.max(1, Math.floor(this.budget / (p.col1 - p.col0 + 1)));
    const band = { ...p, row1: Math.min(p.row1, p.row0 + rows - 1) };
    this.pending = band.row1 >= p.row1 ? null : { ...p, row0: band.row1 + 1 };
    this.draw(band);
    this.unsent = unionRect(this.unsent, band);
    if (this.pending) this.filling = setTimeout(() => this.fill(), 0);
    if (!this.frame) this.frame = nextFrame(() => this.step());
  }

  private step(): void {
    this.frame = 0;
    const now = this.now();
    const interval = now - this.lastStep;
    this.lastStep = now;
    if (interval <= QUICK_FRAME_MS) this.rate = Math.min(UPLOAD_GROWTH * this.uploadBudget, 2 * this.rate);
    else if (interval >= SLOW_FRAME_MS) this.rate = Math.max(this.uploadBudget, this.rate / 2);
    const u = this.unsent;
    if (u) {
      // Rows filled go up from the first; while bands are still to fill, only whole budgets of them.
      const rows = Math.max(1, Math.floor(this.rate / (u.col1 - u.col0 + 1)));
      const count = u.row1 - u.row0 + 1;
      if (!this.pending || count >= rows) {
        const band = { ...u, row1: Math.min(u.row1, u.row0 + rows - 1) };
        this.unsent = band.row1 >= u.row1 ? null : { ...u, row0: band.row1 + 1 };
        this.upload(band, !this.busy);
      }
    }
    if (this.busy) this.frame = nextFrame(() => this.step());
    else {
      this.rate = this.uploadBudget;
      this.lastStep = -Infinity;
    }
  }

  /** Whether a large redraw is still under way (its filling or its upload). */
  get busy(): boolean {
    return this.pending !== null || this.unsent !== null;
  }

  cancel(): void {
    if (this.frame) cancelFrame(this.frame);
    this.frame = 0;
    if (this.filling !== null) clearTimeout(this.filling);
    this.filling = null;
    this.pending = null;
    this.unsent = null;
    this.rate = this.uploadBudget;
    this.lastStep = -Infinity;
  }
}

/** Keeps the model on the stored relief and board; hidden scenery hides the relief and nothing is recomputed. */
function useTerrainModel(): { shown: boolean; outline: Point[] | null } {
  const terrain = useProjectStore((state) => state.scenery?.terrain);
  const board = useProjectStore((state) => state.baseboard);
  const shown = useEditStore((state) => state.isSceneryShown);
  const outline = useMemo(() => readBaseboard(board)?.outline ?? null, [board]);
  useEffect(() => {
    if (!shown) {
      terrainModel.cancelSoon();
      boardSurface.heightAt = null;
      return;
    }
    // In tasks of their own: the relief's decode and the redraw it starts do
    // not add to the commit of the push that brought it (every part that push
    // renders). A push before they are done changes what they take in.
    const decoded = terrainModel.raw;
    terrainModel.storeSoon(terrain ?? null, outline, () => {
      if (terrainModel.raw && terrainModel.raw !== decoded) record(terrainTimings.decodeMs, terrainModel.lastDecodeMs);
      boardSurface.heightAt = terrainModel.raw ? (x, y) => terrainModel.sample(x, y) : null;
      boardSurface.version += 1;
    });
  }, [terrain, outline, shown]);
  useEffect(() => () => terrainModel.cancelSoon(), []);
  return { shown, outline };
}

export function TerrainLayer({ dark }: { dark: boolean }) {
  const { shown, outline } = useTerrainModel();
  const invalidate = useThree((state) => state.invalidate);
  const [buffers, setBuffers] = useState<TerrainBuffers | null>(null);
  const [skirt, setSkirt] = useState<BufferGeometry | null>(null);
  const latest = useRef(buffers);
  latest.current = buffers;

  // A whole change rebuilds the buffers; a rectangle refills its nodes.
  useEffect(() => {
    if (!shown) return;
    // What changed since the skirt was built, and the lowest height and the outline it was built with: a change away from the board's edge leaves it.
    let unskirted: Rect | null = null;
    let skirtLow = terrainModel.low;
    let skirtOutline = terrainModel.outline;
    const reskirt = () => {
      unskirted = null;
      skirtLow = terrainModel.low;
      skirtOutline = terrainModel.outline;
      setSkirt(buildSkirt(terrainModel, terrainModel.outline));
    };
    const rebuild = () => {
      const started = performance.now();
      const next = buildTerrainBuffers(terrainModel);
      if (next) record(terrainTimings.meshMs, performance.now() - started);
      setBuffers(next);
      reskirt();
      invalidate();
    };
    const redraw = new BandedRedraw(
      (rect) => {
        const current = latest.current;
        if (!current) return;
        fillNodes(terrainModel, current, rect);
        // The band's quads are cut with its nodes; a whole grid's would take one long frame at the end.
        if (terrainModel.effective) cutQuads(current, terrainModel.effective, rect);
      },
      (rect, done) => {
        const current = latest.current;
        if (!current) return;
        markRows(current, rect);
        markQuads(current, rect);
        if (done && !terrainModel.held && unskirted) {
          const size = terrainModel.size;
          if (!size || terrainModel.low !== skirtLow || terrainModel.outline !== skirtOutline || skirtReads(size, terrainModel.outline, unskirted)) reskirt();
          else unskirted = null;
        }
        invalidate();
      },
      () => terrainModel.size,
      NODES_PER_FRAME,
      UPLOAD_BYTES_PER_FRAME / BYTES_PER_NODE,
    );
    terrainProbe.redraw = redraw;
    rebuild();
    const stop = terrainModel.listen((rect) => {
      const current = latest.current;
      const size = terrainModel.size;
      const same = current !== null && size !== null && sameGrid(current, size);
      if (!same || (!rect && !current)) {
        redraw.cancel();
        rebuild();
        return;
      }
      // The same grid changed all over (the earthworks' first answer): its nodes are redrawn in place.
      const changed = rect ?? { col0: 0, row0: 0, col1: size.cols - 1, row1: size.rows - 1 };
      unskirted = unskirted ? unionRect(unskirted, changed) : changed;
      redraw.add(rect ? grow(rect) : changed);
    });
    return () => {
      stop();
      redraw.cancel();
      if (terrainProbe.redraw === redraw) terrainProbe.redraw = null;
    };
  }, [shown, invalidate]);

  useEffect(
    () => () => {
      for (const geometry of buffers?.levels.values() ?? []) geometry.dispose();
    },
    [buffers],
  );

  // From afar the mesh is drawn over fewer nodes: the size of a cell on
  // screen where the relief is nearest the camera picks the step.
  const mesh = useRef<Mesh>(null);
  useFrame(({ camera, size }) => {
    const current = latest.current;
    const grid = terrainModel.size;
    if (!mesh.current || !current || !grid) return;
    fitBounds(current, toScene(terrainModel.drawnLow), toScene(terrainModel.drawnHigh));
    const cell = toScene(grid.cellSize);
    let cellPx = Infinity;
    if ((camera as OrthographicCamera).isOrthographicCamera) {
      const plan = camera as OrthographicCamera;
      cellPx = (cell * plan.zoom * size.height) / (plan.top - plan.bottom);
    } else if ((camera as PerspectiveCamera).isPerspectiveCamera && current.geometry.boundingBox) {
      const distance = current.geometry.boundingBox.distanceToPoint(camera.position);
      if (distance > 0) cellPx = (cell * size.height) / (2 * distance * Math.tan(((camera as PerspectiveCamera).fov * Math.PI) / 360));
    }
    const step = meshStep(cellPx);
    const geometry = meshLevel(current, step, terrainModel.effective);
    if (mesh.current.geometry !== geometry) mesh.current.geometry = geometry;
    const box = geometry.boundingBox;
    drawRows(geometry, grid.rows, step, box ? visibleRows(camera, toScene(grid.origin.y), cell, grid.rows, box.min.z, box.max.z) : 'all');
  });
  useEffect(() => () => skirt?.dispose(), [skirt]);

  const material = useTerrainMaterial(outline, dark);
  const skirtMaterial = useMemo(() => new MeshStandardMaterial({ color: '#5d4a36', roughness: 1, side: DoubleSide }), []);
  const drawn = shown && buffers !== null;
  useEffect(() => {
    terrainProbe.drawn = drawn;
    return () => {
      terrainProbe.drawn = false;
    };
  }, [drawn]);
  if (!shown || !buffers) return null;
  return (
    <group>
      <mesh ref={mesh} geometry={buffers.geometry} material={material} receiveShadow />
      {skirt ? <mesh geometry={skirt} material={skirtMaterial} receiveShadow /> : null}
      <ReliefOverlay buffers={buffers} />
      <TerrainBrush />
    </group>
  );
}

/** Vertex colours, clipped to the outline in the fragment shader, with grid lines every 100 and 500 mm. */
function useTerrainMaterial(outline: Point[] | null, dark: boolean): MeshStandardMaterial {
  const material = useMemo(() => {
    const m = new MeshStandardMaterial({ vertexColors: true, roughness: 0.95, metalness: 0 });
    const corners = (outline ?? []).slice(0, MASK_CORNERS);
    const uniforms = {
      uCorners: { value: Array.from({ length: MASK_CORNERS }, (_, i) => new Vector2(toScene(corners[i]?.x ?? 0), toScene(corners[i]?.y ?? 0))) },
      uCount: { value: corners.length >= 3 ? corners.length : 0 },
      uCell: { value: new Color(dark ? '#2a3a20' : '#3d5a2a') },
      uSection: { value: new Color(dark ? '#1f2b18' : '#33491f') },
    };
    m.onBeforeCompile = (shader) => {
      Object.assign(shader.uniforms, uniforms);
      shader.vertexShader = shader.vertexShader
        .replace('#include <common>', '#include <common>\nvarying vec3 vTerrainPos;')
        .replace('#include <worldpos_vertex>', '#include <worldpos_vertex>\nvTerrainPos = (modelMatrix * vec4(transformed, 1.0)).xyz;');
      shader.fragmentShader = shader.fragmentShader
        .replace(
          '#include <common>',
          `#include <common>
varying vec3 vTerrainPos;
uniform vec3 uCell;
uniform vec3 uSection;
${OUTLINE_GLSL}`,
        )
        .replace(
          '#include <color_fragment>',
          `#include <color_fragment>
{
  vec2 p = vTerrainPos.xy;
  if (uCount >= 3 && !insideOutline(p)) discard;
  diffuseColor.rgb = mix(diffuseColor.rgb, uCell, 0.22 * gridLine(p, 1.0, 1.0));
  diffuseColor.rgb = mix(diffuseColor.rgb, uSection, 0.22 * gridLine(p, 5.0, 1.5));
}`,
        );
    };
    m.customProgramCacheKey = () => 'terrain-relief';
    return m;
  }, [outline, dark]);
  useEffect(() => () => material.dispose(), [material]);
  return material;
}

/** Edit mode with the sculptedRelief view option: the grid's lines coloured by what the earthworks changed. */
function ReliefOverlay({ buffers }: { buffers: TerrainBuffers }) {
  const isEdit = useEditStore((state) => state.appMode === 'Edit');
  const on = useViewStore((state) => state.options.sculptedRelief);
  const invalidate = useThree((state) => state.invalidate);
  const overlay = useMemo(() => (isEdit && on ? buildOverlay(buffers) : null), [buffers, isEdit, on]);
  useEffect(() => {
    if (!overlay) return;
    const { layout } = buffers;
    fillOverlay(terrainModel, layout, overlay.colors, null);
    (overlay.geometry.getAttribute('color') as BufferAttribute).needsUpdate = true;
    invalidate();
    const redraw = new BandedRedraw(
      (rect) => fillOverlay(terrainModel, layout, overlay.colors, rect),
      (rect) => {
        // Only the nodes filled go to the GPU, not the whole grid's colours.
        markNodes(overlay.geometry.getAttribute('color') as BufferAttribute, 4, layout, rect);
        invalidate();
      },
      () => terrainModel.size,
    );
    const stop = terrainModel.listen((rect) => {
      const size = terrainModel.size;
      if (!size) return;
      redraw.add(rect ? grow(rect) : { col0: 0, row0: 0, col1: size.cols - 1, row1: size.rows - 1 });
    });
    return () => {
      stop();
      redraw.cancel();
      // The positions belong to the mesh.
      overlay.geometry.deleteAttribute('position');
      overlay.geometry.dispose();
    };
  }, [overlay, buffers, invalidate]);
  const materials = useMemo(
    () => [
      new LineBasicMaterial({ vertexColors: true, transparent: true, depthWrite: false }),
      new LineBasicMaterial({ vertexColors: true, transparent: true, depthWrite: false, depthTest: false, opacity: 0.6 }),
    ],
    [],
  );
  if (!overlay) return null;
  return (
    <group position={[0, 0, toScene(0.3)]}>
      <lineSegments geometry={overlay.geometry} material={materials[0]} renderOrder={15} />
      <lineSegments geometry={overlay.geometry} material={materials[1]} renderOrder={16} />
    </group>
  );
}

const pickLayout = keptPickLayout();
const RING_SEGMENTS = 64;

interface Stroke {
  tool: NonNullable<BrushFrame['tool']>;
  shift: boolean;
  forced: boolean;
  target: number | 'tracks' | null;
  rect: Rect | null;
  last: number;
}

/** The brush: ring, strokes and keys, while a terrain tool is active in Edit mode. */
function TerrainBrush() {
  const tool = useEditStore((state) => (state.appMode === 'Edit' && isTerrainTool(state.sceneryTool) ? state.sceneryTool : null));
  const forced = useTerrainStore((state) => state.stroke?.forced ?? false);
  const gl = useThree((state) => state.gl);
  const get = useThree((state) => state.get);
  const invalidate = useThree((state) => state.invalidate);
  const ring = useRef<LineLoop>(null);
  const pointer = useRef<{ ndc: Vector2; over: boolean; ctrl: boolean; shift: boolean }>({ ndc: new Vector2(), over: false, ctrl: false, shift: false });
  const stroke = useRef<Stroke | null>(null);
  const raycaster = useMemo(() => new Raycaster(), []);
  const ringMaterial = useMemo(() => new LineBasicMaterial({ color: '#ffffff', depthTest: false, transparent: true }), []);
  const ringGeometry = useMemo(() => {
    const g = new BufferGeometry();
    g.setAttribute('position', new BufferAttribute(new Float32Array(RING_SEGMENTS * 3), 3));
    return g;
  }, []);

  const hitNow = () => {
    const { camera } = get();
    raycaster.setFromCamera(pointer.current.ndc, camera);
    const o = raycaster.ray.origin;
    const d = raycaster.ray.direction;
    const started = performance.now();
    const hit = terrainModel.hit({ origin: { x: fromScene(o.x), y: fromScene(o.y), z: fromScene(o.z) }, direction: { x: d.x, y: d.y, z: d.z } });
    record(terrainTimings.rayMs, performance.now() - started);
    return hit;
  };

  // The whole frame's script while a stroke is held, from the loop's first callback to after the render,
  // and the render's share (under a software renderer it also waits there for the frame before).
  useEffect(() => {
    if (!tool) return;
    const scene = get().scene;
    const { onBeforeRender, onAfterRender } = scene;
    let started: number | null = null;
    let renderStarted: number | null = null;
    let renderMs = 0;
    scene.onBeforeRender = (...args) => {
      if (started !== null) renderStarted = performance.now();
      onBeforeRender.apply(scene, args);
    };
    scene.onAfterRender = (...args) => {
      onAfterRender.apply(scene, args);
      if (renderStarted !== null) renderMs += performance.now() - renderStarted;
      renderStarted = null;
    };
    const stopBefore = addEffect(() => {
      started = stroke.current ? performance.now() : null;
      renderMs = 0;
    });
    const stopAfter = addAfterEffect(() => {
      if (started !== null) {
        record(terrainTimings.strokeFrameMs, performance.now() - started);
        record(terrainTimings.strokeRenderMs, renderMs);
      }
      started = null;
    });
    return () => {
      stopBefore();
      stopAfter();
      scene.onBeforeRender = onBeforeRender;
      scene.onAfterRender = onAfterRender;
    };
  }, [tool, get]);

  useEffect(() => {
    if (!tool) return;
    const surface = gl.domElement.parentElement ?? gl.domElement;
    let space = false;
    const setNdc = (event: PointerEvent) => {
      const rect = gl.domElement.getBoundingClientRect();
      pointer.current.ndc.set(((event.clientX - rect.left) / rect.width) * 2 - 1, -((event.clientY - rect.top) / rect.height) * 2 + 1);
      pointer.current.ctrl = event.ctrlKey || event.metaKey;
      pointer.current.shift = event.shiftKey;
    };
    const onDown = (event: PointerEvent) => {
      if (event.button !== 0 || space || !surface.contains(event.target as Node)) return;
      setNdc(event);
      pointer.current.over = true;
      // The left button paints: neither the camera nor the picking gets it.
      event.stopPropagation();
      const hit = hitNow();
      if (!hit || !terrainModel.raw) return;
      const { flattenTarget } = useTerrainStore.getState();
      const forcedNow = event.ctrlKey || event.metaKey;
      stroke.current = {
        tool: tool!,
        shift: event.shiftKey,
        forced: forcedNow,
        target: tool === 'terrain_flatten' ? (flattenTarget ?? hit.z) : null,
        rect: null,
        last: performance.now(),
      };
      terrainModel.hold();
      useTerrainStore.setState({ stroke: { forced: forcedNow } });
      invalidate();
    };
    const onMove = (event: PointerEvent) => {
      setNdc(event);
      pointer.current.over = surface.contains(event.target as Node);
      invalidate();
    };
    const onUp = (event: PointerEvent) => {
      if (event.button !== 0 || !stroke.current) return;
      const done = stroke.current;
      stroke.current = null;
      useTerrainStore.setState({ stroke: null });
      const raw = terrainModel.raw;
      const started = performance.now();
      const patch = raw && done.rect && terrainModel.working && terrainModel.free ? strokePatch(raw, raw, terrainModel.working, terrainModel.free, done.rect) : null;
      record(terrainTimings.patchMs, performance.now() - started);
      if (patch) void sendPatch(patch);
      else terrainModel.release();
      // The skirt follows the new edge heights.
      if (done.rect) terrainModel.notify(done.rect);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === ' ' && !isTyping(event.target)) {
        space = event.type === 'keydown';
        event.preventDefault();
        return;
      }
      if (event.type !== 'keydown' || isTyping(event.target) || event.ctrlKey || event.metaKey) {
        if (event.key === 'Control' || event.key === 'Meta') pointer.current.ctrl = event.type === 'keydown';
        if (event.key === 'Shift') pointer.current.shift = event.type === 'keydown';
        return;
      }
      if (event.key === 'Shift') pointer.current.shift = true;
      const bigger = event.key === '+' || event.key === '=';
      const smaller = event.key === '-' || event.key === '_' || event.key === '−';
      if (!bigger && !smaller) return;
      // The brush's size, not the camera's zoom.
      event.preventDefault();
      setBrush({ radius: steppedRadius(useTerrainStore.getState().brush.radius, bigger) });
      invalidate();
    };
    const onBlur = () => {
      space = false;
    };
    window.addEventListener('pointerdown', onDown, true);
    window.addEventListener('pointermove', onMove, true);
    window.addEventListener('pointerup', onUp, true);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('keyup', onKey, true);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('pointermove', onMove, true);
      window.removeEventListener('pointerup', onUp, true);
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('keyup', onKey, true);
      window.removeEventListener('blur', onBlur);
      if (stroke.current) {
        stroke.current = null;
        useTerrainStore.setState({ stroke: null });
        terrainModel.restore();
        terrainModel.release();
      }
    };
  }, [tool, gl, invalidate]); // eslint-disable-line react-hooks/exhaustive-deps

  useFrame(() => {
    const line = ring.current;
    if (!tool || !line) return;
    const now = performance.now();
    const hit = pointer.current.over ? hitNow() : null;
    const active = stroke.current;
    const radius = useTerrainStore.getState().brush.radius;
    if (active && hit) {
      const started = performance.now();
      const dt = (now - active.last) / 1000;
      active.last = now;
      const forcedNow = active.forced || pointer.current.ctrl;
      if (forcedNow !== useTerrainStore.getState().stroke?.forced) useTerrainStore.setState({ stroke: { forced: forcedNow } });
      const size = terrainModel.size!;
      const frame: BrushFrame = {
        tool: active.tool,
        at: { x: hit.x, y: hit.y },
        radius,
        strength: useTerrainStore.getState().brush.strength,
        dt,
        shift: active.shift || pointer.current.shift,
        forced: forcedNow,
        target: active.target === 'tracks' ? trackTargets(size, hit, radius) : (active.target ?? undefined),
      };
      const rect = applyBrush(size, terrainModel.working!, terrainModel.free!, terrainModel.inside!, frame);
      if (rect) {
        active.rect = unionRect(active.rect, rect);
        terrainModel.widen(rect);
        terrainModel.sculpted(rect);
      }
      record(terrainTimings.frameMs, performance.now() - started);
    }
    // The ring follows the surface 0.6 mm above it.
    line.visible = hit !== null;
    if (hit) {
      const positions = ringGeometry.getAttribute('position') as BufferAttribute;
      for (let i = 0; i < RING_SEGMENTS; i += 1) {
        const a = (i / RING_SEGMENTS) * Math.PI * 2;
        const x = hit.x + Math.cos(a) * radius;
        const y = hit.y + Math.sin(a) * radius;
        const z = (terrainModel.sample(x, y) ?? hit.z) + 0.6;
        positions.setXYZ(i, toScene(x), toScene(y), toScene(z));
      }
      positions.needsUpdate = true;
      ringGeometry.computeBoundingSphere();
    }
    // A held stroke draws every frame.
    if (active) invalidate();
  });

  /** For a stroke to the tracks: each node's target is the altitude of the nearest track sample within 2r of the pointer. */
  const trackTargets = (size: NonNullable<typeof terrainModel.size>, at: { x: number; y: number }, radius: number) => {
    // The tracks as the mirror holds them as the stroke goes: a push of a track renders no brush.
    const mirror = projectStore.store.getState();
    const all = mirror.infra.tracks.entities as Record<string, TrackInstance>;
    const catalogue = catalogueShapes(mirror);
    const samples: { x: number; y: number; z: number }[] = [];
    for (const lines of pickLayout(all, catalogue).polylines) {
      for (const path of lines.paths) {
        for (let i = 0; i < path.points.length; i += 3) {
          const x = fromScene(path.points[i]);
          const y = fromScene(path.points[i + 1]);
          if (Math.hypot(x - at.x, y - at.y) > 2 * radius) continue;
          // The track's own altitude: the rail tops less their height.
          samples.push({ x, y, z: fromScene(path.points[i + 2] - HEIGHTS.RAIL_MAX) });
        }
      }
    }
    if (samples.length === 0) return () => null;
    const working = terrainModel.working!;
    return (col: number, row: number) => {
      const x = size.origin.x + col * size.cellSize;
      const y = size.origin.y + row * size.cellSize;
      const h = working[row * size.cols + col];
      let best = Infinity;
      let z: number | null = null;
      for (const s of samples) {
        const d = (s.x - x) ** 2 + (s.y - y) ** 2 + (s.z - h) ** 2;
        if (d < best) {
          best = d;
          z = s.z;
        }
      }
      return z;
    };
  };

  // The ring's program linked and read as the tool is picked, on a loop like the ring (its own attributes are part of
  // the program): the first frame over the relief would otherwise ask the driver for the program's uniforms in the
  // middle of drawing, and wait there until every frame before it is drawn.
  useEffect(() => {
    if (!tool || typeof gl.compileAsync !== 'function') return;
    const { scene, camera } = get();
    let live = true;
    gl.compileAsync(new LineLoop(ringGeometry, ringMaterial), camera, scene)
      .then(() => {
        if (live) readPrograms(gl, [ringMaterial]);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [tool, gl, get, ringGeometry, ringMaterial]);
  useEffect(() => {
    ringMaterial.color.set(forced ? '#fb923c' : '#ffffff');
    invalidate();
  }, [forced, ringMaterial, invalidate]);
  if (!tool) return null;
  return <lineLoop ref={ring} geometry={ringGeometry} material={ringMaterial} renderOrder={40} frustumCulled={false} />;
}
