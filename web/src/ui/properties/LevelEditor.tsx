// A level's panel: its name and height, and deleting it (its tracks moved to
// another level first when it carries any).

import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { clearSelection, setSelectionDirty } from '../../actions/edit';
import { deleteLevel, saveLevel, tracksOnLevel } from '../../actions/levels';
import { fromDisplayLength, lengthUnit, toDisplayLength } from '../../lib/format';
import { nearestOtherLevel, sortLevels, type Level } from '../../lib/levels';
import { messageText } from '../../lib/messages';
import { levelsOf } from '../../scene/visibleTracks';
import { useEditStore } from '../../stores/editStore';
import { useProjectStore } from '../../stores/projectStore';
import { ActionsFooter, CollapsibleSection, EmptyState, Field, NumberInput, Select, WithUnit } from '../kit/controls';
import { levelAltitudeText } from '../levels/LevelPicker';
import '../levels/levels.css';

export const LEVEL_SECTION_KEYS = { level: 'ferrovanta-level-section-level', delete: 'ferrovanta-level-section-delete' };

function useLevels(): Level[] {
  const text = useProjectStore((state) => JSON.stringify(sortLevels(levelsOf(state.infra.levels)).map(({ id, name, altitude }) => ({ id, name, altitude }))));
  return useMemo(() => JSON.parse(text) as Level[], [text]);
}

export function LevelEditor({ id }: { id: number }) {
  const { t } = useTranslation();
  const levels = useLevels();
  const level = levels.find((candidate) => candidate.id === id);
  if (!level) {
    return (
      <div data-testid="level-properties">
        <EmptyState>{t('levels.not_found')}</EmptyState>
      </div>
    );
  }
  return <LevelForm key={level.id} level={level} levels={levels} />;
}

function LevelForm({ level, levels }: { level: Level; levels: Level[] }) {
  const { t, i18n } = useTranslation();
  const isEdit = useEditStore((state) => state.appMode === 'Edit');
  const unit = useEditStore((state) => lengthUnit(state.projectMetadata));
  const shownAltitude = toDisplayLength(level.altitude, unit, 3);
  const [name, setName] = useState(level.name);
  const [height, setHeight] = useState(shownAltitude);
  const [heightValid, setHeightValid] = useState(true);
  const [error, setError] = useState<unknown>(null);
  const [busy, setBusy] = useState(false);
  // Deleting: the number of tracks on the level once asked, and where they go.
  const [deleting, setDeleting] = useState<{ count: number } | null>(null);
  const [moveTo, setMoveTo] = useState<number | null>(null);

  // The record changing under the form (undo, another window) resets it.
  useEffect(() => {
    setName(level.name);
    setHeight(shownAltitude);
  }, [level.name, shownAltitude]);

  const dirty = name !== level.name || height !== shownAltitude;
  useEffect(() => setSelectionDirty(dirty), [dirty]);
  useEffect(() => () => setSelectionDirty(false), []);

  const others = levels.filter((other) => other.id !== level.id);

  const save = async () => {
    setBusy(true);
    const trimmed = name.trim();
    const failure = await saveLevel(level.id, trimmed === '' ? level.name : trimmed, fromDisplayLength(height, unit));
    setBusy(false);
    setError(failure);
    if (failure === null) {
      setName(trimmed === '' ? level.name : trimmed);
      setSelectionDirty(false);
    }
  };

  const askDelete = async () => {
    setError(null);
    let count: number;
    try {
      count = (await tracksOnLevel(level.id)).length;
    } catch (failure) {
      setError(failure);
      return;
    }
    if (count === 0) {
      const failure = await deleteLevel(level.id, null);
      if (failure !== null) setError(failure);
      else {
        setSelectionDirty(false);
        await clearSelection();
      }
      return;
    }
    setDeleting({ count });
    setMoveTo(nearestOtherLevel(levels, level.id)?.id ?? null);
  };

  const moveAndDelete = async () => {
    if (moveTo === null) return;
    const failure = await deleteLevel(level.id, moveTo);
    if (failure !== null) setError(failure);
    else {
      setSelectionDirty(false);
      await clearSelection();
    }
  };

  return (
    <div className="fvu-level-form" data-testid="level-properties">
      <CollapsibleSection title={t('levels.section')} storageKey={LEVEL_SECTION_KEYS.level}>
        <Field label={t('levels.name')} htmlFor="level-name">
          <input id="level-name" className="fvu-input" value={name} disabled={!isEdit} data-testid="level-name" onChange={(event) => setName(event.target.value)} />
        </Field>
        <Field label={t('levels.height')} info={t('levels.height_hint')} error={heightValid ? undefined : t('levels.height_hint')}>
          <WithUnit unit={unit}>
            <NumberInput float value={height} disabled={!isEdit} testId="level-height" onChange={setHeight} onValidityChange={setHeightValid} />
          </WithUnit>
        </Field>
      </CollapsibleSection>

      {deleting ? (
        <CollapsibleSection title={t('levels.section_delete')} storageKey={LEVEL_SECTION_KEYS.delete}>
          {others.length === 0 ? (
            <div className="fvu-height-warning" data-testid="level-cannot-delete">
              {t('levels.cannot_delete_last', { count: deleting.count })}
            </div>
          ) : (
            <>
              <Field label={t('levels.move_tracks', { count: deleting.count })}>
                <Select
                  testId="level-move-to"
                  options={sortLevels(others).map((other) => ({ value: other.id, label: t('levels.option', { name: other.name, altitude: levelAltitudeText(other.altitude, unit, i18n.language), unit }) }))}
                  value={moveTo}
                  onChange={setMoveTo}
                />
              </Field>
              <div className="fvu-height-actions">
                <button type="button" className="fvu-button fvu-button--danger" data-testid="level-move-and-delete" disabled={!isEdit || moveTo === null} onClick={() => void moveAndDelete()}>
                  {t('levels.move_and_delete')}
                </button>
              </div>
            </>
          )}
        </CollapsibleSection>
      ) : null}

      {error !== null ? (
        <div className="fvu-form-error" role="alert" data-testid="level-error">
          {messageText(error, t)}
        </div>
      ) : null}

      <ActionsFooter dirty={dirty}>
        <button type="button" className="fvu-button fvu-button--danger" data-testid="level-delete" disabled={!isEdit || deleting !== null} onClick={() => void askDelete()}>
          {t('levels.delete')}
        </button>
        <button type="button" className="fvu-button fvu-button--primary" data-testid="level-save" disabled={!isEdit || !heightValid || !dirty || busy} onClick={() => void save()}>
          {t('common.validate')}
        </button>
      </ActionsFooter>
    </div>
  );
}
