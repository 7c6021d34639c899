// The bill of materials as the dialog shows and exports it: the table's rows
// grouped by category and maker, the totals, the tab- or semicolon-separated
// text for the clipboard and the CSV file, and the file's default name. The
// back end computes the list; everything here only arranges it.

import type { BillOfMaterials, BomBar, BomLocomotiveLine, BomTrackLine, BomWagonLine } from '../bridge/types';
import { LOCOMOTIVE_MODELS } from '../scene/rolling/stock';
import { formatNumber } from './format';

export type Translate = (key: string, params?: Record<string, unknown>) => string;

export interface BomOptions {
  tracks: boolean;
  locomotives: boolean;
  wagons: boolean;
  cuttingPlan: boolean;
}

/** What the dialog starts with at each opening. */
export const DEFAULT_BOM_OPTIONS: BomOptions = { tracks: true, locomotives: true, wagons: true, cuttingPlan: false };

export type BomCategory = 'tracks' | 'locomotives' | 'wagons';
export const BOM_CATEGORIES: readonly BomCategory[] = ['tracks', 'locomotives', 'wagons'];

const list = <T,>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

/** The reply as the dialog reads it: a missing list counts as empty. */
export function readBill(value: unknown): BillOfMaterials {
  const record = (value && typeof value === 'object' ? value : {}) as Partial<Record<BomCategory, unknown>>;
  return {
    tracks: list<BomTrackLine>(record.tracks),
    locomotives: list<BomLocomotiveLine>(record.locomotives),
    wagons: list<BomWagonLine>(record.wagons),
  };
}

/** The display name of a locomotive model id, else the id itself. */
export function modelName(id: string): string {
  return LOCOMOTIVE_MODELS.find((model) => model.id === id)?.id ?? id;
}

const TYPE_KEYS: Record<string, string> = {
  Fixed: 'bom.types.fixed',
  Turnout: 'bom.types.turnout',
  Flexible: 'bom.types.flexible',
};

export function trackTypeName(type: string, t: Translate): string {
  const key = TYPE_KEYS[type];
  return key ? t(key) : type;
}

/** The categories shown that have lines. */
function shownLines(bill: BillOfMaterials, options: BomOptions) {
  return {
    tracks: options.tracks ? bill.tracks : [],
    locomotives: options.locomotives ? bill.locomotives : [],
    wagons: options.wagons ? bill.wagons : [],
  };
}

/** The cutting plan option applies: some shown track line has bars. */
export function cuttingPlanAvailable(bill: BillOfMaterials, options: BomOptions): boolean {
  return options.tracks && bill.tracks.some((line) => (line.cutting_plan?.length ?? 0) > 0);
}

const cutPlanShown = (bill: BillOfMaterials, options: BomOptions) => options.cuttingPlan && cuttingPlanAvailable(bill, options);

export function bomTotals(bill: BillOfMaterials, options: BomOptions): { quantity: number; references: number } {
  const shown = shownLines(bill, options);
  const quantity =
    shown.tracks.reduce((sum, line) => sum + (line.quantity_to_buy || 0), 0) +
    shown.locomotives.length +
    shown.wagons.reduce((sum, wagon) => sum + (wagon.quantity || 0), 0);
  return { quantity, references: shown.tracks.length + shown.locomotives.length + shown.wagons.length };
}

export function isBomEmpty(bill: BillOfMaterials, options: BomOptions): boolean {
  return bomTotals(bill, options).references === 0;
}

/** One bar of the cutting plan: its cuts joined by " + ", then the offcut when it is worth saying. */
export function barText(bar: BomBar, t: Translate, language: string): string {
  const whole = (mm: number) => formatNumber(mm, 0, language);
  const cuts = list<BomBar['cuts'][number]>(bar.cuts)
    .map((cut) =>
      cut.parts > 1
        ? t('bom.cut_plan.piece_part', { id: cut.track_id, length: whole(cut.length_mm), part: cut.part, parts: cut.parts })
        : t('bom.cut_plan.piece', { id: cut.track_id, length: whole(cut.length_mm) }),
    )
    .join(' + ');
  return bar.offcut_mm >= 0.5 ? `${cuts} · ${t('bom.cut_plan.offcut', { length: whole(bar.offcut_mm) })}` : cuts;
}

export function flexDetail(line: BomTrackLine, t: Translate, language: string): string | null {
  if (line.track_type !== 'Flexible' || line.total_length_mm == null) return null;
  return t('bom.flex_detail', {
    count: formatNumber(line.pieces, 0, language),
    length: formatNumber(line.total_length_mm, 0, language),
    nominal: line.nominal_length_mm == null ? '?' : formatNumber(line.nominal_length_mm, 0, language),
  });
}

export function locomotiveDetail(loco: BomLocomotiveLine, t: Translate, language: string): string {
  return [
    t('bom.locomotive.address', { address: loco.address }),
    loco.model ? modelName(loco.model) : t('bom.generic_model'),
    `${formatNumber(loco.length_mm, 0, language)} mm`,
  ].join(' · ');
}

export function wagonName(wagon: BomWagonLine, t: Translate): string {
  return wagon.model ? modelName(wagon.model) : t('bom.wagon.generic');
}

export function wagonDetail(wagon: BomWagonLine, t: Translate, language: string): string {
  const parts = [`${formatNumber(wagon.length_mm, 0, language)} mm`, t(wagon.triggers_sensors ? 'bom.wagon.detected' : 'bom.wagon.not_detected')];
  const trains = list<string>(wagon.trains);
  if (trains.length > 0) parts.push(t('bom.wagon.trains', { trains: trains.join(', '), count: trains.length }));
  return parts.join(' · ');
}

export type BomRow =
  | { kind: 'category'; category: BomCategory }
  | { kind: 'vendor'; vendor: string }
  | {
      kind: 'track';
      line: BomTrackLine;
      quantity: string;
      label: string;
      cutBadge: number;
      detail: string | null;
      bars: string[];
      type: string;
    }
  | { kind: 'locomotive'; quantity: string; label: string; detail: string; type: string }
  | { kind: 'wagon'; quantity: string; label: string; color: string | null; detail: string; type: string };

/** The screen table's rows, in order: category rows, maker rows, lines. */
export function bomRows(bill: BillOfMaterials, options: BomOptions, t: Translate, language: string): BomRow[] {
  const shown = shownLines(bill, options);
  const withPlan = cutPlanShown(bill, options);
  const rows: BomRow[] = [];
  if (shown.tracks.length > 0) {
    rows.push({ kind: 'category', category: 'tracks' });
    const groups = new Map<string, BomTrackLine[]>();
    for (const line of shown.tracks) {
      const group = groups.get(line.vendor);
      if (group) group.push(line);
      else groups.set(line.vendor, [line]);
    }
    for (const [vendor, lines] of groups) {
      rows.push({ kind: 'vendor', vendor });
      for (const line of lines) {
        rows.push({
          kind: 'track',
          line,
          quantity: formatNumber(line.quantity_to_buy, 0, language),
          label: line.series ? `${line.label} · ${line.series}` : line.label,
          cutBadge: line.cut_pieces > 0 ? line.cut_pieces : 0,
          detail: flexDetail(line, t, language),
          bars: withPlan ? list<BomBar>(line.cutting_plan).map((bar) => barText(bar, t, language)) : [],
          type: trackTypeName(line.track_type, t),
        });
      }
    }
  }
  if (shown.locomotives.length > 0) {
    rows.push({ kind: 'category', category: 'locomotives' });
    for (const loco of shown.locomotives) {
      rows.push({ kind: 'locomotive', quantity: formatNumber(1, 0, language), label: loco.name, detail: locomotiveDetail(loco, t, language), type: t('bom.types.locomotive') });
    }
  }
  if (shown.wagons.length > 0) {
    rows.push({ kind: 'category', category: 'wagons' });
    for (const wagon of shown.wagons) {
      rows.push({
        kind: 'wagon',
        quantity: formatNumber(wagon.quantity, 0, language),
        label: wagonName(wagon, t),
        color: wagon.color || null,
        detail: wagonDetail(wagon, t, language),
        type: t('bom.types.wagon'),
      });
    }
  }
  return rows;
}

/** A cell quoted when it holds the separator, a double quote or a line break. */
function cell(value: string, separator: string): string {
  if (value.includes(separator) || /["\r\n]/.test(value)) return `"${value.replace(/"/g, '""')}"`;
  return value;
}

const COLUMN_KEYS = ['vendor', 'reference', 'label', 'series', 'type', 'quantity', 'pieces', 'cut_pieces', 'total_length', 'details'];

/**
 * The list as text: TAB-separated for the clipboard, ";" for the CSV file.
 * Only the categories shown; the cutting plan's rows when it is shown.
 */
export function bomText(bill: BillOfMaterials, options: BomOptions, separator: string, t: Translate, language: string): string {
  const shown = shownLines(bill, options);
  const withPlan = cutPlanShown(bill, options);
  const whole = (mm: number) => String(Math.round(mm));
  const rows: string[][] = [COLUMN_KEYS.map((key) => t(`bom.columns.${key}`))];
  for (const line of shown.tracks) {
    rows.push([
      line.vendor,
      line.reference,
      line.label,
      line.series ?? '',
      trackTypeName(line.track_type, t),
      String(line.quantity_to_buy),
      String(line.pieces),
      String(line.cut_pieces),
      line.total_length_mm == null ? '' : whole(line.total_length_mm),
      '',
    ]);
    if (!withPlan) continue;
    list<BomBar>(line.cutting_plan).forEach((bar, index) => {
      rows.push([line.vendor, line.reference, t('bom.cut_plan.rail', { index: index + 1 }), '', '', '', '', '', '', barText(bar, t, 'en')]);
    });
  }
  for (const loco of shown.locomotives) {
    rows.push(['', '', loco.name, '', t('bom.types.locomotive'), '1', '', '', '', locomotiveDetail(loco, t, language)]);
  }
  for (const wagon of shown.wagons) {
    rows.push(['', '', wagonName(wagon, t), '', t('bom.types.wagon'), String(wagon.quantity), '', '', '', wagonDetail(wagon, t, language)]);
  }
  return rows.map((row) => row.map((value) => cell(value, separator)).join(separator)).join('\r\n') + '\r\n';
}

/** The save dialog's default: the project's name without the characters no file name takes, then the suffix. */
export function bomFileName(projectName: string | null | undefined, t: Translate): string {
  const name = (projectName ?? '').replace(/[\\/:*?"<>|]/g, '').trim();
  const suffix = `${t('bom.file_suffix')}.csv`;
  return name === '' ? suffix : `${name} - ${suffix}`;
}

/** The printed title: the dialog's title, then the project's name when there is one. */
export function bomTitle(projectName: string | null | undefined, t: Translate): string {
  return projectName ? `${t('bom.title')} — ${projectName}` : t('bom.title');
}
