// One printed sheet as a list of shapes in paper millimetres: what is drawn,
// in which order and in which style. The dialog turns the list into SVG; the
// tests read it as data.

import type { SensorAddress } from '../../bridge/types';
import { formatNumber } from '../format';
import type { Translate } from '../billOfMaterials';
import type { CoordinateUnit, PrintOptions } from './options';
import type { Plan, PlanPoint, PlanPose } from './plan';
import type { Bounds, PlannedSheet, Rect, SheetPlan } from './planning';

export const PRINT_COLORS = {
  rail: '#1f2937',
  trackEnd: '#111827',
  reference: '#4b5563',
  block: '#1d4ed8',
  sensor: '#ea580c',
  coordinates: '#b91c1c',
  grid: '#c4c9d1',
  gridText: '#9aa1ab',
  marks: '#111827',
  overlap: 'rgba(0, 0, 0, 0.06)',
  frame: '#9ca3af',
  baseboard: '#78716c',
  footer: '#374151',
  missingAddress: '#c026d3',
  otherLevel: '#9ca3af',
  grades: '#047857',
} as const;

/** Elements this far beyond the sheet (paper mm) are still drawn: their lines may reach in. */
export const REACH_MM = 20;
/** Below this gauge on paper a track is one centre line. */
export const TWO_RAILS_FROM_MM = 0.3;
export const GRADE_THRESHOLD = 0.0001;
export const LABEL_MM = 2.4;

export type Layer =
  | 'overlap'
  | 'grid'
  | 'blocks'
  | 'sensors'
  | 'baseboard'
  | 'tracks'
  | 'blockLimits'
  | 'crosses'
  | 'neighbours'
  | 'labels'
  | 'grades'
  | 'blockNames'
  | 'coordinates';

/** The drawing order of the clipped content. */
export const LAYER_ORDER: readonly Layer[] = [
  'overlap',
  'grid',
  'blocks',
  'sensors',
  'baseboard',
  'tracks',
  'blockLimits',
  'crosses',
  'neighbours',
  'labels',
  'grades',
  'blockNames',
  'coordinates',
];

export type Shape =
  | { kind: 'line'; layer: Layer | 'footer'; points: [number, number][]; stroke: string; width: number; dash?: string; opacity?: number; closed?: boolean }
  | { kind: 'rect'; layer: Layer | 'footer'; x: number; y: number; width: number; height: number; fill: string }
  | { kind: 'circle'; layer: Layer; cx: number; cy: number; r: number; fill?: string; stroke?: string; width?: number }
  | {
      kind: 'text';
      layer: Layer | 'footer';
      x: number;
      y: number;
      text: string;
      size: number;
      fill: string;
      bold?: boolean;
      anchor?: 'start' | 'middle' | 'end';
      /** Degrees, clockwise on paper. */
      angle?: number;
      /** The text in runs of their own weight (their texts make up `text`). */
      spans?: { text: string; bold?: boolean }[];
    };

type LineShape = Extract<Shape, { kind: 'line' }>;

/** Bands and the scale bar end square: the bar's length is read off the paper. Other lines end round. */
export const endsSquare = (line: LineShape): boolean => line.opacity !== undefined || line.layer === 'footer';

export interface DrawnSheet {
  width: number;
  height: number;
  /** The usable area plus the 1 mm bleed: what one printed page holds. */
  viewBox: Rect;
  frame: Rect;
  content: Shape[];
  footer: Shape[];
}

export interface SheetTexts {
  t: Translate;
  language: string;
  /** The project's length unit for altitudes. */
  lengthUnit: 'mm' | 'in';
  title: string;
  date: string;
  scaleText: string;
}

const UNIT_MM: Record<CoordinateUnit, number> = { mm: 1, cm: 10, in: 25.4 };
const UNIT_DECIMALS: Record<CoordinateUnit, number> = { mm: 0, cm: 1, in: 2 };

// Numbers as printed, kept by language, decimals and rounded value: a large
// plan prints the same heights and coordinates thousands of times.
const numberTexts = new Map<string, Map<number, string>>();

function numberText(value: number, decimals: number, language: string): string {
  const key = `${language}|${decimals}`;
  let texts = numberTexts.get(key);
  if (!texts) numberTexts.set(key, (texts = new Map()));
  const factor = 10 ** decimals;
  // Halves away from zero, as formatNumber rounds them.
  const rounded = Math.sign(value) * Math.round(Math.abs(value) * factor);
  let text = texts.get(rounded);
  if (text === undefined) {
    if (texts.size >= 100_000) texts.clear();
    text = formatNumber(rounded / factor, decimals, language);
    texts.set(rounded, text);
  }
  return text;
}

/** A coordinate in the unit; one that rounds to 0 is "0", never "-0". */
export function coordinateText(mm: number, unit: CoordinateUnit, language: string): string {
  return numberText(mm / UNIT_MM[unit], UNIT_DECIMALS[unit], language);
}

/**
 * A translated text whose values are put in afterwards: the translation is
 * looked up once for all of a sheet's labels.
 */
function template<Name extends string>(t: Translate, key: string, names: readonly Name[]): (values: Record<Name, string | number>) => string {
  const marks = Object.fromEntries(names.map((name, index) => [name, `\u0000${index}\u0000`]));
  const parts = t(key, marks).split('\u0000');
  return (values) => {
    let text = parts[0];
    for (let i = 1; i + 1 < parts.length; i += 2) text += String(values[names[Number(parts[i])]]) + parts[i + 1];
    return text;
  };
}

/** The grid step in world mm. */
export function gridStep(grid: PrintOptions['grid'], unit: CoordinateUnit): number | null {
  if (grid === 'none') return null;
  const inches = unit === 'in';
  return grid === 'fine' ? (inches ? 25.4 : 10) : inches ? 254 : 100;
}

/** Every n-th grid line is labelled: n the smallest 1, 2 or 5 times a power of ten that puts 12 mm of paper between labels. */
export function gridLabelEvery(step: number, scale: number): number {
  for (let power = 1; ; power *= 10) {
    for (const n of [1, 2, 5]) if (n * power * step * scale >= 12) return n * power;
  }
}

const BUS_NAMES: Record<string, string> = { RBus: 'R-Bus', S88: 'S88', RS: 'RS', Zeno: 'ZENO' };

/** "S88 1.4": the bus, then its two numbers (module or node first). */
export function sensorAddressText(address: SensorAddress | null | undefined): string | null {
  if (!address) return null;
  const bus = BUS_NAMES[address.type];
  if (!bus) return null;
  const a = address as unknown as Record<string, number>;
  const pair =
    address.type === 'RBus' ? [a.address, a.input] : address.type === 'S88' ? [a.module, a.port] : address.type === 'RS' ? [a.module, a.input] : [a.node, a.pin];
  return `${bus} ${pair.join('.')}`;
}

/** The scale bar's length on paper. */
export const scaleBarMm = (usableWidth: number) => (usableWidth < 170 ? 50 : 100);

const reaches = (box: Bounds, world: Bounds, margin: number) =>
  box.maxX >= world.minX - margin && box.minX <= world.maxX + margin && box.maxY >= world.minY - margin && box.minY <= world.maxY + margin;

/** Text along a direction, turned so that it never reads upside down. */
function uprightAngle(heading: number): number {
  let degrees = (-heading * 180) / Math.PI;
  while (degrees > 90) degrees -= 180;
  while (degrees <= -90) degrees += 180;
  return degrees;
}

/**
 * The points of a line, less those closer than `step` to the last one kept;
 * both ends are always kept. The line itself when nothing is left out.
 */
export function thinLine(points: readonly PlanPoint[], step: number): readonly PlanPoint[] {
  if (step <= 0 || points.length <= 2) return points;
  const step2 = step * step;
  const kept: PlanPoint[] = [points[0]];
  let last = points[0];
  for (let i = 1; i < points.length - 1; i++) {
    const p = points[i];
    const dx = p.x - last.x;
    const dy = p.y - last.y;
    if (dx * dx + dy * dy >= step2) {
      kept.push(p);
      last = p;
    }
  }
  kept.push(points[points.length - 1]);
  return kept.length === points.length ? points : kept;
}

/**
 * The sheet's shapes. `detailMm` is the finest detail drawn, in paper mm:
 * 0 (on paper) keeps every point of the plan and every text; a small preview
 * passes what half of one of its pixels covers, and leaves out the points
 * closer than that to the last one kept and the texts under a pixel high.
 */
export function drawSheet(plan: Plan, sheets: SheetPlan, sheet: PlannedSheet, options: PrintOptions, texts: SheetTexts, detailMm = 0): DrawnSheet {
  const { layout, scale } = sheets;
  const { frame, usable } = layout;
  const { t, language } = texts;
  const world = sheet.world;
  const margin = REACH_MM / scale;
  const layers = options.layers;
  const px = (x: number) => frame.x + (x - world.minX) * scale;
  const py = (y: number) => frame.y + (world.maxY - y) * scale;
  const paper = (p: PlanPoint): [number, number] => [px(p.x), py(p.y)];
  const detail = detailMm / scale;
  const onPaper = (line: readonly PlanPoint[]) => thinLine(line, detail).map(paper);
  const content: Shape[] = [];
  const add = (shape: Shape) => content.push(shape);
  // A point beside a pose: `side` mm of paper to the left of its direction (negative: right).
  const beside = (pose: PlanPose, side: number): [number, number] => [px(pose.x) - Math.sin(pose.heading) * side, py(pose.y) - Math.cos(pose.heading) * side];
  const bar = (pose: PlanPose, half: number): [number, number][] => [beside(pose, half), beside(pose, -half)];
  // Both rails of a centre line: each point kept moved across the line's
  // direction there (from its neighbours on the whole line) by half the gauge.
  const rails = (points: readonly PlanPoint[], offset: number): [[number, number][], [number, number][]] => {
    const count = points.length;
    const left: [number, number][] = [];
    const right: [number, number][] = [];
    const detail2 = detail * detail;
    let last = points[0];
    for (let i = 0; i < count; i++) {
      const p = points[i];
      if (i > 0 && i < count - 1 && detail2 > 0) {
        const gx = p.x - last.x;
        const gy = p.y - last.y;
        if (gx * gx + gy * gy < detail2) continue;
      }
      last = p;
      const a = points[i > 0 ? i - 1 : 0];
      const b = points[i + 1 < count ? i + 1 : count - 1];
      const dx = (b.x - a.x) * scale;
      const dy = (a.y - b.y) * scale;
      const n = Math.sqrt(dx * dx + dy * dy) || 1;
      const ox = (dy / n) * offset;
      const oy = (dx / n) * offset;
      const x = px(p.x);
      const y = py(p.y);
      left.push([x - ox, y + oy]);
      right.push([x + ox, y - oy]);
    }
    return [left, right];
  };

  const tracks = plan.tracks.filter((track) => reaches(track.box, world, margin));
  const many = sheets.grid.length > 1;

  // Overlap strips and assembly marks.
  const neighbours: { side: 'left' | 'right' | 'top' | 'bottom'; label: string; printed: boolean }[] = [];
  if (options.registrationMarks && many) {
    const find = (col: number, row: number) => sheets.grid.find((other) => other.col === col && other.row === row);
    const sides = [
      { side: 'left' as const, other: find(sheet.col - 1, sheet.row) },
      { side: 'right' as const, other: find(sheet.col + 1, sheet.row) },
      { side: 'top' as const, other: find(sheet.col, sheet.row - 1) },
      { side: 'bottom' as const, other: find(sheet.col, sheet.row + 1) },
    ];
    for (const { side, other } of sides) {
      if (other) neighbours.push({ side, label: other.label, printed: sheets.sheets.includes(other) });
    }
  }
  const strip = (side: 'left' | 'right' | 'top' | 'bottom'): Rect => {
    const r = sheets.overlap;
    if (side === 'left') return { x: frame.x, y: frame.y, width: r, height: frame.height };
    if (side === 'right') return { x: frame.x + frame.width - r, y: frame.y, width: r, height: frame.height };
    if (side === 'top') return { x: frame.x, y: frame.y, width: frame.width, height: r };
    return { x: frame.x, y: frame.y + frame.height - r, width: frame.width, height: r };
  };
  for (const { side } of neighbours) {
    const area = strip(side);
    add({ kind: 'rect', layer: 'overlap', ...area, fill: PRINT_COLORS.overlap });
  }

  // Grid from the plan's lower-left corner.
  const step = gridStep(options.grid, options.coordinateUnit);
  const origin = plan.bounds ?? world;
  if (step !== null) {
    const every = gridLabelEvery(step, scale);
    const firstX = Math.ceil((world.minX - origin.minX) / step);
    const lastX = Math.floor((world.maxX - origin.minX) / step);
    const firstY = Math.ceil((world.minY - origin.minY) / step);
    const lastY = Math.floor((world.maxY - origin.minY) / step);
    const width = (k: number) => (options.grid === 'fine' && k % 10 === 0 ? 0.2 : 0.08);
    const label = (k: number) => coordinateText(k * step, options.coordinateUnit, language);
    for (let k = firstX; k <= lastX; k++) {
      const x = px(origin.minX + k * step);
      add({ kind: 'line', layer: 'grid', points: [[x, frame.y], [x, frame.y + frame.height]], stroke: PRINT_COLORS.grid, width: width(k) });
      if (k % every === 0) add({ kind: 'text', layer: 'grid', x: x + 0.6, y: frame.y + frame.height - 1, text: label(k), size: 1.8, fill: PRINT_COLORS.gridText });
    }
    for (let k = firstY; k <= lastY; k++) {
      const y = py(origin.minY + k * step);
      add({ kind: 'line', layer: 'grid', points: [[frame.x, y], [frame.x + frame.width, y]], stroke: PRINT_COLORS.grid, width: width(k) });
      if (k % every === 0) add({ kind: 'text', layer: 'grid', x: frame.x + 1, y: y - 0.6, text: label(k), size: 1.8, fill: PRINT_COLORS.gridText });
    }
  }

  // Block zones.
  const blocks = layers.blocks ? plan.blocks.filter((block) => reaches(block.box, world, margin)) : [];
  for (const block of blocks) {
    for (const line of block.polylines) {
      add({ kind: 'line', layer: 'blocks', points: onPaper(line), stroke: PRINT_COLORS.block, width: block.gauge * scale + 4, opacity: 0.15 });
    }
  }

  // Sensors.
  const sensors = layers.sensors ? plan.sensors.filter((sensor) => reaches(sensor.box, world, margin)) : [];
  for (const sensor of sensors) {
    for (const line of sensor.polylines) {
      add({ kind: 'line', layer: 'sensors', points: onPaper(line), stroke: PRINT_COLORS.sensor, width: sensor.gauge * scale + 1.6, opacity: 0.45 });
    }
  }

  if (layers.baseboard && plan.baseboard && plan.baseboard.length >= 3) {
    add({ kind: 'line', layer: 'baseboard', points: plan.baseboard.map(paper), stroke: PRINT_COLORS.baseboard, width: 0.5, closed: true });
  }

  // Tracks: two rails when the gauge shows on paper, else a centre line; a bar across each end.
  for (const track of tracks) {
    const gauge = track.gauge * scale;
    if (track.otherLevel) {
      for (const line of track.polylines) {
        add({ kind: 'line', layer: 'tracks', points: onPaper(line), stroke: PRINT_COLORS.otherLevel, width: 0.3, dash: '1.5 1' });
      }
      continue;
    }
    for (const line of track.polylines) {
      if (gauge >= TWO_RAILS_FROM_MM) {
        const [left, right] = rails(line, gauge / 2);
        add({ kind: 'line', layer: 'tracks', points: left, stroke: PRINT_COLORS.rail, width: 0.25 });
        add({ kind: 'line', layer: 'tracks', points: right, stroke: PRINT_COLORS.rail, width: 0.25 });
      } else {
        add({ kind: 'line', layer: 'tracks', points: onPaper(line), stroke: PRINT_COLORS.rail, width: 0.35 });
      }
    }
    for (const port of track.ports) {
      add({ kind: 'line', layer: 'tracks', points: bar(port, gauge / 2 + 1.2), stroke: PRINT_COLORS.trackEnd, width: 0.3 });
    }
  }

  for (const block of blocks) {
    for (const limit of block.limits) {
      add({ kind: 'line', layer: 'blockLimits', points: bar(limit, (block.gauge * scale + 4) / 2), stroke: PRINT_COLORS.block, width: 0.5 });
    }
  }

  // Crosses in each overlap strip, at 1/6, 1/2 and 5/6 of its length, and the neighbours' names.
  for (const { side, label, printed } of neighbours) {
    const area = strip(side);
    const vertical = side === 'left' || side === 'right';
    for (const f of [1 / 6, 1 / 2, 5 / 6]) {
      const cx = vertical ? area.x + area.width / 2 : area.x + area.width * f;
      const cy = vertical ? area.y + area.height * f : area.y + area.height / 2;
      add({ kind: 'line', layer: 'crosses', points: [[cx - 3, cy], [cx + 3, cy]], stroke: PRINT_COLORS.marks, width: 0.2 });
      add({ kind: 'line', layer: 'crosses', points: [[cx, cy - 3], [cx, cy + 3]], stroke: PRINT_COLORS.marks, width: 0.2 });
      add({ kind: 'circle', layer: 'crosses', cx, cy, r: 1.5, stroke: PRINT_COLORS.marks, width: 0.2 });
    }
    if (!printed) continue;
    const gap = sheets.overlap + 2;
    const name = { kind: 'text' as const, layer: 'neighbours' as const, size: LABEL_MM, fill: PRINT_COLORS.frame, bold: true };
    if (side === 'left') add({ ...name, x: frame.x + gap, y: frame.y + frame.height / 2 - 4, text: `← ${label}`, anchor: 'start' });
    if (side === 'right') add({ ...name, x: frame.x + frame.width - gap, y: frame.y + frame.height / 2 - 4, text: `${label} →`, anchor: 'end' });
    if (side === 'top') add({ ...name, x: frame.x + frame.width / 2 + 8, y: frame.y + gap + LABEL_MM, text: `↑ ${label}`, anchor: 'start' });
    if (side === 'bottom') add({ ...name, x: frame.x + frame.width / 2 + 8, y: frame.y + frame.height - gap, text: `↓ ${label}`, anchor: 'start' });
  }

  const dccAddress = template(t, 'print.dcc_address', ['address']);
  const noAddress = `⚠ ${t('print.no_address')}`;
  const altitudeText = template(t, 'print.altitude', ['altitude', 'unit']);
  const sensorName = template(t, 'print.sensor_short', ['id']);
  const coordinate = template(t, 'print.coordinate', ['x', 'y']);
  // Texts smaller than the finest detail asked for would show as specks (one pixel is twice the detail).
  const shown = (size: number) => size >= 2 * detailMm;

  // Track labels: turnout number, reference, addresses; a circle on equipment without an address.
  for (const track of tracks) {
    if (track.otherLevel || !track.label) continue;
    const gauge = track.gauge * scale;
    const missing = layers.addresses && track.equipped && (track.addresses.length === 0 || track.addresses.some((address) => address <= 0));
    if (missing) add({ kind: 'circle', layer: 'labels', cx: px(track.label.x), cy: py(track.label.y), r: gauge / 2 + 3, stroke: PRINT_COLORS.missingAddress, width: 0.35 });
    if (!shown(1.8)) continue;
    const parts: string[] = [];
    if (layers.turnouts && track.turnout) parts.push(`#${track.id}`);
    if (layers.references) parts.push(track.reference);
    const set = track.addresses.filter((address) => address > 0);
    if (layers.addresses && track.equipped && set.length > 0) parts.push(dccAddress({ address: set.join('/') }));
    if (missing) parts.push(noAddress);
    if (parts.length === 0) continue;
    const [x, y] = beside(track.label, gauge / 2 + 1.5);
    add({ kind: 'text', layer: 'labels', x, y, text: parts.join(' · '), size: 1.8, fill: missing ? PRINT_COLORS.missingAddress : PRINT_COLORS.reference, anchor: 'middle', angle: uprightAngle(track.label.heading) });
  }

  // Grades on the other side of the track, and the altitude at each end.
  if (layers.grades && shown(1.8)) {
    for (const track of tracks) {
      if (track.otherLevel || track.grade < GRADE_THRESHOLD || !track.label) continue;
      const gauge = track.gauge * scale;
      const [x, y] = beside(track.label, -(gauge / 2 + 3.5));
      add({ kind: 'text', layer: 'grades', x, y, text: `${numberText(track.grade * 100, 1, language)} %`, size: 1.8, fill: PRINT_COLORS.grades, anchor: 'middle', bold: true, angle: uprightAngle(track.label.heading) });
      for (const port of shown(1.6) ? track.ports : []) {
        const altitude = texts.lengthUnit === 'in' ? port.altitude / 25.4 : port.altitude;
        const [ax, ay] = beside(port, -(gauge / 2 + 2.5));
        add({
          kind: 'text',
          layer: 'grades',
          x: ax,
          y: ay,
          text: altitudeText({ altitude: numberText(altitude, texts.lengthUnit === 'in' ? 2 : 0, language), unit: texts.lengthUnit }),
          size: 1.6,
          fill: PRINT_COLORS.grades,
          anchor: 'middle',
        });
      }
    }
  }

  for (const block of shown(LABEL_MM) ? blocks : []) {
    if (!block.label || block.name === '') continue;
    const [x, y] = beside(block.label, -((block.gauge * scale + 4) / 2 + 3));
    add({ kind: 'text', layer: 'blockNames', x, y, text: block.name, size: LABEL_MM, fill: PRINT_COLORS.block, bold: true, anchor: 'middle', angle: uprightAngle(block.label.heading) });
  }
  for (const sensor of shown(1.8) ? sensors : []) {
    if (!sensor.label) continue;
    const address = layers.addresses ? sensorAddressText(sensor.address) : null;
    const text = sensorName({ id: sensor.id }) + (address ? ` · ${address}` : '');
    const [x, y] = beside(sensor.label, sensor.gauge * scale / 2 + 2.2);
    add({ kind: 'text', layer: 'blockNames', x, y, text, size: 1.8, fill: PRINT_COLORS.sensor, bold: true, anchor: 'middle', angle: uprightAngle(sensor.label.heading) });
  }

  // Coordinates of the track ends, placed away from the plan's centre; the axes at the corner.
  if (layers.coordinates && plan.bounds) {
    const unit = options.coordinateUnit;
    const cx = (plan.bounds.minX + plan.bounds.maxX) / 2;
    const cy = (plan.bounds.minY + plan.bounds.maxY) / 2;
    for (const end of plan.ends) {
      if (end.x < world.minX - margin || end.x > world.maxX + margin || end.y < world.minY - margin || end.y > world.maxY + margin) continue;
      add({ kind: 'circle', layer: 'coordinates', cx: px(end.x), cy: py(end.y), r: 0.5, fill: PRINT_COLORS.coordinates });
      if (!shown(1.6)) continue;
      const x = coordinateText(end.dx, unit, language);
      const y = coordinateText(end.dy, unit, language);
      if (x === '0' && y === '0') continue;
      const right = end.x >= cx;
      const up = end.y >= cy;
      add({
        kind: 'text',
        layer: 'coordinates',
        x: px(end.x) + (right ? 1.2 : -1.2),
        y: py(end.y) + (up ? -1.2 : 2.6),
        text: coordinate({ x, y }),
        size: 1.6,
        fill: PRINT_COLORS.coordinates,
        anchor: right ? 'start' : 'end',
      });
    }
    const ox = px(plan.bounds.minX);
    const oy = py(plan.bounds.minY);
    const symbol = t(`print.units.${unit}`);
    const arrow = { kind: 'line' as const, layer: 'coordinates' as const, stroke: PRINT_COLORS.coordinates, width: 0.3 };
    add({ ...arrow, points: [[ox, oy], [ox + 15, oy], [ox + 13.5, oy - 0.8], [ox + 15, oy], [ox + 13.5, oy + 0.8]] });
    add({ ...arrow, points: [[ox, oy], [ox, oy - 15], [ox - 0.8, oy - 13.5], [ox, oy - 15], [ox + 0.8, oy - 13.5]] });
    const axis = { kind: 'text' as const, layer: 'coordinates' as const, size: 1.8, fill: PRINT_COLORS.coordinates, bold: true };
    add({ ...axis, x: ox + 16, y: oy + 0.6, text: `X (${symbol})` });
    add({ ...axis, x: ox + 1, y: oy - 16, text: `Y (${symbol})` });
    add({ ...axis, x: ox - 1, y: oy + 2.4, text: '0', anchor: 'end' });
  }

  return {
    width: layout.width,
    height: layout.height,
    viewBox: { x: usable.x - 1, y: usable.y - 1, width: usable.width + 2, height: usable.height + 2 },
    frame,
    content,
    footer: layout.footer ? drawFooter(sheets, sheet, options, texts) : [],
  };
}

function drawFooter(sheets: SheetPlan, sheet: PlannedSheet, options: PrintOptions, texts: SheetTexts): Shape[] {
  const { layout, scale } = sheets;
  const { usable } = layout;
  const { t, language } = texts;
  const shapes: Shape[] = [];
  const baseline = usable.y + usable.height - 3;
  const text = { kind: 'text' as const, layer: 'footer' as const, y: baseline, size: 2.6, fill: PRINT_COLORS.footer };
  let right = usable.x + usable.width;
  if (options.layers.titleBlock) {
    const length = scaleBarMm(usable.width);
    const x0 = right - length;
    const y = baseline - 2.5;
    shapes.push({ kind: 'line', layer: 'footer', points: [[x0, y], [x0 + length, y]], stroke: PRINT_COLORS.footer, width: 0.3 });
    for (let mm = 0; mm <= length; mm += 10) {
      const tick = mm % 50 === 0 ? 2 : 1;
      shapes.push({ kind: 'line', layer: 'footer', points: [[x0 + mm, y - tick], [x0 + mm, y]], stroke: PRINT_COLORS.footer, width: 0.25 });
    }
    const paperText = `${length} mm`;
    const worldMm = Math.round(length / scale);
    shapes.push({
      ...text,
      x: x0 + length / 2,
      y: baseline + 1.6,
      size: 2,
      anchor: 'middle',
      text: options.mode === 'actual' ? t('print.scale_bar', { paper: paperText }) : t('print.scale_bar_fit', { paper: paperText, world: `${formatNumber(worldMm, 0, language)} mm` }),
    });
    right = x0 - 4;
    const rest = `  ·  ${texts.date}  ·  ${t('print.scale', { scale: texts.scaleText })}`;
    shapes.push({ ...text, x: usable.x, text: texts.title + rest, spans: [{ text: texts.title, bold: true }, { text: rest }] });
  }
  if (sheets.sheets.length > 1) {
    const index = sheets.sheets.indexOf(sheet) + 1;
    shapes.push({ ...text, x: right, anchor: 'end', text: `${t('print.page')} ${sheet.label} (${index}/${sheets.sheets.length})` });
  }
  return shapes;
}
