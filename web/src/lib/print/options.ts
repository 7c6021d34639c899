// The print layout's options: the papers it knows, the defaults for the web
// view's region, the stored options read field by field, and the page setup
// handed to the system print.

import type { PageSetup } from '../../bridge/types';

export const PRINT_OPTIONS_KEY = 'ferrovanta-print-options';
export const PRINT_MARGIN_MM = 10;

export const PAPERS = {
  A5: { width: 148, height: 210, name: 'iso-a5' },
  A4: { width: 210, height: 297, name: 'iso-a4' },
  A3: { width: 297, height: 420, name: 'iso-a3' },
  Letter: { width: 215.9, height: 279.4, name: 'na-letter' },
  Legal: { width: 215.9, height: 355.6, name: 'na-legal' },
  Tabloid: { width: 279.4, height: 431.8, name: 'na-ledger' },
} as const;

export type PaperName = keyof typeof PAPERS;
export const PAPER_NAMES = Object.keys(PAPERS) as PaperName[];

export type Orientation = 'portrait' | 'landscape';
export type PrintMode = 'fit' | 'actual';
export type GridKind = 'none' | 'fine' | 'coarse';
export type CoordinateUnit = 'mm' | 'cm' | 'in';

export const LAYERS = ['coordinates', 'references', 'blocks', 'sensors', 'turnouts', 'addresses', 'grades', 'baseboard', 'titleBlock'] as const;
export type LayerName = (typeof LAYERS)[number];

export const OVERLAPS = [0, 5, 10, 15, 20] as const;

export interface PrintOptions {
  paper: PaperName;
  orientation: Orientation;
  mode: PrintMode;
  cols: number;
  rows: number;
  overlap: number;
  registrationMarks: boolean;
  skipEmptyPages: boolean;
  grid: GridKind;
  layers: Record<LayerName, boolean>;
  coordinateUnit: CoordinateUnit;
}

// Regions that print on Letter paper.
const LETTER_REGIONS = new Set(['US', 'CA', 'MX', 'PH', 'CL', 'CO', 'VE', 'GT', 'CR', 'PA', 'DO', 'PR', 'SV', 'NI', 'BZ']);

/** Letter where the language's region uses it ("en-US"), else A4. */
export function defaultPaper(language: string | null | undefined): PaperName {
  const region = (language ?? '').split(/[-_]/)[1]?.toUpperCase();
  return region && LETTER_REGIONS.has(region) ? 'Letter' : 'A4';
}

export function defaultPrintOptions(language: string | null | undefined): PrintOptions {
  const paper = defaultPaper(language);
  return {
    paper,
    orientation: 'landscape',
    mode: 'fit',
    cols: 1,
    rows: 1,
    overlap: 10,
    registrationMarks: true,
    skipEmptyPages: true,
    grid: 'coarse',
    layers: Object.fromEntries(LAYERS.map((layer) => [layer, true])) as Record<LayerName, boolean>,
    coordinateUnit: paper === 'Letter' ? 'in' : 'mm',
  };
}

const oneOf = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T =>
  typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
const flag = (value: unknown, fallback: boolean) => (typeof value === 'boolean' ? value : fallback);
const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const sheetCount = (value: unknown, fallback: number) => (finite(value) ? Math.min(6, Math.max(1, Math.round(value))) : fallback);

/** Stored options, each field checked on its own: an invalid one takes its default. */
export function readPrintOptions(stored: unknown, language: string | null | undefined): PrintOptions {
  const defaults = defaultPrintOptions(language);
  let raw: unknown = stored;
  if (typeof stored === 'string') {
    try {
      raw = JSON.parse(stored);
    } catch {
      return defaults;
    }
  }
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) return defaults;
  const record = raw as Record<string, unknown>;
  const layers = (record.layers && typeof record.layers === 'object' ? record.layers : {}) as Record<string, unknown>;
  return {
    paper: oneOf(record.paper, PAPER_NAMES, defaults.paper),
    orientation: oneOf(record.orientation, ['portrait', 'landscape'], defaults.orientation),
    mode: oneOf(record.mode, ['fit', 'actual'], defaults.mode),
    cols: sheetCount(record.cols, defaults.cols),
    rows: sheetCount(record.rows, defaults.rows),
    overlap: finite(record.overlap) && record.overlap >= 0 && record.overlap <= 50 ? record.overlap : defaults.overlap,
    registrationMarks: flag(record.registrationMarks, defaults.registrationMarks),
    skipEmptyPages: flag(record.skipEmptyPages, defaults.skipEmptyPages),
    grid: oneOf(record.grid, ['none', 'fine', 'coarse'], defaults.grid),
    layers: Object.fromEntries(LAYERS.map((layer) => [layer, flag(layers[layer], defaults.layers[layer])])) as Record<LayerName, boolean>,
    coordinateUnit: oneOf(record.coordinateUnit, ['mm', 'cm', 'in'], defaults.coordinateUnit),
  };
}

/** The sheet in its orientation: portrait puts the short side across. */
export function sheetSize(paper: PaperName, orientation: Orientation): { width: number; height: number } {
  const { width, height } = PAPERS[paper];
  const short = Math.min(width, height);
  const long = Math.max(width, height);
  return orientation === 'portrait' ? { width: short, height: long } : { width: long, height: short };
}

/** What the system print is told: the paper by name and size (short side first), the orientation, the margin. */
export function pageSetup(options: Pick<PrintOptions, 'paper' | 'orientation'>): PageSetup {
  const paper = PAPERS[options.paper];
  return {
    paper: paper.name,
    width_mm: Math.min(paper.width, paper.height),
    height_mm: Math.max(paper.width, paper.height),
    landscape: options.orientation === 'landscape',
    margin_mm: PRINT_MARGIN_MM,
  };
}
