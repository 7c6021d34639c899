// The relief's part of the scenery section: without a relief, a hint and the
// create button; with one, the four brush tiles, the brush size (on a
// logarithmic scale) and strength, the flatten target, the relief's size, a
// way to the baseboard's editing and the delete button.

import { useTranslation } from 'react-i18next';
import { radiusToSlider, sliderToRadius, storedGridSize, TERRAIN_TOOLS, type FlattenTarget } from '../../lib/terrain';
import { messageText } from '../../lib/messages';
import { sortLevels } from '../../lib/levels';
import { useEditStore } from '../../stores/editStore';
import { useProjectStore } from '../../stores/projectStore';
import { hintKeys, isApplePlatform } from '../../scene/hints';
import { levelsOf } from '../../scene/visibleTracks';
import { openSection } from '../../stores/sidebarStore';
import { Icon } from '../../ui/kit/Icon';
import { fixedNumber } from '../baseboard/BaseboardPanel';
import { startEditing } from '../baseboard/actions';
import { chooseTerrainTool, createTerrain, deleteTerrain } from './actions';
import { setBrush, useTerrainStore } from './terrainStore';
import './terrain.css';

const TOOL_ICONS = { terrain_raise: 'terrainRaise', terrain_dig: 'terrainDig', terrain_smooth: 'terrainSmooth', terrain_flatten: 'terrainFlatten' } as const;

export function TerrainPanel() {
  const { t, i18n } = useTranslation();
  const isEdit = useEditStore((state) => state.appMode === 'Edit');
  const tool = useEditStore((state) => state.sceneryTool);
  const terrain = useProjectStore((state) => state.scenery?.terrain);
  const hasBoard = useProjectStore((state) => state.baseboard !== null && state.baseboard !== undefined);
  const levelCollection = useProjectStore((state) => state.infra.levels);
  const brush = useTerrainStore((state) => state.brush);
  const target = useTerrainStore((state) => state.flattenTarget);
  const error = useTerrainStore((state) => state.error);
  const busy = useTerrainStore((state) => state.busy);
  const grid = storedGridSize(terrain);
  const keys = hintKeys(isApplePlatform());
  const exists = terrain !== null && terrain !== undefined;
  const metres = (mm: number) => fixedNumber(mm / 1000, 2, i18n.language);
  const levels = sortLevels(levelsOf(levelCollection));
  const targetValue = target === null ? 'start' : target === 'tracks' ? 'tracks' : String(target);
  const levelTarget = levels.find((level) => level.altitude === target);
  return (
    <div className="fvu-terrain" data-testid="terrain-section">
      <div className="fvu-subheading">{t('terrain.title')}</div>
      {!exists ? (
        <>
          <div className="fvu-list-help">{t(hasBoard ? 'terrain.none_hint' : 'terrain.none_hint_no_frame')}</div>
          <button type="button" className="fvu-button fvu-button--primary" disabled={!isEdit || busy} data-assist="terrain-create" data-testid="terrain-create" onClick={() => void createTerrain()}>
            {t('terrain.create')}
          </button>
        </>
      ) : (
        <>
          <div className="fvu-tiles fvu-terrain-tiles">
            {TERRAIN_TOOLS.map((id) => (
              <button
                key={id}
                type="button"
                className="fvu-tile"
                disabled={!isEdit || !grid}
                aria-pressed={tool === id}
                data-active={tool === id || undefined}
                data-assist={id === 'terrain_raise' ? 'terrain-raise' : undefined}
                data-testid={`terrain-tool-${id}`}
                title={t(`terrain.tool_hint.${id}`, { ...keys })}
                onClick={() => void chooseTerrainTool(id)}
              >
                <Icon name={TOOL_ICONS[id]} size={18} />
                <span>{t(`terrain.tool.${id}`)}</span>
              </button>
            ))}
          </div>
          <label className="fvu-terrain-slider">
            <span className="fvu-board-field-label">
              {t('terrain.radius')} · <span data-testid="terrain-radius-value">{t('terrain.radius_value', { radius: brush.radius })}</span>
            </span>
            <input
              type="range"
              min={0}
              max={1}
              step={0.001}
              value={radiusToSlider(brush.radius)}
              data-testid="terrain-radius"
              onChange={(event) => setBrush({ radius: sliderToRadius(Number(event.target.value)) })}
            />
          </label>
          <label className="fvu-terrain-slider">
            <span className="fvu-board-field-label">
              {t('terrain.strength')} · {Math.round(brush.strength * 100)} %
            </span>
            <input
              type="range"
              min={5}
              max={100}
              step={5}
              value={Math.round(brush.strength * 100)}
              data-testid="terrain-strength"
              onChange={(event) => setBrush({ strength: Number(event.target.value) / 100 })}
            />
          </label>
          {tool === 'terrain_flatten' ? (
            <FlattenTargetField target={target} value={levelTarget ? `level-${levelTarget.id}` : targetValue} levels={levels} />
          ) : null}
          {grid ? (
            <div className="fvu-card-meta" data-testid="terrain-size">
              {t('terrain.size', { width: metres((grid.cols - 1) * grid.cellSize), depth: metres((grid.rows - 1) * grid.cellSize), cell: grid.cellSize })}
            </div>
          ) : null}
          <div className="fvu-board-actions">
            <button
              type="button"
              className="fvu-button"
              disabled={!isEdit}
              data-testid="terrain-edit-frame"
              onClick={() => {
                openSection('baseboard');
                startEditing();
              }}
            >
              {t('terrain.edit_frame')}
            </button>
            <button type="button" className="fvu-button fvu-board-delete" disabled={!isEdit} data-testid="terrain-delete" onClick={() => void deleteTerrain()}>
              {t('terrain.delete')}
            </button>
          </div>
        </>
      )}
      {error ? (
        <div className="fvu-field-error" role="alert" data-testid="terrain-error">
          {messageText(error, t)}
        </div>
      ) : null}
    </div>
  );
}

function FlattenTargetField({ target, value, levels }: { target: FlattenTarget; value: string; levels: { id: number; name: string; altitude: number }[] }) {
  const { t } = useTranslation();
  const custom = typeof target === 'number' && !levels.some((level) => level.altitude === target);
  const choose = (choice: string) => {
    if (choice === 'start') useTerrainStore.setState({ flattenTarget: null });
    else if (choice === 'tracks') useTerrainStore.setState({ flattenTarget: 'tracks' });
    else if (choice === 'custom') useTerrainStore.setState({ flattenTarget: typeof target === 'number' ? target : 0 });
    else {
      const level = levels.find((l) => `level-${l.id}` === choice);
      if (level) useTerrainStore.setState({ flattenTarget: level.altitude });
    }
  };
  return (
    <div className="fvu-terrain-target">
      <label className="fvu-board-field">
        <span className="fvu-board-field-label">{t('terrain.flatten_target')}</span>
        <select className="fvu-input" value={custom ? 'custom' : value} data-testid="terrain-flatten-target" onChange={(event) => choose(event.target.value)}>
          <option value="start">{t('terrain.flatten_start')}</option>
          <option value="tracks">{t('terrain.flatten_tracks')}</option>
          {levels.map((level) => (
            <option key={level.id} value={`level-${level.id}`}>
              {t('terrain.flatten_level', { name: level.name, altitude: level.altitude })}
            </option>
          ))}
          <option value="custom">{t('terrain.flatten_custom')}</option>
        </select>
      </label>
      {custom ? (
        <label className="fvu-board-field">
          <span className="fvu-board-field-label">{t('terrain.flatten_altitude')}</span>
          <input
            className="fvu-input"
            type="text"
            inputMode="decimal"
            defaultValue={String(target)}
            data-testid="terrain-flatten-altitude"
            onChange={(event) => {
              const value = Number.parseFloat(event.target.value.replace(',', '.'));
              if (Number.isFinite(value)) useTerrainStore.setState({ flattenTarget: value });
            }}
          />
        </label>
      ) : null}
    </div>
  );
}

