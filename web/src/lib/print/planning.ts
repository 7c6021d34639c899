// How the plan is cut into sheets: the frame of a sheet, the scale, the number
// of columns and rows, the overlap, where each sheet lies on the layout, and
// their names. Paper lengths in millimetres on the sheet; world lengths in
// millimetres on the layout.

import { formatNumber } from '../format';
import { sheetSize, type Orientation, type PrintOptions } from './options';

/** The print margin plus one millimetre, on each side. */
export const SHEET_INSET_MM = 11;
export const FOOTER_MM = 9;
export const CONTENT_PADDING_MM = 8;

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Bounds {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

export interface SheetLayout {
  width: number;
  height: number;
  /** The sheet less the inset on each side. */
  usable: Rect;
  footer: boolean;
  /** The usable area above the footer: what the plan is drawn in. */
  frame: Rect;
}

export interface PlannedSheet {
  col: number;
  row: number;
  label: string;
  /** The part of the layout the sheet's frame shows. */
  world: Bounds;
}

export interface SheetPlan {
  layout: SheetLayout;
  scale: number;
  cols: number;
  rows: number;
  /** The overlap between neighbouring sheets (paper mm). */
  overlap: number;
  /** Every sheet of the grid, rows from top to bottom. */
  grid: PlannedSheet[];
  /** The sheets printed (empty ones dropped when asked to). */
  sheets: PlannedSheet[];
}

/** The sheet's areas; the footer takes its height whenever it is printed. */
export function sheetLayout(options: Pick<PrintOptions, 'paper'>, orientation: Orientation, footer: boolean): SheetLayout {
  const { width, height } = sheetSize(options.paper, orientation);
  const usable = { x: SHEET_INSET_MM, y: SHEET_INSET_MM, width: width - 2 * SHEET_INSET_MM, height: height - 2 * SHEET_INSET_MM };
  const frame = { ...usable, height: usable.height - (footer ? FOOTER_MM : 0) };
  return { width, height, usable, footer, frame };
}

/** Columns as letters (A … Z, AA, AB …), then the row from 1: "B2". */
export function sheetLabel(col: number, row: number): string {
  let letters = '';
  for (let n = col + 1; n > 0; n = Math.floor((n - 1) / 26)) letters = String.fromCharCode(65 + ((n - 1) % 26)) + letters;
  return `${letters}${row + 1}`;
}

type PlanInputs = Pick<PrintOptions, 'paper' | 'mode' | 'cols' | 'rows' | 'overlap' | 'skipEmptyPages' | 'layers'>;

function fitScale(options: PlanInputs, orientation: Orientation, width: number, height: number) {
  const many = options.cols * options.rows > 1;
  const layout = sheetLayout(options, orientation, options.layers.titleBlock || many);
  const { frame } = layout;
  const overlap = many ? Math.min(options.overlap, frame.width / 3, frame.height / 3) : 0;
  const across = (options.cols * frame.width - (options.cols - 1) * overlap - 2 * CONTENT_PADDING_MM) / width;
  const down = (options.rows * frame.height - (options.rows - 1) * overlap - 2 * CONTENT_PADDING_MM) / height;
  return { layout, overlap, scale: Math.max(1e-6, Math.min(across, down)) };
}

const sheetsAlong = (plan: number, frame: number, overlap: number) =>
  plan + 2 * CONTENT_PADDING_MM <= frame ? 1 : Math.ceil((plan + 2 * CONTENT_PADDING_MM - overlap) / (frame - overlap));

/**
 * The sheets for a plan of these bounds. `lines` are the tracks' sampled
 * points: a sheet that holds none of them is dropped when asked to; without
 * them no sheet is dropped.
 */
export function planSheets(
  bounds: Bounds,
  options: PlanInputs,
  orientation: Orientation,
  lines?: readonly (readonly { x: number; y: number }[])[],
): SheetPlan {
  const width = Math.max(1, bounds.maxX - bounds.minX);
  const height = Math.max(1, bounds.maxY - bounds.minY);
  let layout: SheetLayout;
  let scale: number;
  let overlap: number;
  let cols: number;
  let rows: number;
  if (options.mode === 'fit') {
    ({ layout, scale, overlap } = fitScale(options, orientation, width, height));
    cols = options.cols;
    rows = options.rows;
  } else {
    layout = sheetLayout(options, orientation, true);
    scale = 1;
    overlap = Math.min(options.overlap, layout.frame.width / 3, layout.frame.height / 3);
    cols = sheetsAlong(width, layout.frame.width, overlap);
    rows = sheetsAlong(height, layout.frame.height, overlap);
    if (cols * rows === 1) overlap = 0;
  }
  const sheetWidth = layout.frame.width / scale;
  const sheetHeight = layout.frame.height / scale;
  const stepX = (layout.frame.width - overlap) / scale;
  const stepY = (layout.frame.height - overlap) / scale;
  const left = (bounds.minX + bounds.maxX) / 2 - ((cols - 1) * stepX + sheetWidth) / 2;
  const top = (bounds.minY + bounds.maxY) / 2 + ((rows - 1) * stepY + sheetHeight) / 2;
  const grid: PlannedSheet[] = [];
  for (let row = 0; row < rows; row++) {
    for (let col = 0; col < cols; col++) {
      const minX = left + col * stepX;
      const maxY = top - row * stepY;
      grid.push({ col, row, label: sheetLabel(col, row), world: { minX, maxX: minX + sheetWidth, minY: maxY - sheetHeight, maxY } });
    }
  }
  let sheets = grid;
  if (options.skipEmptyPages && grid.length > 1 && lines) {
    // Each point marks the sheets whose part of the layout holds it: one pass over the points, not one per sheet.
    // A point `offset` from the grid's first edge lies in the sheets from ceil((offset - size) / step) to floor(offset / step).
    const used = new Uint8Array(grid.length);
    for (const line of lines) {
      for (const p of line) {
        const x = p.x - left;
        const y = top - p.y;
        const c0 = Math.max(0, Math.ceil((x - sheetWidth) / stepX));
        const c1 = Math.min(cols - 1, Math.floor(x / stepX));
        const r0 = Math.max(0, Math.ceil((y - sheetHeight) / stepY));
        const r1 = Math.min(rows - 1, Math.floor(y / stepY));
        for (let row = r0; row <= r1; row++) for (let col = c0; col <= c1; col++) used[row * cols + col] = 1;
      }
    }
    sheets = grid.filter((_sheet, index) => used[index] === 1);
  }
  return { layout, scale, cols, rows, overlap, grid, sheets };
}

/** In fit mode, the orientation that gives the larger plan (landscape when equal). */
export function bestOrientation(bounds: Bounds, options: PlanInputs): Orientation {
  const width = Math.max(1, bounds.maxX - bounds.minX);
  const height = Math.max(1, bounds.maxY - bounds.minY);
  const portrait = fitScale(options, 'portrait', width, height).scale;
  const landscape = fitScale(options, 'landscape', width, height).scale;
  return portrait > landscape ? 'portrait' : 'landscape';
}

/** "1:1" at actual size, else "1:" with one decimal below 10 and none from 10 up. */
export function scaleText(scale: number, language: string): string {
  const ratio = 1 / scale;
  if (Math.abs(ratio - 1) < 0.005) return '1:1';
  return `1:${formatNumber(ratio, ratio < 10 ? 1 : 0, language)}`;
}
