// What the user does to the baseboard: a shape chosen, a field typed, a
// corner dragged, removed or inserted, a board drawn, fitted or deleted.
// Every board is checked first; only a board that passes is sent, and the
// check's error or the back end's refusal is kept for the panel and the view.

import { invoke } from '../../bridge';
import type { Baseboard, BaseboardTemplate, Point, Scale } from '../../bridge/types';
import {
  applyTemplate,
  boardError,
  defaultFrame,
  drawnBoard,
  frameOutline,
  MAX_CORNERS,
  proposedTemplate,
  readBaseboard,
  shapeOf,
  type BoardShape,
  type Extent,
} from '../../lib/baseboard';
import { DEFAULT_BOARD_MARGIN_MM } from '../../lib/baseboardCheck';
import { outlineBounds } from '../../lib/terrainGrid';
import { catalogueView } from '../../stores/catalogue';
import { useEditStore } from '../../stores/editStore';
import { projectStore } from '../../stores/projectStore';
import { setViewOptions, useViewStore } from '../../stores/viewStore';
import { keptPickLayout } from '../../scene/picking/usePickPolylines';
import { definitionOf } from '../../scene/trackInstances';
import { fromScene, trackProfile } from '../../scene/units';
import { initialBoardState, useBoardStore } from './boardStore';

const set = useBoardStore.setState;

// Boards go to the back end one after the other, and the board it last took
// counts as stored until its push reaches the mirror: a change made right
// after another builds on it, not on the board before.
let sending: Promise<unknown> = Promise.resolve();
let taken: { board: Baseboard | null; mirror: unknown } | null = null;

export const storedBoard = (): Baseboard | null => {
  const mirror = projectStore.store.getState().baseboard;
  if (taken && taken.mirror === mirror) return taken.board;
  taken = null;
  return readBaseboard(mirror);
};

/** Sends `board` once every board sent before has its reply. */
function sendInTurn(board: Baseboard | null): Promise<void> {
  const run = sending.then(async () => {
    const mirror = projectStore.store.getState().baseboard;
    await invoke('set_baseboard', { baseboard: board });
    if (projectStore.store.getState().baseboard === mirror) taken = { board, mirror };
  });
  sending = run.catch(() => undefined);
  return run;
}
export const hasTerrain = (): boolean => {
  const terrain = projectStore.store.getState().scenery?.terrain;
  return terrain !== null && terrain !== undefined;
};

const pickLayout = keptPickLayout();

/** The default frame round the tracks (each widened by half its sleeper length) and the scenery. */
export function layoutFrame(margin: number = DEFAULT_BOARD_MARGIN_MM): Extent {
  const state = projectStore.store.getState();
  const infra = catalogueView(state);
  const projectScale = (useEditStore.getState().projectMetadata?.scale ?? null) as Scale | null;
  const points: { x: number; y: number; half?: number }[] = [];
  const tracks = (state.infra.tracks?.entities ?? {}) as Parameters<typeof pickLayout>[0];
  for (const lines of pickLayout(tracks, infra).polylines) {
    const scale = (definitionOf(lines.track, infra)?.scale ?? null) as Scale | null;
    const half = fromScene(trackProfile(scale, projectScale).sleeperLength) / 2;
    for (const path of lines.paths) {
      for (let i = 0; i < path.points.length; i += 3) points.push({ x: fromScene(path.points[i]), y: fromScene(path.points[i + 1]), half });
    }
  }
  for (const object of Object.values((state.scenery?.objects?.entities ?? {}) as Record<string, { position?: Point; kind?: Record<string, unknown> }>)) {
    if (object.position) points.push(object.position);
    for (const key of ['points', 'outline']) {
      const list = object.kind?.[key];
      if (Array.isArray(list)) for (const p of list as Point[]) points.push(p);
    }
  }
  return defaultFrame(points, margin);
}

/** Checks and sends a board; true when the back end took it. A refused board leaves the stored one shown. */
export async function sendBoard(board: Baseboard): Promise<boolean> {
  const error = boardError(board);
  if (error) {
    set({ error, preview: null });
    return false;
  }
  try {
    await sendInTurn(board);
    set({ error: null, preview: null });
    return true;
  } catch (failure) {
    set({ error: failure, preview: null });
    return false;
  }
}

/** Shows a board in the view instead of the stored one (typing, dragging); null: the stored one again. */
export function previewBoard(board: Baseboard | null): void {
  set({ preview: board });
}

export function showBoardError(error: unknown): void {
  set({ error, preview: null });
}

/** A shape chosen in the panel (see the panel for Free). */
export async function chooseShape(shape: BoardShape): Promise<void> {
  const board = storedBoard();
  const current = shapeOf(board);
  if (current === shape) return;
  if (shape === 'Free') {
    if (board) await sendBoard({ ...board, template: null });
    else startDrawing();
    return;
  }
  const bounds = board ? outlineBounds(board.outline) : layoutFrame();
  await sendBoard(applyTemplate(board, proposedTemplate(shape, bounds)));
}

/** A template with changed values (fields, orientation buttons), applied as the Part's rule 3. */
export async function applyBoardTemplate(template: BaseboardTemplate): Promise<boolean> {
  return sendBoard(applyTemplate(storedBoard(), template));
}

/** A rectangle round the default frame, with the board's margin; true when the back end took it. */
export async function fitBoard(): Promise<boolean> {
  const board = storedBoard();
  const margin = board?.margin ?? DEFAULT_BOARD_MARGIN_MM;
  const frame = layoutFrame(margin);
  const template: BaseboardTemplate = {
    type: 'Rectangle',
    origin: { x: frame.minX, y: frame.minY },
    width: frame.maxX - frame.minX,
    depth: frame.maxY - frame.minY,
  };
  return sendBoard(applyTemplate(board, template));
}

/** The board's outline for a new relief: the stored board, else the default frame. */
export function terrainFrame(): { outline: Point[]; board: Baseboard | null } {
  const board = storedBoard();
  if (board) return { outline: board.outline, board: null };
  const outline = frameOutline(layoutFrame());
  return { outline, board: { outline, template: null, margin: null, edge_margins: outline.map(() => null) } };
}

export async function deleteBoard(): Promise<void> {
  if (hasTerrain()) {
    set({ error: 'baseboard.delete_blocked' });
    return;
  }
  try {
    await sendInTurn(null);
    set({ ...initialBoardState() });
  } catch (failure) {
    set({ error: failure });
  }
}

// --- in the view ----------------------------------------------------------------

export function startEditing(): void {
  // The board shows only with its view option on.
  if (!useViewStore.getState().options.baseboard) setViewOptions({ baseboard: true });
  set({ editing: true, drawing: false, drawn: [], pointer: null, error: null });
}

export function startDrawing(): void {
  if (!useViewStore.getState().options.baseboard) setViewOptions({ baseboard: true });
  set({ drawing: true, editing: false, drawn: [], pointer: null, error: null });
}

export function stopBoardTool(): void {
  set({ editing: false, drawing: false, drawn: [], pointer: null, preview: null, hoveredCorner: null, hoveredEdge: null });
}

/** A click while drawing: a corner, unless within 1 mm of the last one or 64 are drawn. */
export function addDrawnCorner(p: Point): void {
  const { drawn } = useBoardStore.getState();
  const last = drawn[drawn.length - 1];
  if (drawn.length >= MAX_CORNERS || (last && Math.hypot(p.x - last.x, p.y - last.y) < 1)) return;
  set({ drawn: [...drawn, p] });
}

export function removeDrawnCorner(): void {
  set({ drawn: useBoardStore.getState().drawn.slice(0, -1) });
}

/** Enter or a double click: with 3 corners or more, the drawn board is sent; a refusal keeps the corners. */
export async function finishDrawing(): Promise<void> {
  const { drawn } = useBoardStore.getState();
  if (drawn.length < 3) return;
  const board = drawnBoard(drawn, storedBoard()?.margin ?? null);
  if (await sendBoard(board)) set({ drawing: false, drawn: [], pointer: null });
}

/** Leaving the panel forgets the preview, the hovered items, the tools and the error. */
export function leaveBoardPanel(): void {
  set(initialBoardState());
}
