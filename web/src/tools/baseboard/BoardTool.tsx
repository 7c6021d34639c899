// The baseboard in the layout view (Edit mode, with the baseboard view
// option): its outline following the ground, the margin band, the hovered
// edge; while it is edited, corner handles with their letters and the edge
// lengths, dragged, removed (Alt) or inserted (a click on an edge); while it
// is drawn, the sides so far, the closing side and the length being drawn.
// Its pointer and key listeners sit on the window's capture phase, ahead of
// the camera and the track picking, and take only what is the tool's.

import { Html, Line } from '@react-three/drei';
import { useThree } from '@react-three/fiber';
import { useEffect, useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { Plane, Raycaster, Vector2, Vector3 } from 'three';
import type { Baseboard, Point } from '../../bridge/types';
import { insertCorner, marginBand, moveCorner, nearestCorner, nearestEdge, readBaseboard, removeCorner, snapDirection } from '../../lib/baseboard';
import { formatNumber } from '../../lib/format';
import { cornerName } from '../../lib/layoutChecks';
import { messageText } from '../../lib/messages';
import { useEditStore } from '../../stores/editStore';
import { projectStore, useProjectStore } from '../../stores/projectStore';
import { useViewStore } from '../../stores/viewStore';
import { BOARD_CLICK_TRAVEL_PX, BOARD_HANDLE_PX, boardPressOutcome, pointerTravel } from '../../scene/picking/rules';
import { isTyping } from '../../scene/ViewCamera';
import { fromScene, toScene } from '../../scene/units';
import { KeptLine } from '../../scene/KeptLine';
import { addDrawnCorner, finishDrawing, previewBoard, removeDrawnCorner, sendBoard, stopBoardTool } from './actions';
import { useBoardStore } from './boardStore';

/** The board lies this far above the ground (mm). */
const BOARD_LIFT_MM = 0.3;
/** Lines along the ground are cut into pieces of at most this (mm). */
const SEGMENT_MM = 20;

/** The ground height under a plan point (mm), when a relief is drawn there; set by the relief layer. */
export const boardSurface: { heightAt: ((x: number, y: number) => number | null) | null; version: number } = { heightAt: null, version: 0 };

const liftedAt = (p: Point) => {
  const h = boardSurface.heightAt?.(p.x, p.y) ?? 0;
  return new Vector3(toScene(p.x), toScene(p.y), toScene(Math.max(0, h) + BOARD_LIFT_MM));
};

/** A polyline along the ground, cut into pieces of at most 20 mm. */
export function groundLine(points: readonly Point[], closed: boolean): Vector3[] {
  const out: Vector3[] = [];
  const count = closed ? points.length : points.length - 1;
  for (let i = 0; i < count; i += 1) {
    const a = points[i];
    const b = points[(i + 1) % points.length];
    const steps = Math.max(1, Math.ceil(Math.hypot(b.x - a.x, b.y - a.y) / SEGMENT_MM));
    for (let k = 0; k < steps; k += 1) out.push(liftedAt({ x: a.x + ((b.x - a.x) * k) / steps, y: a.y + ((b.y - a.y) * k) / steps }));
  }
  const last = closed ? points[0] : points[points.length - 1];
  if (last) out.push(liftedAt(last));
  return out;
}

export function BoardTool() {
  const isEdit = useEditStore((state) => state.appMode === 'Edit');
  const shown = useViewStore((state) => state.options.baseboard);
  const editing = useBoardStore((state) => state.editing);
  const drawing = useBoardStore((state) => state.drawing);
  // Turning the view option off, or leaving Edit mode, ends editing and drawing.
  useEffect(() => {
    if ((!isEdit || !shown) && (useBoardStore.getState().editing || useBoardStore.getState().drawing)) stopBoardTool();
  }, [isEdit, shown]);
  if (!isEdit || !shown) return null;
  return (
    <>
      <BoardLines />
      {editing ? <EditHandles /> : null}
      {drawing ? <DrawnSides /> : null}
      {editing || drawing ? <BoardPointer /> : null}
    </>
  );
}

function useShownBoard(): Baseboard | null {
  const stored = useProjectStore((state) => state.baseboard);
  const preview = useBoardStore((state) => state.preview);
  return useMemo(() => preview ?? readBaseboard(stored), [preview, stored]);
}

function BoardLines() {
  const board = useShownBoard();
  const dark = useViewStore((state) => state.dark);
  const hoveredEdge = useBoardStore((state) => state.hoveredEdge);
  const terrainVersion = useProjectStore((state) => state.scenery?.terrain);
  const outline = useMemo(() => (board ? groundLine(board.outline, true) : null), [board, terrainVersion]); // eslint-disable-line react-hooks/exhaustive-deps
  const band = useMemo(() => (board ? marginBand(board).map((run) => groundLine(run, false)) : []), [board, terrainVersion]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!board || !outline) return null;
  const n = board.outline.length;
  return (
    <group>
      {/* They follow the relief: kept lines, whose programs stay linked as it changes. */}
      <KeptLine points={outline} color={dark ? '#cbd5e1' : '#475569'} lineWidth={2} renderOrder={20} />
      {band.map((run, i) => (
        <KeptLine key={i} points={run} color="#f59e0b" lineWidth={1.5} dashed dashSize={0.1} gapSize={0.06} renderOrder={20} />
      ))}
      {hoveredEdge !== null && hoveredEdge < n ? (
        <Line points={groundLine([board.outline[hoveredEdge], board.outline[(hoveredEdge + 1) % n]], false)} color="#22d3ee" lineWidth={5} depthTest={false} renderOrder={21} />
      ) : null}
    </group>
  );
}

function useLength() {
  const { i18n } = useTranslation();
  const unit = useEditStore((state) => (state.projectMetadata?.unit === 'Inch' ? 'in' : 'mm'));
  return (mm: number) => (unit === 'in' ? `${formatNumber(mm / 25.4, 2, i18n.language)} in` : `${formatNumber(mm, 0, i18n.language)} mm`);
}

function EditHandles() {
  const board = useShownBoard();
  const length = useLength();
  const hoveredCorner = useBoardStore((state) => state.hoveredCorner);
  if (!board) return null;
  const c = board.outline;
  const n = c.length;
  return (
    <group>
      {c.map((p, i) => {
        const prev = c[(i - 1 + n) % n];
        const next = c[(i + 1) % n];
        const u = unit2(p.x - prev.x, p.y - prev.y);
        const v = unit2(p.x - next.x, p.y - next.y);
        const d = unit2(u.x + v.x, u.y + v.y);
        const mid = { x: (p.x + next.x) / 2, y: (p.y + next.y) / 2 };
        return (
          <group key={i}>
            <Html position={liftedAt(p)} zIndexRange={[25, 0]} style={{ pointerEvents: 'none' }}>
              <div className="fvu-board-handle" data-hovered={hoveredCorner === i || undefined} />
              {/* Screen y grows downward: the plan's bisector with its y turned over. */}
              <div className="baseboard-corner-label" style={{ left: d.x * 16, top: -d.y * 16 }}>
                {cornerName(i)}
              </div>
            </Html>
            <Html position={liftedAt(mid)} zIndexRange={[24, 0]} style={{ pointerEvents: 'none' }}>
              <div className="baseboard-edge-label">{length(Math.hypot(next.x - p.x, next.y - p.y))}</div>
            </Html>
          </group>
        );
      })}
    </group>
  );
}

function DrawnSides() {
  const { t } = useTranslation();
  const drawn = useBoardStore((state) => state.drawn);
  const pointer = useBoardStore((state) => state.pointer);
  const error = useBoardStore((state) => state.error);
  const length = useLength();
  const last = drawn[drawn.length - 1];
  const sides = useMemo(() => (drawn.length > 1 ? groundLine(drawn, false) : null), [drawn]);
  const current = last && pointer ? groundLine([last, pointer], false) : null;
  const closing = drawn.length > 1 ? groundLine([pointer ?? last, drawn[0]], false) : null;
  const labelAt = pointer ?? last ?? null;
  return (
    <group>
      {sides ? <Line points={sides} color="#22d3ee" lineWidth={2} depthTest={false} renderOrder={22} /> : null}
      {current ? <Line points={current} color="#22d3ee" lineWidth={2} depthTest={false} renderOrder={22} /> : null}
      {closing ? <Line points={closing} color="#22d3ee" lineWidth={1.5} dashed dashSize={0.08} gapSize={0.06} depthTest={false} renderOrder={22} /> : null}
      {drawn.map((p, i) => (
        <Html key={i} position={liftedAt(p)} zIndexRange={[25, 0]} style={{ pointerEvents: 'none' }}>
          <div className="fvu-board-handle" />
        </Html>
      ))}
      {labelAt ? (
        <Html position={liftedAt(labelAt)} zIndexRange={[26, 0]} style={{ pointerEvents: 'none' }}>
          <div className="fvu-board-draw-label" data-testid="baseboard-draw-label" data-error={error ? true : undefined}>
            {error ? messageText(error, t) : last && pointer ? length(Math.hypot(pointer.x - last.x, pointer.y - last.y)) : t('baseboard.drawing_hint').split(' · ')[0]}
          </div>
        </Html>
      ) : null}
    </group>
  );
}

interface BoardPressState {
  x: number;
  y: number;
  kind: 'dragCorner' | 'insertOnEdge' | 'draw' | 'shiftDraw';
  index: number;
  at: Point;
  moved: boolean;
}

/** The pointer and keys of the tool, on the window's capture phase. */
function BoardPointer(): null {
  const gl = useThree((state) => state.gl);
  const get = useThree((state) => state.get);
  useEffect(() => {
    const surface = gl.domElement.parentElement ?? gl.domElement;
    const raycaster = new Raycaster();
    const ndc = new Vector2();
    const plane = new Plane(new Vector3(0, 0, 1), 0);
    const hit = new Vector3();
    let press: BoardPressState | null = null;

    const local = (event: { clientX: number; clientY: number }) => {
      const rect = gl.domElement.getBoundingClientRect();
      return { x: event.clientX - rect.left, y: event.clientY - rect.top, width: rect.width, height: rect.height };
    };
    /** The plan point (mm) under the pointer, on the ground plane. */
    const planAt = (p: { x: number; y: number; width: number; height: number }): Point | null => {
      const { camera } = get();
      ndc.set((p.x / p.width) * 2 - 1, -(p.y / p.height) * 2 + 1);
      raycaster.setFromCamera(ndc, camera);
      if (!raycaster.ray.intersectPlane(plane, hit)) return null;
      return { x: fromScene(hit.x), y: fromScene(hit.y) };
    };
    /** The board's corners on screen (pixels). */
    const screenCorners = (board: Baseboard, size: { width: number; height: number }) => {
      const { camera } = get();
      return board.outline.map((p) => {
        const v = liftedAt(p).project(camera);
        return { x: ((v.x + 1) / 2) * size.width, y: ((1 - v.y) / 2) * size.height };
      });
    };
    const storedNow = (): Baseboard | null => readBaseboard(projectStore.store.getState().baseboard);

    const onDown = (event: PointerEvent) => {
      if (event.button !== 0 || !surface.contains(event.target as Node)) return;
      const state = useBoardStore.getState();
      const p = local(event);
      const at = planAt(p);
      if (!at) return;
      if (state.drawing) {
        // A Shift-drag is the tool's (no box); a plain drag still turns the view.
        press = { x: p.x, y: p.y, kind: event.shiftKey ? 'shiftDraw' : 'draw', index: -1, at, moved: false };
        if (event.shiftKey) event.stopPropagation();
        return;
      }
      const board = storedNow();
      if (!board) return;
      const corners = screenCorners(board, p);
      const corner = nearestCorner(corners, p, BOARD_HANDLE_PX + 2);
      const edge = corner === null ? nearestEdge(corners, p, BOARD_HANDLE_PX) : null;
      const outcome = boardPressOutcome({ alt: event.altKey, corner, edge: edge?.edge ?? null, corners: board.outline.length });
      if (outcome === 'camera') {
        if (event.shiftKey) event.stopPropagation();
        return;
      }
      event.stopPropagation();
      event.preventDefault();
      if (outcome === 'removeCorner') {
        const next = removeCorner(board, corner!);
        if (next) void sendBoard(next);
        return;
      }
      press = { x: p.x, y: p.y, kind: outcome, index: outcome === 'dragCorner' ? corner! : edge!.edge, at, moved: false };
    };

    const onMove = (event: PointerEvent) => {
      const p = local(event);
      const state = useBoardStore.getState();
      const at = planAt(p);
      if (state.drawing) {
        const last = state.drawn[state.drawn.length - 1];
        const pointer = at ? (last ? snapDirection(last, at, event.shiftKey) : { x: Math.round(at.x), y: Math.round(at.y) }) : null;
        useBoardStore.setState({ pointer });
        if (press && pointerTravel(press, p) > BOARD_CLICK_TRAVEL_PX) press.moved = true;
        return;
      }
      const board = storedNow();
      if (!board) return;
      if (!press) {
        // Hover: the corner or edge under the pointer.
        if (!surface.contains(event.target as Node)) return;
        const corners = screenCorners(board, p);
        const corner = nearestCorner(corners, p, BOARD_HANDLE_PX + 2);
        const edge = corner === null ? (nearestEdge(corners, p, BOARD_HANDLE_PX)?.edge ?? null) : null;
        if (state.hoveredCorner !== corner || state.hoveredEdge !== edge) useBoardStore.setState({ hoveredCorner: corner, hoveredEdge: edge });
        surface.style.cursor = corner !== null ? (event.altKey ? 'not-allowed' : 'move') : edge !== null ? 'copy' : 'default';
        return;
      }
      if (pointerTravel(press, p) > BOARD_CLICK_TRAVEL_PX) press.moved = true;
      if (press.kind === 'dragCorner' && press.moved && at) {
        const n = board.outline.length;
        const from = board.outline[(press.index - 1 + n) % n];
        previewBoard(moveCorner(board, press.index, snapDirection(from, at, event.shiftKey)));
      }
    };

    const onUp = (event: PointerEvent) => {
      if (event.button !== 0 || !press) return;
      const done = press;
      press = null;
      const p = local(event);
      const at = planAt(p);
      const state = useBoardStore.getState();
      if (done.kind === 'draw' || done.kind === 'shiftDraw') {
        if (done.moved || !at || !state.drawing) return;
        const last = state.drawn[state.drawn.length - 1];
        addDrawnCorner(last ? snapDirection(last, at, event.shiftKey) : { x: Math.round(at.x), y: Math.round(at.y) });
        useBoardStore.setState({ error: null });
        return;
      }
      const board = storedNow();
      if (!board) return;
      if (done.kind === 'dragCorner') {
        if (!done.moved || !at) {
          previewBoard(null);
          return;
        }
        const n = board.outline.length;
        const from = board.outline[(done.index - 1 + n) % n];
        void sendBoard(moveCorner(board, done.index, snapDirection(from, at, event.shiftKey)));
        return;
      }
      if (done.kind === 'insertOnEdge' && !done.moved && pointerTravel(done, p) <= BOARD_CLICK_TRAVEL_PX) {
        const next = insertCorner(board, done.index, { x: Math.round(done.at.x), y: Math.round(done.at.y) });
        if (next) void sendBoard(next);
      }
    };

    const onDouble = (event: MouseEvent) => {
      if (!useBoardStore.getState().drawing || !surface.contains(event.target as Node)) return;
      event.stopPropagation();
      void finishDrawing();
    };

    const onKey = (event: KeyboardEvent) => {
      const state = useBoardStore.getState();
      if (event.key === 'Escape') {
        stopBoardTool();
        return;
      }
      if (isTyping(event.target) || event.ctrlKey || event.metaKey) return;
      if (state.drawing && event.key === 'Backspace') {
        event.preventDefault();
        event.stopPropagation();
        removeDrawnCorner();
      } else if (state.drawing && event.key === 'Enter') {
        event.preventDefault();
        event.stopPropagation();
        void finishDrawing();
      } else if (state.editing && (event.key === 'Backspace' || event.key === 'Delete')) {
        // The board tool holds Backspace: the selection is not deleted under it.
        event.preventDefault();
        event.stopPropagation();
      }
    };

    window.addEventListener('pointerdown', onDown, true);
    window.addEventListener('pointermove', onMove, true);
    window.addEventListener('pointerup', onUp, true);
    window.addEventListener('dblclick', onDouble, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('pointermove', onMove, true);
      window.removeEventListener('pointerup', onUp, true);
      window.removeEventListener('dblclick', onDouble, true);
      window.removeEventListener('keydown', onKey, true);
      surface.style.cursor = 'default';
    };
  }, [gl, get]);
  return null;
}

function unit2(x: number, y: number): { x: number; y: number } {
  const l = Math.hypot(x, y);
  return l > 1e-9 ? { x: x / l, y: y / l } : { x: 0, y: 1 };
}
