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
import { bestOrientation, planSheets, scaleText, type Bounds, type SheetPlan } from '../../lib/print/planning';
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

// One observer for every sheet of the preview: a plan at actual size may have thousands.
const watched = new Map<Element, () => void>();
let observer: IntersectionObserver | null = null;

function watchUntilSeen(element: Element, onSeen: () => void): () => void {
  observer ??= new IntersectionObserver((entries) => {
    for (const entry of entries) {
      const seen = entry.isIntersecting ? watched.get(entry.target) : undefined;
      if (!seen) continue;
      watched.delete(entry.target);
      observer?.unobserve(entry.target);
      seen();
    }
  });
  watched.set(element, onSeen);
  observer.observe(element);
  return () => {
    watched.delete(element);
    observer?.unobserve(element);
  };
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

interface PreviewSheetProps {
  plan: Plan;
  sheets: SheetPlan;
  sheet: SheetPlan['grid'][number];
  options: PrintOptions;
  texts: SheetTexts;
  skipped: boolean;
  /** What half a device pixel of the preview covers on paper (mm): finer detail is not drawn. */
  detailMm: number;
}

/** A sheet of the preview: drawn once it comes into view, else an empty frame of the paper's proportions. */
const PreviewSheet = memo(function PreviewSheet({ plan, sheets, sheet, options, texts, skipped, detailMm }: PreviewSheetProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [seen, setSeen] = useState(typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    const element = ref.current;
    if (!element || seen) return;
    return watchUntilSeen(element, () => setSeen(true));
  }, [seen]);
  const drawn = useMemo(
    () => (seen && !skipped ? measured(PRINT_MEASURES.sheet, () => drawSheet(plan, sheets, sheet, options, texts, detailMm)) : null),
    [seen, skipped, plan, sheets, sheet, options, texts, detailMm],
  );
  return (
    <div ref={ref} className="fvu-print-preview-sheet" data-testid="print-preview-sheet" data-sheet={sheet.label} data-skipped={skipped || undefined} data-drawn={drawn ? true : undefined}>
      {drawn ? <SheetCanvas sheet={drawn} /> : null}
      <span className="fvu-print-preview-label">{sheet.label}</span>
    </div>
  );
});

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
  const printed = new Set(sheets.sheets);
  const previewWidth = sheets.layout.width;
  const previewHeight = sheets.layout.height;
  const previewColumn = Math.max(60, Math.floor(560 / sheets.cols));
  const previewDetail = (0.5 * previewWidth) / (previewColumn * (window.devicePixelRatio || 1));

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
                    <label className="fvu-print-inline">
                      {t('print.columns')}
                      <select className="fvu-input" value={options.cols} data-testid="print-cols" onChange={(event) => setOptions({ cols: Number(event.target.value) })}>
                        {COUNTS.map((count) => (
                          <option key={count} value={count}>
                            {count}
                          </option>
                        ))}
                      </select>
                    </label>
                    <label className="fvu-print-inline">
                      {t('print.rows')}
                      <select className="fvu-input" value={options.rows} data-testid="print-rows" onChange={(event) => setOptions({ rows: Number(event.target.value) })}>
                        {COUNTS.map((count) => (
                          <option key={count} value={count}>
                            {count}
                          </option>
                        ))}
                      </select>
                    </label>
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
                {/* A new grid for each count of sheets: thousands of sheets put in among the ones kept would each look for their place. */}
                <div
                  key={`${sheets.cols}×${sheets.rows}`}
                  className="fvu-print-preview-grid"
                  style={{ gridTemplateColumns: `repeat(${sheets.cols}, ${previewColumn}px)`, ['--sheet-ratio' as string]: `${previewWidth} / ${previewHeight}` }}
                >
                  {sheets.grid.map((sheet) => (
                    <PreviewSheet key={sheet.label} plan={plan} sheets={sheets} sheet={sheet} options={options} texts={texts} skipped={!printed.has(sheet)} detailMm={previewDetail} />
                  ))}
                </div>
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
