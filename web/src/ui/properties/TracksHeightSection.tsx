// The height of the selected tracks: laid flat at one height, or as an even
// ramp along the chain they form (planned by the back end for each new
// selection).

import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { createRamp, layTracksFlat, planRamp, type RampPlan } from '../../actions/levels';
import { formatNumber, fromDisplayLength, lengthUnit, toDisplayLength, type LengthDisplayUnit } from '../../lib/format';
import { formatGrade, levelAtAltitude, rampGrade, sortLevels, tooSteep, type Level } from '../../lib/levels';
import { messageText } from '../../lib/messages';
import { levelsOf } from '../../scene/visibleTracks';
import { useEditStore } from '../../stores/editStore';
import { useProjectStore } from '../../stores/projectStore';
import { CollapsibleSection, Field, NumberInput, Segmented, Select, WithUnit } from '../kit/controls';
import { levelAltitudeText } from '../levels/LevelPicker';
import '../levels/levels.css';

export const HEIGHT_SECTION_KEY = 'ferrovanta-tracks-section-height';

type Mode = 'flat' | 'ramp';

/** A selection in id order and the key of its ramp plan. */
export interface SortedSelection {
  sorted: number[];
  key: string;
}

const sortedSelections = new WeakMap<readonly number[], SortedSelection>();
let lastSelection: SortedSelection | null = null;

/**
 * The selection `ids` in id order with its plan's key, worked out once per
 * list (the store hands out a new list for each new selection): the panel's
 * renders for one selection share it, and a new list of the same tracks as
 * the last gets the last one's.
 */
export function sortedSelection(ids: readonly number[]): SortedSelection {
  let entry = sortedSelections.get(ids);
  if (!entry) {
    const sorted = [...ids].sort((a, b) => a - b);
    const key = sorted.join(',');
    entry = lastSelection?.key === key ? lastSelection : { sorted, key };
    sortedSelections.set(ids, entry);
    lastSelection = entry;
  }
  return entry;
}

/**
 * Runs `run` once the page has drawn what it is committing now (the frame
 * after this one, then the task after it); the returned function calls it off.
 */
function afterPaint(run: () => void): () => void {
  if (typeof requestAnimationFrame !== 'function') {
    const timer = setTimeout(run, 0);
    return () => clearTimeout(timer);
  }
  let timer: ReturnType<typeof setTimeout> | null = null;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(run, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
  };
}

/**
 * The plan of the selection, asked once per selection (ids sorted) after the
 * panel has shown: its request is no part of the press that shows the panel.
 * One request in flight; a selection that changed meanwhile is asked when it
 * returns, and the stale reply is dropped.
 */
function useRampPlan(selection: SortedSelection): { plan: RampPlan | null; error: unknown } {
  const { key } = selection;
  const [result, setResult] = useState<{ key: string; plan: RampPlan | null; error: unknown }>({ key: '', plan: null, error: null });
  const flight = useRef({ asking: null as string | null, wanted: '', wantedIds: [] as number[], mounted: true });
  useEffect(() => {
    const state = flight.current;
    state.mounted = true;
    return () => {
      state.mounted = false;
    };
  }, []);
  useEffect(() => {
    const state = flight.current;
    const { sorted } = selection;
    state.wanted = key;
    state.wantedIds = sorted;
    if (key === '' || state.asking !== null) return;
    const ask = (asked: string, ids: number[]) => {
      state.asking = asked;
      const settle = (plan: RampPlan | null, error: unknown) => {
        state.asking = null;
        if (!state.mounted) return;
        if (state.wanted !== asked) {
          if (state.wanted !== '') ask(state.wanted, state.wantedIds);
          return;
        }
        setResult({ key: asked, plan, error });
      };
      planRamp(ids).then(
        (plan) => settle(plan, null),
        (error) => settle(null, error ?? 'error'),
      );
    };
    // A selection changed again before the panel showed is not asked.
    return afterPaint(() => ask(key, sorted));
  }, [key, selection]);
  return result.key === key ? result : { plan: null, error: null };
}

/** The height fields a plan gives (none yet: flat at 0, no ramp ends). */
function planFields(plan: RampPlan | null): { flat: number; start: number | null; end: number | null } {
  return plan ? { flat: plan.start_altitude, start: plan.start_altitude, end: plan.end_altitude } : { flat: 0, start: null, end: null };
}

export function TracksHeightSection({ ids }: { ids: readonly number[] }) {
  const { t, i18n } = useTranslation();
  const metadata = useEditStore((state) => state.projectMetadata);
  const unit = lengthUnit(metadata);
  const levelsText = useProjectStore((state) => JSON.stringify(sortLevels(levelsOf(state.infra.levels)).map(({ id, name, altitude }) => ({ id, name, altitude }))));
  const levels = useMemo(() => JSON.parse(levelsText) as Level[], [levelsText]);
  const selection = sortedSelection(ids);
  const { plan, error: planError } = useRampPlan(selection);
  const [mode, setMode] = useState<Mode>('flat');
  // The fields start as a selection without a plan has them: the panel's first render shows those values and is
  // not followed by a second one when the effect below sets them again.
  const first = planFields(null);
  const [flat, setFlat] = useState<number | null>(first.flat);
  const [start, setStart] = useState<number | null>(first.start);
  const [end, setEnd] = useState<number | null>(first.end);
  const [failure, setFailure] = useState<unknown>(null);
  const [busy, setBusy] = useState(false);

  // A new plan gives the fields their first values.
  useEffect(() => {
    const fields = planFields(plan);
    setFlat(fields.flat);
    setStart(fields.start);
    setEnd(fields.end);
    setFailure(null);
  }, [plan]);

  const { sorted } = selection;
  const grade = plan && start !== null && end !== null ? rampGrade(start, end, plan.length) : null;
  const steep = grade !== null && tooSteep(grade, metadata?.max_grade);
  const max = formatNumber(typeof metadata?.max_grade === 'number' ? metadata.max_grade : 3, 1, i18n.language);

  const run = async (command: () => Promise<unknown>) => {
    setBusy(true);
    setFailure(await command());
    setBusy(false);
  };

  return (
    <CollapsibleSection title={t('tracks_selection.height')} meta={t('tracks_selection.count', { count: ids.length })} storageKey={HEIGHT_SECTION_KEY}>
      <div data-testid="tracks-height">
        <div className="fvu-tracks-height-mode" data-testid="height-mode">
          <Segmented<Mode>
            label={t('tracks_selection.height')}
            options={[
              { value: 'flat', label: t('tracks_selection.mode_flat') },
              { value: 'ramp', label: t('tracks_selection.mode_ramp') },
            ]}
            value={mode}
            onChange={setMode}
          />
        </div>
        {mode === 'flat' ? (
          <>
            <AltitudeField label={t('levels.height')} hint={t('tracks_selection.flat_hint')} value={flat} levels={levels} unit={unit} testId="flat-altitude" onChange={setFlat} />
            <div className="fvu-height-actions">
              <button type="button" className="fvu-button fvu-button--primary" data-testid="lay-flat" disabled={flat === null || busy} onClick={() => flat !== null && void run(() => layTracksFlat(sorted, flat))}>
                {t('tracks_selection.lay_flat')}
              </button>
            </div>
          </>
        ) : planError !== null ? (
          <div className="fvu-height-warning" data-testid="ramp-not-a-chain">
            {messageText(planError, t)}
          </div>
        ) : plan ? (
          <>
            <div className="fvu-hint fvu-height-hint">{t('tracks_selection.ramp_hint', { length: formatNumber(toDisplayLength(plan.length, unit, 1), 1, i18n.language), unit })}</div>
            <AltitudeField label={t('tracks_selection.ramp_start', { track: plan.start.track })} value={start} levels={levels} unit={unit} testId="ramp-start" onChange={setStart} />
            <AltitudeField label={t('tracks_selection.ramp_end', { track: plan.end.track })} value={end} levels={levels} unit={unit} testId="ramp-end" onChange={setEnd} />
            {grade !== null ? (
              <div className="fvu-height-grade" data-testid="ramp-grade" data-steep={steep || undefined}>
                {t('tracks_selection.ramp_grade', { grade: formatGrade(grade, i18n.language) })}
                {steep ? ` · ${t('track.grade_too_steep', { max })}` : null}
              </div>
            ) : null}
            {grade !== null ? (
              <div className="fvu-height-actions">
                <button
                  type="button"
                  className="fvu-button fvu-button--primary"
                  data-testid="ramp-create"
                  disabled={start === null || end === null || busy}
                  onClick={() => start !== null && end !== null && void run(() => createRamp(sorted, start, end))}
                >
                  {t('tracks_selection.ramp_create')}
                </button>
              </div>
            ) : null}
          </>
        ) : null}
        {failure !== null ? (
          <div className="fvu-form-error" role="alert" data-testid="height-error">
            {messageText(failure, t)}
          </div>
        ) : null}
      </div>
    </CollapsibleSection>
  );
}

const FREE = -1;

/** A height: one of the levels, or a free height typed in the length unit. Null while the typed text is invalid. */
function AltitudeField({
  label,
  hint,
  value,
  levels,
  unit,
  testId,
  onChange,
}: {
  label: string;
  hint?: string;
  value: number | null;
  levels: Level[];
  unit: LengthDisplayUnit;
  testId: string;
  onChange: (altitude: number | null) => void;
}) {
  const { t, i18n } = useTranslation();
  const matching = levelAtAltitude(levels, value);
  const [free, setFree] = useState(false);
  const choice = !free && matching ? matching.id : FREE;
  const typed = value === null ? 0 : toDisplayLength(value, unit, 3);
  return (
    <Field label={label} hint={hint}>
      {levels.length > 0 ? (
        <Select<number>
          testId={`${testId}-level`}
          options={[
            ...levels.map((level) => ({ value: level.id, label: t('levels.option', { name: level.name, altitude: levelAltitudeText(level.altitude, unit, i18n.language), unit }) })),
            { value: FREE, label: t('track.free_height') },
          ]}
          value={choice}
          onChange={(id) => {
            const level = levels.find((candidate) => candidate.id === id);
            setFree(!level);
            if (level) onChange(level.altitude);
          }}
        />
      ) : null}
      {levels.length === 0 || choice === FREE ? (
        <WithUnit unit={unit}>
          <NumberInput float value={typed} testId={testId} onChange={(shown) => onChange(fromDisplayLength(shown, unit))} onValidityChange={(valid) => !valid && onChange(null)} />
        </WithUnit>
      ) : null}
    </Field>
  );
}
