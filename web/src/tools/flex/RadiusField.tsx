// The radius field of flexible shaping: a radius, an extent (angle or length)
// and a side bend the open flexible track into an arc, then a straight. Typing
// applies 150 ms after the last key; Enter applies at once (in the suggestion
// bar it then lays the next piece once the shape is stored); Escape puts back
// the shape the pass started from (in the bar it also ends the laying).
// Two variants: "bar" in the suggestion bar while laying, "panel" in the
// track's properties.

import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { FlexNode } from '../../bridge/types';
import { formatNumber, fromDisplayLength, lengthUnit, MM_PER_INCH, type LengthDisplayUnit } from '../../lib/format';
import { useEditStore } from '../../stores/editStore';
import { useMenuPlacement } from '../../ui/kit/menuPlacement';
import { hintKeys, isApplePlatform } from '../../scene/hints';
import { suggestions, useSuggestions } from '../laying/suggestionState';
import { releaseRadius, useFlexShape } from './flexState';
import { convertExtent, parseDecimal, readExtentUnit, stepExtent, stepRadius, writeExtentUnit } from './radiusField';
import { shapeByValue, type ExtentUnit, type Side } from './shape';
import { CommitCycle } from './updates';
import './flex.css';

export const TYPING_DELAY_MS = 150;

const storage = (): Storage | null => (typeof localStorage === 'undefined' ? null : localStorage);

const toDisplay = (mm: number, unit: LengthDisplayUnit) => (unit === 'in' ? mm / MM_PER_INCH : mm);
/** A value for the text field: a point, at most 1 decimal in mm, 2 in inches. */
const fieldText = (value: number | null, decimals: number) => (value === null ? '' : String(Math.round(value * 10 ** decimals) / 10 ** decimals));

interface Pass {
  path: FlexNode[];
  radius: number | null;
  extent: number | null;
  side: Side;
  shaped: boolean;
}

export function RadiusField({ variant }: { variant: 'bar' | 'panel' }) {
  const { t, i18n } = useTranslation();
  const unit = lengthUnit(useEditStore((state) => state.projectMetadata));
  const trackId = useFlexShape((state) => state.trackId);
  const radius = useFlexShape((state) => state.radius);
  const extent = useFlexShape((state) => state.extent);
  const extentUnit = useFlexShape((state) => state.extentUnit);
  const side = useFlexShape((state) => state.side);
  const problem = useFlexShape((state) => state.problem);
  const context = useFlexShape((state) => state.context);
  const epoch = useFlexShape((state) => state.epoch);
  const [radiusText, setRadiusText] = useState('');
  const [extentText, setExtentText] = useState('');
  const [listOpen, setListOpen] = useState(false);
  const [listIndex, setListIndex] = useState(0);
  const focused = useRef(false);
  const pass = useRef<Pass | null>(null);
  const cycle = useRef(new CommitCycle());
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const radiusInput = useRef<HTMLInputElement>(null);
  const presetsButton = useRef<HTMLButtonElement>(null);
  const presetsList = useRef<HTMLUListElement>(null);
  useMenuPlacement(listOpen, presetsButton, presetsList);
  const texts = useRef({ radius: radiusText, extent: extentText });
  texts.current = { radius: radiusText, extent: extentText };
  const lengthDecimals = unit === 'in' ? 2 : 1;

  // The unit chosen last time.
  useEffect(() => {
    const stored = readExtentUnit(storage());
    if (useFlexShape.getState().extentUnit !== stored) useFlexShape.setState({ extentUnit: stored });
  }, []);

  // A new track (or a closed one) starts a new pass with empty fields.
  useEffect(() => {
    pass.current = null;
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    setListOpen(false);
  }, [epoch]);

  // Values changed from the view (an end dragged with a radius) show in the fields unless typing.
  useEffect(() => {
    if (focused.current && timer.current) return;
    setRadiusText(fieldText(radius === null ? null : toDisplay(radius, unit), lengthDecimals));
  }, [radius, unit, lengthDecimals, epoch]);
  useEffect(() => {
    if (focused.current && timer.current) return;
    const shown = extent === null ? null : extentUnit === 'deg' ? extent : toDisplay(extent, unit);
    setExtentText(fieldText(shown, extentUnit === 'deg' ? 1 : lengthDecimals));
  }, [extent, extentUnit, unit, lengthDecimals, epoch]);

  // Alt+R takes the bar's radius field while a piece is shaped.
  useEffect(() => {
    if (variant !== 'bar') return;
    const onKey = (event: KeyboardEvent) => {
      if (!event.altKey || event.ctrlKey || event.metaKey || event.code !== 'KeyR') return;
      if (useSuggestions.getState().shapingTrackId === null) return;
      event.preventDefault();
      event.stopPropagation();
      radiusInput.current?.focus();
      radiusInput.current?.select();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [variant]);

  const disabled = !context || context.bothEndsFixed || trackId === null;

  /** Applies the typed values; false when nothing was shaped. */
  const apply = (values: { radius: string; extent: string; side?: Side; unit?: ExtentUnit } = texts.current): boolean => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const state = useFlexShape.getState();
    const editor = state.editor;
    const ctx = state.context;
    if (!editor || !ctx || ctx.bothEndsFixed) return false;
    const typed = parseDecimal(values.radius);
    if (typed === null) {
      releaseRadius();
      return false;
    }
    if (!pass.current) {
      pass.current = { path: editor.path(), radius: state.radius, extent: state.extent, side: state.side, shaped: false };
      cycle.current.begin();
    }
    const chosenSide = values.side ?? state.side;
    const chosenUnit = values.unit ?? state.extentUnit;
    const r = fromDisplayLength(typed, unit);
    const typedExtent = parseDecimal(values.extent);
    const extentValue = typedExtent === null ? null : chosenUnit === 'deg' ? typedExtent : fromDisplayLength(typedExtent, unit);
    const result = shapeByValue({
      nodes: editor.path(),
      fixed: editor.fixed(),
      radius: r,
      extent: extentValue === null ? null : { value: extentValue, unit: chosenUnit },
      side: chosenSide,
      limit: ctx.maxLength,
    });
    if (!result) return false;
    if ('problem' in result) {
      const start = pass.current;
      if (start.shaped) editor.restore(start.path);
      useFlexShape.setState({ problem: result.problem, radius: start.radius, extent: start.extent, arc: null });
      return false;
    }
    editor.shape(result.nodes, cycle.current.take());
    pass.current.shaped = true;
    useFlexShape.setState({ radius: r, extent: extentValue, side: chosenSide, problem: null, arc: result.arc });
    return true;
  };

  const schedule = (values: { radius: string; extent: string }) => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => apply(values), TYPING_DELAY_MS);
  };

  /** Puts back the shape and values the pass started from. */
  const restore = () => {
    const start = pass.current;
    pass.current = null;
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const state = useFlexShape.getState();
    if (start) {
      if (start.shaped) state.editor?.restore(start.path);
      useFlexShape.setState({ radius: start.radius, extent: start.extent, side: start.side, problem: null, arc: null });
      setRadiusText(fieldText(start.radius === null ? null : toDisplay(start.radius, unit), lengthDecimals));
    } else useFlexShape.setState({ problem: null });
  };

  const presets = context?.suggestions ?? [];

  const onKeyDown = (field: 'radius' | 'extent') => (event: ReactKeyboardEvent<HTMLInputElement>) => {
    event.stopPropagation();
    const key = event.key;
    if (key === 'ArrowUp' || key === 'ArrowDown') {
      event.preventDefault();
      const direction = key === 'ArrowUp' ? 1 : -1;
      if (field === 'radius' && listOpen && presets.length > 0) {
        setListIndex((index) => (index - direction + presets.length) % presets.length);
        return;
      }
      const fine = event.shiftKey;
      if (field === 'radius') {
        const next = stepRadius(parseDecimal(radiusText), { tightest: context?.currentRadius ?? null, limit: context?.limit ?? 0 }, unit, direction, fine);
        const text = String(next);
        setRadiusText(text);
        apply({ radius: text, extent: extentText });
      } else {
        const next = stepExtent(parseDecimal(extentText), extentUnit, unit, direction, fine);
        const text = String(next);
        setExtentText(text);
        apply({ radius: radiusText, extent: text });
      }
      return;
    }
    if (key === 'Enter') {
      event.preventDefault();
      let values = texts.current;
      if (field === 'radius' && listOpen && presets[listIndex]) {
        values = { radius: String(Math.round(toDisplay(presets[listIndex].radius, unit) * 100) / 100), extent: extentText };
        setRadiusText(values.radius);
        setListOpen(false);
      }
      const typed = parseDecimal(values.radius) !== null;
      const shaped = typed ? apply(values) : true;
      pass.current = null;
      const id = useFlexShape.getState().trackId;
      const editor = useFlexShape.getState().editor;
      if (variant === 'bar' && shaped && id !== null && editor) useSuggestions.setState({ layWhenShaped: { track: id, path: editor.path() } });
      return;
    }
    if (key === 'Escape') {
      event.preventDefault();
      if (listOpen) {
        setListOpen(false);
        return;
      }
      restore();
      if (variant === 'bar') {
        (event.target as HTMLInputElement).blur();
        suggestions.clear();
      }
    }
  };

  const onFocus = () => {
    focused.current = true;
    if (!useFlexShape.getState().typing) useFlexShape.setState({ typing: true });
  };
  const onBlur = (event: React.FocusEvent<HTMLDivElement>) => {
    if (event.currentTarget.contains(event.relatedTarget as Node | null)) return;
    focused.current = false;
    if (timer.current) apply();
    pass.current = null;
    setListOpen(false);
    useFlexShape.setState({ typing: false });
  };

  const switchUnit = (next: ExtentUnit) => {
    if (next === extentUnit) return;
    const typed = parseDecimal(extentText);
    const r = parseDecimal(radiusText);
    writeExtentUnit(storage(), next);
    useFlexShape.setState({ extentUnit: next });
    if (typed !== null && r !== null) {
      const converted = convertExtent(typed, extentUnit, next, fromDisplayLength(r, unit), unit);
      const text = String(converted);
      setExtentText(text);
      apply({ radius: radiusText, extent: text, unit: next });
    }
  };

  const chooseSide = (next: Side) => {
    useFlexShape.setState({ side: next });
    if (parseDecimal(radiusText) !== null) apply({ radius: radiusText, extent: extentText, side: next });
  };

  const language = i18n.language;
  const typedRadius = parseDecimal(radiusText);
  const tooTight = context && typedRadius !== null && fromDisplayLength(typedRadius, unit) < context.limit - 1e-9;
  const formatLengthValue = (mm: number) => formatNumber(toDisplay(mm, unit), unit === 'in' ? 1 : 0, language);
  const alt = hintKeys(isApplePlatform()).alt;
  const radiusTitle = variant === 'bar' ? t('track.flex_radius.radius_title_bar', { alt }) : radius === null ? t('track.flex_radius.radius_title_idle') : t('track.flex_radius.radius_title');

  let message: string | null = null;
  if (problem === 'too_small') message = t('track.flex_radius.too_small');
  else if (problem === 'too_long') message = t('track.flex_radius.too_long', { length: context ? formatLengthValue(context.maxLength) : '', unit });
  else if (tooTight && context) message = t('track.radius_too_tight', { required: formatLengthValue(context.limit), unit, scale: context.scale });

  return (
    <div
      className="fvu-flex-radius"
      data-testid="flex-radius-field"
      data-variant={variant}
      data-flex-radius-bar={variant === 'bar' ? '' : undefined}
      onFocus={onFocus}
      onBlur={onBlur}
    >
      <label className="fvu-flex-radius-group" title={radiusTitle}>
        <span>{t('track.flex_radius.radius')}</span>
        <input
          ref={radiusInput}
          type="text"
          inputMode="decimal"
          data-testid="flex-radius-input"
          data-flex-radius-input=""
          placeholder={t('track.flex_radius.free')}
          value={radiusText}
          disabled={disabled}
          onChange={(event) => {
            setRadiusText(event.target.value);
            schedule({ radius: event.target.value, extent: extentText });
          }}
          onKeyDown={onKeyDown('radius')}
        />
        <span className="fvu-flex-radius-unit">{unit}</span>
      </label>
      {presets.length > 0 ? (
        <button ref={presetsButton} type="button" className="fvu-flex-radius-presets" aria-haspopup="listbox" aria-expanded={listOpen} disabled={disabled} onClick={() => setListOpen((open) => !open)} title={t('track.flex_radius.suggestions')}>
          ▾
        </button>
      ) : null}
      {listOpen ? (
        <ul ref={presetsList} className="fvu-flex-radius-list" role="listbox" aria-label={t('track.flex_radius.suggestions')} data-testid="flex-radius-suggestions">
          {presets.map((preset, index) => {
            const value = `${formatNumber(toDisplay(preset.radius, unit), unit === 'in' ? 2 : 1, language)} ${unit}`;
            const name = preset.labelKey ? t(preset.labelKey) : preset.name;
            return (
              <li
                key={`${preset.radius}-${index}`}
                role="option"
                aria-selected={index === listIndex}
                data-testid="flex-radius-suggestion"
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => {
                  const text = String(Math.round(toDisplay(preset.radius, unit) * 100) / 100);
                  setRadiusText(text);
                  setListOpen(false);
                  apply({ radius: text, extent: extentText });
                }}
              >
                {name ? `${name} · ${value}` : value}
              </li>
            );
          })}
        </ul>
      ) : null}
      <label className="fvu-flex-radius-group" title={t('track.flex_radius.extent_title')}>
        <span>{t('track.flex_radius.over')}</span>
        <input
          type="text"
          inputMode="decimal"
          data-testid="flex-extent-input"
          placeholder={radiusText.trim() !== '' ? t('track.flex_radius.whole_track') : ''}
          value={extentText}
          disabled={disabled}
          onChange={(event) => {
            setExtentText(event.target.value);
            schedule({ radius: radiusText, extent: event.target.value });
          }}
          onKeyDown={onKeyDown('extent')}
        />
      </label>
      <span className="fvu-flex-radius-toggle" role="group" aria-label={t('track.flex_radius.extent_unit')}>
        {(['deg', 'length'] as const).map((choice) => (
          <button key={choice} type="button" data-testid={`flex-extent-unit-${choice}`} aria-pressed={extentUnit === choice} disabled={disabled} onClick={() => switchUnit(choice)}>
            {choice === 'deg' ? '°' : unit}
          </button>
        ))}
      </span>
      <span className="fvu-flex-radius-toggle" role="group" aria-label={t('track.flex_radius.side')}>
        {(['left', 'right'] as const).map((choice) => (
          <button key={choice} type="button" data-testid={`flex-radius-side-${choice}`} aria-pressed={side === choice} disabled={disabled} onClick={() => chooseSide(choice)}>
            {t(`track.flex_radius.${choice}`)}
          </button>
        ))}
      </span>
      {context?.bothEndsFixed ? <span className="fvu-flex-radius-hint">{t('track.flex_radius.both_ends_fixed')}</span> : null}
      {message ? (
        <span className="fvu-flex-radius-message" data-tone="warning" role="status">
          {message}
        </span>
      ) : null}
    </div>
  );
}
