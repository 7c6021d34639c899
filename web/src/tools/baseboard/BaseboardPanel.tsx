// The baseboard section of the side bar: its summary, the shape choice with
// the fit, draw and edit-in-view buttons, the dimensions of a template or the
// corners of a free outline, the margins, a sketch of the board and the last
// error. Values are typed in the length unit; a change is previewed in the
// view at once and sent on Enter or when the field is left.

import { useEffect, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { Baseboard, BaseboardTemplate } from '../../bridge/types';
import { applyTemplate, BOARD_SHAPES, boardError, L_ARROWS, marginBand, ORIENTATIONS, readBaseboard, shapeOf, U_ARROWS, type BoardShape } from '../../lib/baseboard';
import { DEFAULT_BOARD_MARGIN_MM, edgeMargin } from '../../lib/baseboardCheck';
import { formatNumber, fromDisplayLength, lengthUnit, toDisplayLength, type LengthDisplayUnit } from '../../lib/format';
import { cornerName, edgeName } from '../../lib/layoutChecks';
import { messageText } from '../../lib/messages';
import { outlineBounds } from '../../lib/terrainGrid';
import { useEditStore } from '../../stores/editStore';
import { useProjectStore } from '../../stores/projectStore';
import { CollapsibleSection } from '../../ui/kit/controls';
import {
  applyBoardTemplate,
  chooseShape,
  deleteBoard,
  fitBoard,
  leaveBoardPanel,
  previewBoard,
  sendBoard,
  showBoardError,
  startDrawing,
  startEditing,
  stopBoardTool,
} from './actions';
import { useBoardStore } from './boardStore';
import './baseboard.css';

export const BOARD_SECTION_KEYS = {
  shape: 'ferrovanta-baseboard-section-shape',
  dimensions: 'ferrovanta-baseboard-section-dimensions',
  corners: 'ferrovanta-baseboard-section-corners',
  margins: 'ferrovanta-baseboard-section-margins',
} as const;

/** A typed length (decimal comma accepted) in mm; null when it is no number. */
export function parseLength(text: string, unit: LengthDisplayUnit): number | null {
  const trimmed = text.trim();
  if (!/^[+-]?(\d+([.,]\d*)?|[.,]\d+)$/.test(trimmed)) return null;
  const value = Number.parseFloat(trimmed.replace(',', '.'));
  return Number.isFinite(value) ? fromDisplayLength(value, unit) : null;
}

const decimalsOf = (unit: LengthDisplayUnit) => (unit === 'in' ? 2 : 1);

/** A number with exactly `decimals` decimals ("1.20" m). */
export function fixedNumber(value: number, decimals: number, language: string): string {
  return new Intl.NumberFormat(language, { useGrouping: false, minimumFractionDigits: decimals, maximumFractionDigits: decimals }).format(value);
}

export function BaseboardPanel() {
  const { t, i18n } = useTranslation();
  const isEdit = useEditStore((state) => state.appMode === 'Edit');
  const stored = useProjectStore((state) => state.baseboard);
  const board = readBaseboard(stored);
  const unit = useEditStore((state) => lengthUnit(state.projectMetadata));
  // Leaving the panel (folding it, leaving Edit mode) forgets what it was doing.
  useEffect(() => () => leaveBoardPanel(), []);
  useEffect(() => {
    if (!isEdit) leaveBoardPanel();
  }, [isEdit]);
  const metres = (mm: number) => fixedNumber(mm / 1000, 2, i18n.language);
  let summary = t('baseboard.group.none');
  if (board) {
    const bounds = outlineBounds(board.outline);
    summary = t('baseboard.group.summary', {
      shape: t(`baseboard.shape.${shapeOf(board)}`),
      width: metres(bounds.maxX - bounds.minX),
      depth: metres(bounds.maxY - bounds.minY),
      margin: `${formatNumber(toDisplayLength(board.margin ?? DEFAULT_BOARD_MARGIN_MM, unit, decimalsOf(unit)), decimalsOf(unit), i18n.language)} ${unit}`,
    });
  }
  return (
    <div className="fvu-board" data-testid="baseboard-group">
      <div className="fvu-board-summary" data-testid="baseboard-summary">
        {summary}
      </div>
      {isEdit ? <BoardEditor board={board} unit={unit} /> : <div className="fvu-list-help">{t('baseboard.group.edit_mode_only')}</div>}
    </div>
  );
}

function BoardEditor({ board, unit }: { board: Baseboard | null; unit: LengthDisplayUnit }) {
  const { t } = useTranslation();
  const editing = useBoardStore((state) => state.editing);
  const drawing = useBoardStore((state) => state.drawing);
  const error = useBoardStore((state) => state.error);
  const preview = useBoardStore((state) => state.preview);
  const shape = shapeOf(board);
  return (
    <>
      <CollapsibleSection title={t('baseboard.section_shape')} storageKey={BOARD_SECTION_KEYS.shape} holds={['frame-shapes', 'frame-fit']}>
        <div className="fvu-board-shapes" data-assist="frame-shapes" role="radiogroup">
          {BOARD_SHAPES.map((option) => (
            <button
              key={option}
              type="button"
              role="radio"
              aria-checked={shape === option}
              className="fvu-tile"
              data-active={shape === option || undefined}
              data-testid={`baseboard-shape-${option}`}
              onClick={() => void chooseShape(option)}
            >
              <ShapeIcon shape={option} />
              <span>{t(`baseboard.shape.${option}`)}</span>
            </button>
          ))}
        </div>
        <div className="fvu-board-actions">
          <button type="button" className="fvu-button" data-assist="frame-fit" title={t('baseboard.fit_hint')} data-testid="baseboard-fit" onClick={() => void fitBoard()}>
            {t('baseboard.fit')}
          </button>
          <button type="button" className="fvu-button" data-active={drawing || undefined} data-testid="baseboard-draw" onClick={() => (drawing ? stopBoardTool() : startDrawing())}>
            {t(drawing ? 'baseboard.stop_drawing' : 'baseboard.draw')}
          </button>
          {board ? (
            <button type="button" className="fvu-button" data-active={editing || undefined} data-testid="baseboard-edit" onClick={() => (editing ? stopBoardTool() : startEditing())}>
              {t(editing ? 'baseboard.stop_editing' : 'baseboard.edit_in_view')}
            </button>
          ) : null}
        </div>
        {board || preview ? <BoardSketch board={preview ?? board!} /> : <div className="fvu-list-help">{t('baseboard.none_hint')}</div>}
      </CollapsibleSection>
      {board?.template ? <DimensionsSection board={board} template={board.template} unit={unit} /> : null}
      {board && !board.template ? <CornersSection board={board} unit={unit} /> : null}
      {board ? <MarginsSection board={board} unit={unit} /> : null}
      {error ? (
        <div className="fvu-field-error fvu-board-error" role="alert" data-testid="baseboard-error">
          {messageText(error, t)}
        </div>
      ) : null}
      {board ? (
        <button type="button" className="fvu-button fvu-board-delete" data-testid="baseboard-delete" onClick={() => void deleteBoard()}>
          {t('baseboard.delete')}
        </button>
      ) : null}
    </>
  );
}

function ShapeIcon({ shape }: { shape: BoardShape }) {
  const paths: Record<BoardShape, string> = {
    Rectangle: 'M2 4h16v12H2z',
    L: 'M2 2h6v10h10v6H2z',
    U: 'M2 2h5v9h6V2h5v16H2z',
    Free: 'M3 15 6 3l7 3 5-2-2 12-6-3z',
  };
  return (
    <svg width="20" height="20" viewBox="0 0 20 20" aria-hidden="true">
      <path d={paths[shape]} fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinejoin="round" />
    </svg>
  );
}

/** A length field: previewed as typed, sent on Enter or when left; shows the stored value again after. */
function LengthField({
  label,
  value,
  unit,
  testId,
  placeholder,
  optional = false,
  onPreview,
  onCommit,
  onHover,
}: {
  label: string;
  value: number | null;
  unit: LengthDisplayUnit;
  testId: string;
  placeholder?: number;
  optional?: boolean;
  onPreview: (mm: number | null) => void;
  onCommit: (mm: number | null) => void;
  onHover?: (over: boolean) => void;
}) {
  const { i18n } = useTranslation();
  const decimals = decimalsOf(unit);
  const shown = (mm: number | null) => (mm === null ? '' : formatNumber(toDisplayLength(mm, unit, decimals), decimals, i18n.language));
  const [text, setText] = useState(() => shown(value));
  // Typed and not yet sent: the text stays as typed; otherwise it shows the stored value.
  const [dirty, setDirty] = useState(false);
  useEffect(() => {
    if (!dirty) setText(shown(value));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [value, dirty, unit, i18n.language]);
  const parsed = (typed: string): { ok: boolean; mm: number | null } => {
    if (typed.trim() === '') return { ok: optional, mm: null };
    const mm = parseLength(typed, unit);
    return { ok: mm !== null, mm };
  };
  const commit = () => {
    if (!dirty) return;
    setDirty(false);
    const result = parsed(text);
    if (!result.ok) {
      showBoardError('baseboard.error.invalid');
      setText(shown(value));
      return;
    }
    if (result.mm === value) {
      previewBoard(null);
      return;
    }
    onCommit(result.mm);
  };
  return (
    <label className="fvu-board-field" onMouseEnter={() => onHover?.(true)} onMouseLeave={() => onHover?.(false)}>
      <span className="fvu-board-field-label">{label}</span>
      <span className="fvu-with-unit">
        <input
          className="fvu-input"
          type="text"
          inputMode="decimal"
          value={text}
          placeholder={placeholder === undefined ? undefined : shown(placeholder)}
          data-testid={testId}
          onChange={(event) => {
            setDirty(true);
            setText(event.target.value);
            const result = parsed(event.target.value);
            if (result.ok) onPreview(result.mm);
          }}
          onKeyDown={(event: KeyboardEvent<HTMLInputElement>) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              commit();
            }
          }}
          onBlur={commit}
        />
        <span className="fvu-unit">{unit}</span>
      </span>
    </label>
  );
}

/** Shows a board in the view when it would pass the checks; otherwise the stored one stays. */
function previewIfValid(board: Baseboard): void {
  previewBoard(boardError(board) ? null : board);
}

type TemplateKey = 'width' | 'depth' | 'x_arm' | 'y_arm' | 'arm' | 'base';

function DimensionsSection({ board, template, unit }: { board: Baseboard; template: BaseboardTemplate; unit: LengthDisplayUnit }) {
  const { t } = useTranslation();
  const changed = (key: TemplateKey | 'x' | 'y', mm: number): BaseboardTemplate =>
    key === 'x' || key === 'y' ? { ...template, origin: { ...template.origin, [key]: mm } } : ({ ...template, [key]: mm } as BaseboardTemplate);
  const originCorner = board.outline.findIndex((p) => p.x === template.origin.x && p.y === template.origin.y);
  const name = originCorner >= 0 ? cornerName(originCorner) : null;
  const keys: TemplateKey[] = template.type === 'L' ? ['width', 'depth', 'x_arm', 'y_arm'] : template.type === 'U' ? ['width', 'depth', 'arm', 'base'] : ['width', 'depth'];
  const field = (key: TemplateKey | 'x' | 'y', label: string) => (
    <LengthField
      key={key}
      label={label}
      value={key === 'x' || key === 'y' ? template.origin[key] : (template as unknown as Record<string, number>)[key]}
      unit={unit}
      testId={`baseboard-field-${key}`}
      onPreview={(mm) => mm !== null && previewIfValid(applyTemplate(board, changed(key, mm)))}
      onCommit={(mm) => mm !== null && void applyBoardTemplate(changed(key, mm))}
    />
  );
  const oriented = template.type !== 'Rectangle' ? template : null;
  return (
    <CollapsibleSection title={t('baseboard.section_dimensions')} storageKey={BOARD_SECTION_KEYS.dimensions}>
      {name ? <div className="fvu-subheading">{t('baseboard.vertex', { name })}</div> : null}
      <div className="fvu-board-grid">
        {field('x', name ? t('baseboard.corner_x', { name }) : t('baseboard.field.x'))}
        {field('y', name ? t('baseboard.corner_y', { name }) : t('baseboard.field.y'))}
        {keys.map((key) => field(key, t(`baseboard.field.${key}`)))}
      </div>
      {oriented ? (
        <div className="fvu-board-orientation">
          <span className="fvu-board-field-label">{t(oriented.type === 'L' ? 'baseboard.field.l_corner' : 'baseboard.field.u_base')}</span>
          <div className="fvu-board-arrows" role="radiogroup">
            {ORIENTATIONS.map((orientation) => (
              <button
                key={orientation}
                type="button"
                role="radio"
                aria-checked={oriented.orientation === orientation}
                className="fvu-button fvu-board-arrow"
                data-active={oriented.orientation === orientation || undefined}
                data-testid={`baseboard-orientation-${orientation}`}
                onClick={() => oriented.orientation !== orientation && void applyBoardTemplate({ ...oriented, orientation })}
              >
                {(oriented.type === 'L' ? L_ARROWS : U_ARROWS)[orientation]}
              </button>
            ))}
          </div>
        </div>
      ) : null}
    </CollapsibleSection>
  );
}

function CornersSection({ board, unit }: { board: Baseboard; unit: LengthDisplayUnit }) {
  const { t } = useTranslation();
  const moved = (index: number, key: 'x' | 'y', mm: number): Baseboard => {
    const outline = board.outline.slice();
    outline[index] = { ...outline[index], [key]: mm };
    return { ...board, outline, template: null };
  };
  return (
    <CollapsibleSection title={t('baseboard.section_corners')} meta={board.outline.length} storageKey={BOARD_SECTION_KEYS.corners} defaultOpen={false}>
      <div className="fvu-board-grid">
        {board.outline.flatMap((corner, index) =>
          (['x', 'y'] as const).map((key) => (
            <LengthField
              key={`${index}-${key}`}
              label={t(key === 'x' ? 'baseboard.corner_x' : 'baseboard.corner_y', { name: cornerName(index) })}
              value={corner[key]}
              unit={unit}
              testId={`baseboard-corner-${key}-${index}`}
              onHover={(over) => useBoardStore.setState({ hoveredCorner: over ? index : null })}
              onPreview={(mm) => mm !== null && previewIfValid(moved(index, key, mm))}
              onCommit={(mm) => mm !== null && void sendBoard(moved(index, key, mm))}
            />
          )),
        )}
      </div>
    </CollapsibleSection>
  );
}

function MarginsSection({ board, unit }: { board: Baseboard; unit: LengthDisplayUnit }) {
  const { t, i18n } = useTranslation();
  const n = board.outline.length;
  const withMargin = (mm: number | null): Baseboard => ({ ...board, margin: mm });
  const withEdge = (edge: number, mm: number | null): Baseboard => {
    const edge_margins = board.outline.map((_, i) => board.edge_margins[i] ?? null);
    edge_margins[edge] = mm;
    return { ...board, edge_margins };
  };
  const decimals = decimalsOf(unit);
  const length = (edge: number) => {
    const a = board.outline[edge];
    const b = board.outline[(edge + 1) % n];
    return `${formatNumber(toDisplayLength(Math.hypot(b.x - a.x, b.y - a.y), unit, decimals), decimals, i18n.language)} ${unit}`;
  };
  const check = (mm: number | null, send: () => Baseboard) => {
    if (mm !== null && mm < 0) {
      showBoardError('baseboard.error.invalid_margin');
      return;
    }
    void sendBoard(send());
  };
  return (
    <CollapsibleSection title={t('baseboard.section_margins')} storageKey={BOARD_SECTION_KEYS.margins}>
      <LengthField
        label={t('baseboard.margin')}
        value={board.margin ?? DEFAULT_BOARD_MARGIN_MM}
        unit={unit}
        testId="baseboard-margin"
        onPreview={(mm) => mm !== null && mm >= 0 && previewIfValid(withMargin(mm))}
        onCommit={(mm) => check(mm, () => withMargin(mm))}
      />
      <div className="fvu-hint">{t('baseboard.margin_help')}</div>
      <div className="fvu-board-grid">
        {board.outline.map((_, edge) => (
          <LengthField
            key={edge}
            label={t('baseboard.edge', { name: edgeName(edge, n), length: length(edge) })}
            value={board.edge_margins[edge] ?? null}
            placeholder={edgeMargin({ ...board, edge_margins: null }, edge)}
            optional
            unit={unit}
            testId={`baseboard-edge-margin-${edge}`}
            onHover={(over) => useBoardStore.setState({ hoveredEdge: over ? edge : null })}
            onPreview={(mm) => (mm === null || mm >= 0) && previewIfValid(withEdge(edge, mm))}
            onCommit={(mm) => check(mm, () => withEdge(edge, mm))}
          />
        ))}
      </div>
    </CollapsibleSection>
  );
}

const SKETCH = { width: 240, height: 120, padding: 16 };

/** The outline drawn small, with its corner letters, the margin band and the hovered edge. */
function BoardSketch({ board }: { board: Baseboard }) {
  const hoveredEdge = useBoardStore((state) => state.hoveredEdge);
  const b = outlineBounds(board.outline);
  const scale = Math.min((SKETCH.width - 2 * SKETCH.padding) / Math.max(1, b.maxX - b.minX), (SKETCH.height - 2 * SKETCH.padding) / Math.max(1, b.maxY - b.minY));
  const ox = (SKETCH.width - (b.maxX - b.minX) * scale) / 2;
  const oy = (SKETCH.height - (b.maxY - b.minY) * scale) / 2;
  const at = (p: { x: number; y: number }) => ({ x: ox + (p.x - b.minX) * scale, y: SKETCH.height - oy - (p.y - b.minY) * scale });
  const points = board.outline.map(at);
  const line = (list: { x: number; y: number }[]) => list.map((p) => `${p.x.toFixed(1)},${p.y.toFixed(1)}`).join(' ');
  const band = marginBand(board).map((run) => run.map(at));
  const n = points.length;
  return (
    <svg className="fvu-board-sketch" width={SKETCH.width} height={SKETCH.height} viewBox={`0 0 ${SKETCH.width} ${SKETCH.height}`} data-testid="baseboard-sketch">
      <polygon points={line(points)} className="fvu-board-sketch-outline" />
      {band.map((run, i) => (
        <polyline key={i} points={line(run)} className="fvu-board-sketch-band" />
      ))}
      {hoveredEdge !== null && hoveredEdge < n ? <polyline points={line([points[hoveredEdge], points[(hoveredEdge + 1) % n]])} className="fvu-board-sketch-hovered" /> : null}
      {points.map((p, i) => {
        const prev = points[(i - 1 + n) % n];
        const next = points[(i + 1) % n];
        // Outward along the bisector: away from the middle of the two neighbours' directions.
        const u = unit2(p.x - prev.x, p.y - prev.y);
        const v = unit2(p.x - next.x, p.y - next.y);
        const d = unit2(u.x + v.x, u.y + v.y);
        return (
          <text key={i} x={p.x + d.x * 8} y={p.y + d.y * 8} className="fvu-board-sketch-letter" textAnchor="middle" dominantBaseline="central">
            {cornerName(i)}
          </text>
        );
      })}
    </svg>
  );
}

function unit2(x: number, y: number): { x: number; y: number } {
  const l = Math.hypot(x, y);
  return l > 1e-9 ? { x: x / l, y: y / l } : { x: 0, y: -1 };
}
