// The floating level list at the top right of the view: the working level,
// hiding and showing each level's tracks, adding a level and opening one.

import { memo, useEffect, useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { addLevel, chooseLevel, openLevel } from '../../actions/levels';
import { syncLevelPickerVisibility } from '../../actions/levelView';
import { formatNumber, lengthUnit, toDisplayLength } from '../../lib/format';
import { sortLevels, type Level } from '../../lib/levels';
import { levelsOf } from '../../scene/visibleTracks';
import { selectCreationMode, useEditStore } from '../../stores/editStore';
import { pickerShown, setLevelPickerShown, toggleLevelVisibility, useLevelView } from '../../stores/levelView';
import { useProjectStore } from '../../stores/projectStore';
import { panelVisible } from '../../lib/panelRoute';
import { Icon } from '../kit/Icon';
import './levels.css';

/** The levels as one text: a push that leaves them alone renders nothing. */
function useLevels(): Level[] {
  const text = useProjectStore((state) => JSON.stringify(sortLevels(levelsOf(state.infra.levels)).map(({ id, name, altitude }) => ({ id, name, altitude }))));
  return useMemo(() => JSON.parse(text) as Level[], [text]);
}

/** A level's height as the picker and the selectors show it. */
export function levelAltitudeText(altitude: number, unit: 'mm' | 'in', language: string): string {
  return formatNumber(toDisplayLength(altitude, unit), unit === 'in' ? 2 : 0, language);
}

export function LevelPicker() {
  const levels = useLevels();
  const picker = useLevelView((state) => state.picker);
  const shown = pickerShown(picker, levels.length);
  useEffect(() => syncLevelPickerVisibility(shown), [shown]);
  if (!shown) return null;
  return <PickerPanel levels={levels} />;
}

/** The list, placed beside the properties panel while that shows. */
function PickerPanel({ levels }: { levels: Level[] }) {
  const besidePanel = useEditStore((state) => panelVisible(state));
  return (
    <div className="fvu-level-picker" data-beside-panel={besidePanel || undefined} data-testid="level-picker">
      <PickerContent levels={levels} />
    </div>
  );
}

/** The list's header and cards: the panel opening or closing beside them (a new selection) renders none of them. */
const PickerContent = memo(function PickerContent({ levels }: { levels: Level[] }) {
  const { t, i18n } = useTranslation();
  const isEdit = useEditStore((state) => state.appMode === 'Edit');
  const creating = useEditStore((state) => selectCreationMode(state) !== null);
  const selectedId = useEditStore((state) => (state.selection?.type === 'level' ? state.selection.id : null));
  const unit = useEditStore((state) => lengthUnit(state.projectMetadata));
  const working = useLevelView((state) => state.workingLevelId);
  const hidden = useLevelView((state) => state.hiddenLevelIds);
  const ids = levels.map((level) => level.id);
  return (
    <>
      <div className="fvu-level-picker-header">
        <Icon name="layers" size={16} />
        <span className="fvu-level-picker-title">{t('levels.title')}</span>
        {isEdit ? (
          <button type="button" className="fvu-icon-button" title={t('levels.add')} data-testid="level-add" onClick={() => void addLevel()}>
            <Icon name="add" />
          </button>
        ) : null}
        <button type="button" className="fvu-icon-button" title={t('levels.close')} data-testid="level-picker-close" onClick={() => setLevelPickerShown(false)}>
          <Icon name="close" />
        </button>
      </div>
      {levels.length === 0 ? <div className="fvu-empty">{t(isEdit ? 'levels.none' : 'levels.none_view')}</div> : null}
      <div className="fvu-level-list">
        {[...levels].reverse().map((level) => {
          const isHidden = hidden.has(level.id);
          const isWorking = working === level.id;
          return (
            <div
              key={level.id}
              role="button"
              tabIndex={0}
              className="fvu-level-card"
              title={t('levels.card_tt')}
              data-testid={`level-card-${level.id}`}
              data-working={isWorking || undefined}
              data-selected={selectedId === level.id || undefined}
              data-hidden={isHidden || undefined}
              onClick={() => void chooseLevel(level.id)}
              onDoubleClick={() => void openLevel(level.id)}
              onKeyDown={(event) => {
                if (event.target === event.currentTarget && (event.key === 'Enter' || event.key === ' ')) {
                  event.preventDefault();
                  void chooseLevel(level.id);
                }
              }}
            >
              <button
                type="button"
                className="fvu-icon-button"
                aria-pressed={!isHidden}
                title={t(isHidden ? 'levels.show' : 'levels.hide')}
                data-testid={`level-eye-${level.id}`}
                onClick={(event) => {
                  event.stopPropagation();
                  toggleLevelVisibility(level.id, ids);
                }}
              >
                <Icon name={isHidden ? 'hide' : 'eye'} />
              </button>
              <span className="fvu-level-text">
                <span className="fvu-level-name">{level.name}</span>
                <span className="fvu-level-altitude">{t('levels.altitude', { altitude: levelAltitudeText(level.altitude, unit, i18n.language), unit })}</span>
              </span>
              {isWorking ? (
                <span className="fvu-chip fvu-level-badge" title={t('levels.working_tt')}>
                  {t('levels.working')}
                </span>
              ) : null}
              {isEdit ? (
                <button
                  type="button"
                  className="fvu-icon-button"
                  title={t('levels.properties')}
                  data-testid={`level-open-${level.id}`}
                  disabled={creating}
                  onClick={(event) => {
                    event.stopPropagation();
                    void openLevel(level.id);
                  }}
                >
                  <Icon name="settings" />
                </button>
              ) : null}
            </div>
          );
        })}
      </div>
    </>
  );
});
