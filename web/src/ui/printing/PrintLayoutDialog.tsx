// The print layout dialog: the options on the left, the sheets as they will
// print on the right, and the print layer that holds every sheet at real size
// once the user presses Print.

import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { closePrintScreen, printWindow } from '../../actions/printing';
import { lengthUnit } from '../../lib/format';
import { sortLevels, type Level } from '../../lib/levels';
import { errorAsText } from '../../lib/messages';
import {
  LAYERS,
  OVERLAPS,
  PAPER_NAMES,
  PRINT_OPTIONS_KEY,
  pageSetup,
  readPrintOptions,
  type CoordinateUnit,
  type GridKind,
  type LayerName,
  type Orientation,
  type PaperName,
  type PrintOptions,
} from '../../lib/print/options';
import { buildPlan, type LevelChoice, type Plan } from '../../lib/print/plan';
import { bestOrientation, planSheets, scaleText, type Bounds, type PlannedSheet, type SheetPlan } from '../../lib/print/planning';
import { drawSheet, type DrawnSheet, type SheetTexts } from '../../lib/print/sheet';
import { levelsOf } from '../../scene/visibleTracks';
import { catalogueView } from '../../stores/catalogue';
import { useEditStore } from '../../stores/editStore';
import { useProjectStore } from '../../stores/projectStore';
import { readStorage, writeJson } from '../../stores/storage';
import { Dialog, DialogSpacer } from '../kit/Dialog';
import { PrintLayer, StatusArea, pageStyle, type StatusLine } from './PrintLayer';
import { paintSheet } from './paintSheet';
import { SheetSvg } from './SheetSvg';
import './printing.css';

/** User-timing measures the page benchmark reads: one entry per plan built, per planning, per print layer. */
export const PRINT_MEASURES = { plan: 'ferrovanta:print-plan', sheets: 'ferrovanta:print-sheets', sheet: 'ferrovanta:print-sheet', layer: 'ferrovanta:print-layer' };

function measured<T>(name: string, work: () => T): T {
  const start = performance.now();
  const result = work();
  performance.measure?.(name, { start, end: performance.now() });
  return result;
}

const NO_BOUNDS: Bounds = { minX: 0, minY: 0, maxX: 1, maxY: 1 };
const PRESETS = [
  { count: 1, cols: 1, rows: 1 },
  { count: 2, cols: 2, rows: 1 },
  { count: 4, cols: 2, rows: 2 },
];
const COUNTS = [1, 2, 3, 4, 5, 6];

/** The plan of the mirror, rebuilt only when one of its inputs changes (never for trains). */
function usePlan(choice: LevelChoice): Plan {
  const tracks = useProjectStore((state) => state.infra.tracks.entities);
  const infra = useProjectStore(catalogueView);
  const blocks = useProjectStore((state) => state.infra.blocks.entities);
  const trackToBlock = useProjectStore((state) => state.infra.trackToBlock);
  const sensors = useProjectStore((state) => state.infra.sensors.entities);
  const sensorSegments = useProjectStore((state) => state.sensorSegments);
  const baseboard = useProjectStore((state) => state.baseboard);
  const projectScale = useEditStore((state) => state.projectMetadata?.scale);
  return useMemo(
    () => measured(PRINT_MEASURES.plan, () => buildPlan({ tracks, infra, blocks, trackToBlock, sensors, sensorSegments, baseboard, projectScale }, choice)),
    [tracks, infra, blocks, trackToBlock, sensors, sensorSegments, baseboard, projectScale, choice],
  );
}

function storedOptions(language: string): PrintOptions {
  return readPrintOptions(readStorage(PRINT_OPTIONS_KEY), language);
}

function Group({ title, children, testId }: { title: string; children: ReactNode; testId?: string }) {
  return (
    <fieldset className="fvu-print-group" data-testid={testId}>
      <legend>{title}</legend>
      {children}
    </fieldset>
  );
}

function Check({ label, title, checked, disabled, onChange, testId }: { label: string; title?: string; checked: boolean; disabled?: boolean; onChange: (value: boolean) => void; testId: string }) {
  return (
    <label className="fvu-check" title={title}>
      <input type="checkbox" checked={checked} disabled={disabled} data-testid={testId} onChange={(event) => onChange(event.target.checked)} />
      {label}
    </label>
  );
}

/** How many sheets across or down, fitted mode. */
function CountSelect({ label, value, testId, onChange }: { label: string; value: number; testId: string; onChange: (value: number) => void }) {
  return (
    <label className="fvu-print-inline">
      {label}
      <select className="fvu-input" value={value} data-testid={testId} onChange={(event) => onChange(Number(event.target.value))}>
        {COUNTS.map((count) => (
          <option key={count} value={count}>
            {count}
          </option>
        ))}
      </select>
    </label>
  );
}

/**
 * A drawn sheet on a canvas of its box's size in device pixels, painted when
 * the box is first laid out and again when it changes size. The size comes
 * from the resize observer: reading it off each canvas would lay out the
 * whole preview again for every sheet.
 */
function SheetCanvas({ sheet }: { sheet: DrawnSheet }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const canvas = ref.current;
    if (!canvas || typeof ResizeObserver === 'undefined') return;
    const resized = new ResizeObserver(([entry]) => {
      const ratio = window.devicePixelRatio || 1;
      const device = entry.devicePixelContentBoxSize?.[0];
      const width = Math.max(1, Math.round(device ? device.inlineSize : entry.contentRect.width * ratio));
      const height = Math.max(1, Math.round(device ? device.blockSize : entry.contentRect.height * ratio));
      if (canvas.width === width && canvas.height === height && canvas.dataset.painted) return;
      canvas.width = width;
      canvas.height = height;
      const ctx = canvas.getContext('2d');
      if (!ctx) return;
      paintSheet(ctx, sheet, width, height);
      canvas.dataset.painted = 'true';
    });
    delete canvas.dataset.painted;
    resized.observe(canvas);
    return () => resized.disconnect();
  }, [sheet]);
  return <canvas ref={ref} className="fvu-print-canvas" />;
}

/** The sheets drawn at real size for printing, and what they were drawn from. */
interface PrintedSheets {
  sheets: SheetPlan;
  texts: SheetTexts;
  options: PrintOptions;
  drawn: DrawnSheet[];
}

/** What every sheet of the preview is drawn from; a new value when any of it changes. */
interface PreviewInputs {
  plan: Plan;
  sheets: SheetPlan;
  options: PrintOptions;
  texts: SheetTexts;
  /** What half a device pixel of the preview covers on paper (mm): finer detail is not drawn. */
  detailMm: number;
  /** Sheets drawn so far, kept while the inputs stay: one scrolled out and back is not drawn again. */
  drawn: Map<PlannedSheet, DrawnSheet>;
}

interface PreviewSheetProps {
  inputs: PreviewInputs;
  sheet: PlannedSheet;
  skipped: boolean;
  left: number;
  top: number;
  width: number;
  height: number;
}

/** A sheet of the preview in view: drawn, or left as an empty frame when it is not printed. */
const PreviewSheet = memo(function PreviewSheet({ inputs, sheet, skipped, left, top, width, height }: PreviewSheetProps) {
  let drawn: DrawnSheet | null = null;
  if (!skipped) {
    drawn = inputs.drawn.get(sheet) ?? null;
    if (!drawn) {
      const { plan, sheets, options, texts, detailMm } = inputs;
      drawn = measured(PRINT_MEASURES.sheet, () => drawSheet(plan, sheets, sheet, options, texts, detailMm));
      inputs.drawn.set(sheet, drawn);
    }
  }
  return (
    <div
      className="fvu-print-preview-sheet"
      style={{ left, top, width, height }}
      data-testid="print-preview-sheet"
      data-sheet={sheet.label}
      data-skipped={skipped || undefined}
      data-drawn={drawn ? true : undefined}
    >
      {drawn ? <SheetCanvas sheet={drawn} /> : null}
      <span className="fvu-print-preview-label">{sheet.label}</span>
    </div>
  );
});

const SHEET_GAP_PX = 6;

/** The part of the grid's box (px, from its top-left corner) that the scroller shows. */
interface ViewBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The first and last row and column (inclusive) whose sheets reach into the box; empty ranges when nothing does. */
export function sheetsInView(view: ViewBox, cols: number, rows: number, width: number, height: number, gap: number) {
  const along = (start: number, size: number, cell: number, count: number) => {
    const first = Math.max(0, Math.floor((start + gap) / (cell + gap)));
    const last = Math.min(count - 1, Math.ceil((start + size) / (cell + gap)) - 1);
    return { first, last };
  };
  const c = along(view.left, view.width, width, cols);
  const r = along(view.top, view.height, height, rows);
  return { col0: c.first, col1: c.last, row0: r.first, row1: r.last };
}

/**
 * The sheets of the preview in a scrolling box that keeps the whole grid's
 * size, but only the sheets in view are made: at actual size a plan may have
 * thousands, and laying them all out costs more than drawing the few seen.
 */
function PreviewGrid({ inputs, printed, columnPx }: { inputs: PreviewInputs; printed: Set<PlannedSheet>; columnPx: number }) {
  const { sheets } = inputs;
  const scroller = useRef<HTMLDivElement>(null);
  const inner = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<ViewBox | null>(null);
  const width = columnPx;
  const height = (columnPx * sheets.layout.height) / sheets.layout.width;
  useLayoutEffect(() => {
    const box = scroller.current;
    const grid = inner.current;
    if (!box || !grid) return;
    let size = { width: box.clientWidth, height: box.clientHeight, left: grid.offsetLeft, top: grid.offsetTop };
    const update = () => {
      const next = { left: box.scrollLeft - size.left, top: box.scrollTop - size.top, width: size.width, height: size.height };
      setView((previous) => (previous && previous.left === next.left && previous.top === next.top && previous.width === next.width && previous.height === next.height ? previous : next));
    };
    update();
    box.addEventListener('scroll', update, { passive: true });
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => {
      size = { width: box.clientWidth, height: box.clientHeight, left: grid.offsetLeft, top: grid.offsetTop };
      update();
    });
    resized?.observe(box);
    resized?.observe(grid);
    return () => {
      box.removeEventListener('scroll', update);
      resized?.disconnect();
    };
  }, []);
  const range = view ? sheetsInView(view, sheets.cols, sheets.rows, width, height, SHEET_GAP_PX) : null;
  // Keyed by the range, not the scroll offset: scrolling within the same sheets makes nothing again.
  const shown = useMemo(() => {
    if (!range) return [];
    const out: PlannedSheet[] = [];
    for (let row = range.row0; row <= range.row1; row++) {
      for (let col = range.col0; col <= range.col1; col++) {
        const sheet = sheets.grid[row * sheets.cols + col];
        if (sheet) out.push(sheet);
      }
    }
    return out;
  }, [sheets, range?.col0, range?.col1, range?.row0, range?.row1]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <div ref={scroller} className="fvu-print-preview-grid" data-sheets={sheets.grid.length}>
      <div
        ref={inner}
        className="fvu-print-preview-sheets"
        style={{ width: sheets.cols * (width + SHEET_GAP_PX) - SHEET_GAP_PX, height: sheets.rows * (height + SHEET_GAP_PX) - SHEET_GAP_PX }}
      >
        {shown.map((sheet) => (
          <PreviewSheet
            key={sheet.label}
            inputs={inputs}
            sheet={sheet}
            skipped={!printed.has(sheet)}
            left={sheet.col * (width + SHEET_GAP_PX)}
            top={sheet.row * (height + SHEET_GAP_PX)}
            width={width}
            height={height}
          />
        ))}
      </div>
    </div>
  );
}

export function PrintLayoutDialog() {
  const { t, i18n } = useTranslation();
  const language = i18n.language || 'en';
  const metadata = useEditStore((state) => state.projectMetadata);
  const levelCollection = useProjectStore((state) => state.infra.levels);
  const hasBaseboard = useProjectStore((state) => state.baseboard !== null && state.baseboard !== undefined);
  const [options, setOptionsState] = useState<PrintOptions>(() => storedOptions(navigator.languages?.[0] ?? navigator.language));
  const [levelId, setLevelId] = useState<number | null>(null);
  const [others, setOthers] = useState<'dim' | 'hide'>('dim');
  const [status, setStatus] = useState<StatusLine | null>(null);
  const [printLayerState, setPrintLayer] = useState<PrintedSheets | null>(null);
  const printRequested = useRef(false);
  const printStarted = useRef(0);

  const levels = useMemo(() => sortLevels(levelsOf(levelCollection)).reverse(), [levelCollection]);
  const level: Level | null = levels.find((entry) => entry.id === levelId) ?? null;
  const choice = useMemo<LevelChoice>(() => ({ level, others }), [level, others]);
  const plan = usePlan(choice);
  const unit = lengthUnit(metadata as never);

  const setOptions = (change: Partial<PrintOptions>) => {
    const next = { ...options, ...change };
    setOptionsState(next);
    writeJson(PRINT_OPTIONS_KEY, next);
  };
  const setLayer = (layer: LayerName, value: boolean) => setOptions({ layers: { ...options.layers, [layer]: value } });

  const bounds = plan.bounds ?? NO_BOUNDS;
  const sheets: SheetPlan = useMemo(
    () => measured(PRINT_MEASURES.sheets, () => planSheets(bounds, options, options.orientation, plan.lines)),
    [bounds, options, plan],
  );
  const best = options.mode === 'fit' && plan.bounds ? bestOrientation(bounds, options) : options.orientation;
  const scale = scaleText(sheets.scale, language);
  const title = (metadata?.name || t('print.untitled')) + (level ? ` · ${level.name}` : '');
  const texts: SheetTexts = useMemo(
    () => ({ t, language, lengthUnit: unit, title, date: new Date().toLocaleDateString(language), scaleText: scale }),
    [t, language, unit, title, scale],
  );
  const noTrack = plan.tracks.length === 0;
  const single = sheets.grid.length === 1;

  // The print layer lasts until an option or the plan changes. It is left out
  // at once, in the render that has the change: drawn again for the new
  // sheets before going, it would cost as much as printing them.
  const printLayer = printLayerState && printLayerState.sheets === sheets && printLayerState.texts === texts && printLayerState.options === options ? printLayerState.drawn : null;
  useEffect(() => setPrintLayer(null), [sheets, texts, options]);
  useLayoutEffect(() => {
    if (printLayer && printRequested.current) performance.measure?.(PRINT_MEASURES.layer, { start: printStarted.current, end: performance.now() });
  }, [printLayer]);
  useEffect(() => {
    if (!printLayer || !printRequested.current) return;
    printRequested.current = false;
    printWindow(pageSetup(options)).catch((error: unknown) => setStatus({ text: t('print.print_error', { error: errorAsText(error) }), error: true }));
  }, [printLayer, options, t]);

  const print = () => {
    setStatus(null);
    printRequested.current = true;
    printStarted.current = performance.now();
    setPrintLayer({ sheets, texts, options, drawn: sheets.sheets.map((sheet) => drawSheet(plan, sheets, sheet, options, texts)) });
  };

  const layerNames = LAYERS.filter((layer) => layer !== 'baseboard' || hasBaseboard);
  const allOn = layerNames.every((layer) => options.layers[layer]);
  const allOff = layerNames.every((layer) => !options.layers[layer]);
  const setAll = (value: boolean) => setOptions({ layers: { ...options.layers, ...Object.fromEntries(layerNames.map((layer) => [layer, value])) } });
  const gridUnit = options.coordinateUnit === 'in' ? 'in' : 'cm';
  const previewColumn = Math.max(60, Math.floor(560 / sheets.cols));
  const previewDetail = (0.5 * sheets.layout.width) / (previewColumn * (window.devicePixelRatio || 1));
  const preview: PreviewInputs = useMemo(
    () => ({ plan, sheets, options, texts, detailMm: previewDetail, drawn: new Map() }),
    [plan, sheets, options, texts, previewDetail],
  );
  const printed = useMemo(() => new Set(sheets.sheets), [sheets]);

  return (
    <PrintLayer kind="layout" page={pageStyle(sheets.layout.width, sheets.layout.height, 10)}>
      <Dialog
        title={metadata?.name ? `${t('print.title')} — ${metadata.name}` : t('print.title')}
        subtitle={t('print.subtitle')}
        icon="printer"
        size="xl"
        closable
        testId="print-dialog"
        onClose={closePrintScreen}
        actions={
          <>
            <StatusArea status={status} testId="print-status" />
            <DialogSpacer />
            <button type="button" className="fvu-button fvu-button--primary" disabled={noTrack || sheets.sheets.length === 0} data-testid="print-print" onClick={print}>
              {t('print.print')}
            </button>
          </>
        }
      >
        <div className="fvu-print-body">
          <div className="fvu-print-options">
            <Group title={t('print.paper')}>
              <div className="fvu-print-row">
                <select className="fvu-input" value={options.paper} data-testid="print-paper" onChange={(event) => setOptions({ paper: event.target.value as PaperName })}>
                  {PAPER_NAMES.map((paper) => (
                    <option key={paper} value={paper}>
                      {paper}
                    </option>
                  ))}
                </select>
                <select className="fvu-input" value={options.orientation} aria-label={t('print.orientation')} data-testid="print-orientation" onChange={(event) => setOptions({ orientation: event.target.value as Orientation })}>
                  {(['portrait', 'landscape'] as const).map((value) => (
                    <option key={value} value={value}>
                      {t(`print.${value}`)}
                    </option>
                  ))}
                </select>
              </div>
              {best !== options.orientation ? (
                <button type="button" className="fvu-link-button" data-testid="print-best-orientation" onClick={() => setOptions({ orientation: best })}>
                  {t('print.best_orientation', { orientation: t(`print.${best}`).toLowerCase() })}
                </button>
              ) : null}
            </Group>
            <Group title={t('print.mode')}>
              <div className="fvu-print-row" role="radiogroup">
                {(['actual', 'fit'] as const).map((mode) => (
                  <label key={mode} className="fvu-check" title={t(`print.mode_${mode}_tt`)}>
                    <input type="radio" name="print-mode" checked={options.mode === mode} data-testid={`print-mode-${mode}`} onChange={() => setOptions({ mode })} />
                    {t(`print.mode_${mode}`)}
                  </label>
                ))}
              </div>
              {options.mode === 'fit' ? (
                <>
                  <div className="fvu-print-row">
                    {PRESETS.map((preset) => (
                      <button
                        key={preset.count}
                        type="button"
                        className="fvu-button fvu-button--small"
                        aria-pressed={options.cols === preset.cols && options.rows === preset.rows}
                        data-testid={`print-preset-${preset.count}`}
                        onClick={() => setOptions({ cols: preset.cols, rows: preset.rows })}
                      >
                        {t('print.sheets_preset', { count: preset.count })}
                      </button>
                    ))}
                  </div>
                  <div className="fvu-print-row">
                    <CountSelect label={t('print.columns')} value={options.cols} testId="print-cols" onChange={(cols) => setOptions({ cols })} />
                    <CountSelect label={t('print.rows')} value={options.rows} testId="print-rows" onChange={(rows) => setOptions({ rows })} />
                  </div>
                </>
              ) : null}
            </Group>
            <Group title={t('print.assembly')}>
              <div className="fvu-print-column">
                <Check label={t('print.registration_marks')} title={t('print.registration_marks_tt')} checked={options.registrationMarks} disabled={single} testId="print-marks" onChange={(registrationMarks) => setOptions({ registrationMarks })} />
                <label className="fvu-print-inline">
                  {t('print.overlap')}
                  <select className="fvu-input" value={options.overlap} disabled={single} data-testid="print-overlap" onChange={(event) => setOptions({ overlap: Number(event.target.value) })}>
                    {OVERLAPS.map((mm) => (
                      <option key={mm} value={mm}>
                        {mm} mm
                      </option>
                    ))}
                  </select>
                </label>
                <Check label={t('print.skip_empty')} checked={options.skipEmptyPages} disabled={single} testId="print-skip-empty" onChange={(skipEmptyPages) => setOptions({ skipEmptyPages })} />
              </div>
            </Group>
            {levels.length > 0 ? (
              <Group title={t('print.level_label')}>
                <div className="fvu-print-column">
                  <select className="fvu-input" value={levelId ?? ''} data-testid="print-level" onChange={(event) => setLevelId(event.target.value === '' ? null : Number(event.target.value))}>
                    <option value="">{t('levels.all')}</option>
                    {levels.map((entry) => (
                      <option key={entry.id} value={entry.id}>
                        {t('levels.option', { name: entry.name, altitude: unit === 'in' ? Math.round((entry.altitude / 25.4) * 100) / 100 : Math.round(entry.altitude), unit })}
                      </option>
                    ))}
                  </select>
                  {level ? <Check label={t('print.other_levels')} checked={others === 'dim'} testId="print-other-levels" onChange={(dim) => setOthers(dim ? 'dim' : 'hide')} /> : null}
                </div>
              </Group>
            ) : null}
            <Group title={t('print.layers_label')}>
              <div className="fvu-print-layers">
                {layerNames.map((layer) => (
                  <Check
                    key={layer}
                    label={t(`print.layers.${layer}`)}
                    title={layer === 'addresses' || layer === 'blocks' ? t(`print.layers.${layer}_tt`) : undefined}
                    checked={options.layers[layer]}
                    testId={`print-layer-${layer}`}
                    onChange={(value) => setLayer(layer, value)}
                  />
                ))}
              </div>
              <div className="fvu-print-row">
                <button type="button" className="fvu-button fvu-button--small" disabled={allOn} data-testid="print-select-all" onClick={() => setAll(true)}>
                  {t('print.select_all')}
                </button>
                <button type="button" className="fvu-button fvu-button--small" disabled={allOff} data-testid="print-select-none" onClick={() => setAll(false)}>
                  {t('print.select_none')}
                </button>
              </div>
              <div className="fvu-print-row">
                <label className="fvu-print-inline">
                  {t('print.grid')}
                  <select className="fvu-input" value={options.grid} data-testid="print-grid" onChange={(event) => setOptions({ grid: event.target.value as GridKind })}>
                    <option value="none">{t('print.grid_none')}</option>
                    <option value="fine">1 {gridUnit}</option>
                    <option value="coarse">10 {gridUnit}</option>
                  </select>
                </label>
                <label className="fvu-print-inline" title={t('print.unit_tt')}>
                  {t('print.unit')}
                  <select className="fvu-input" value={options.coordinateUnit} data-testid="print-unit" onChange={(event) => setOptions({ coordinateUnit: event.target.value as CoordinateUnit })}>
                    {(['mm', 'cm', 'in'] as const).map((value) => (
                      <option key={value} value={value}>
                        {t(`print.units.${value}_long`)}
                      </option>
                    ))}
                  </select>
                </label>
              </div>
              {options.layers.coordinates ? (
                <p className="fvu-hint">{t('print.coordinates_hint', { unit: t(`print.units.${options.coordinateUnit}_name`), origin: t('print.origin_lower_left') })}</p>
              ) : null}
            </Group>
          </div>
          <div className="fvu-print-preview">
            {noTrack ? (
              <p className="fvu-hint" data-testid="print-empty">{t('print.empty')}</p>
            ) : (
              <>
                <div className="fvu-print-summary" data-testid="print-summary" data-sheets={sheets.sheets.length} data-cols={sheets.cols} data-rows={sheets.rows}>
                  {t('print.summary', { count: sheets.sheets.length, cols: sheets.cols, rows: sheets.rows, scale })}
                </div>
                {/* A new grid for each count of sheets starts scrolled to its first one. */}
                <PreviewGrid key={`${sheets.cols}×${sheets.rows}`} inputs={preview} printed={printed} columnPx={previewColumn} />
                {options.registrationMarks && sheets.sheets.length > 1 ? <p className="fvu-hint">{t('print.assembly_hint')}</p> : null}
              </>
            )}
          </div>
        </div>
      </Dialog>
      {printLayer ? (
        <div className="fvu-print-only fvu-print-sheets" data-testid="print-layer" data-sheets={printLayer.length}>
          {printLayer.map((sheet, index) => (
            <div key={index} className="fvu-print-page">
              <SheetSvg sheet={sheet} label={sheets.sheets[index]?.label ?? ''} print />
            </div>
          ))}
        </div>
      ) : null}
    </PrintLayer>
  );
}
