// The side bar's lists: trains, turnouts, blocks and sensors. Each card selects
// its own record, so a push for one sensor renders that sensor's card alone.

import { memo, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { setSelection } from '../../actions/edit';
import { nextTurnoutPath, toggleSensor } from '../../actions/sidebar';
import type { AutoSpeed, Block, Sensor, TrackDefinition, TrackInstance, TrainView } from '../../bridge/types';
import { RichText } from '../../i18n/RichText';
import {
  autoSpeedNote,
  blockState,
  blockTitle,
  reservedForName,
  sensorBlockLabel,
  trainSummary,
} from '../../lib/sidebarText';
import { editingSensorIdOf, selectCreationMode, useEditStore } from '../../stores/editStore';
import { useProjectStore, type MirrorState } from '../../stores/projectStore';
import { Icon } from '../kit/Icon';
import { Card, useIsSelected } from './Card';

type Records<T> = Record<string, T>;

// The ids of a map as one text: a list that selects it renders again only
// when records come or go, not when one of them changes.
function useIds(select: (state: MirrorState) => Records<unknown> | undefined): number[] {
  const text = useProjectStore((state) => Object.keys(select(state) ?? {}).join(','));
  return text === '' ? [] : text.split(',').map(Number);
}

function Empty({ text }: { text: string }) {
  return <div className="fvu-empty">{text}</div>;
}

// ---------------------------------------------------------------- trains

export function TrainList() {
  const { t, i18n } = useTranslation();
  const trains = useProjectStore((state) => state.trains.entities as Records<TrainView>);
  const appMode = useEditStore((state) => state.appMode);
  const execMode = useEditStore((state) => state.execMode);
  const list = Object.values(trains).sort((a, b) => (a.name ?? '').localeCompare(b.name ?? '', i18n.language));
  const warn = appMode === 'Manual' && execMode === 'Normal' && list.some((train) => (train.composition?.length ?? 0) > 1);
  return (
    <div className="fvu-list">
      <div className="fvu-list-help">{t('train.list_help')}</div>
      {warn ? <div className="fvu-warning-line">{t('train.manual_hardware_warning')}</div> : null}
      {list.length === 0 ? <Empty text={t('train.empty')} /> : list.map((train) => <TrainCard key={train.id} id={train.id} />)}
    </div>
  );
}

const TrainCard = memo(function TrainCard({ id }: { id: number }) {
  const { t, i18n } = useTranslation();
  const train = useProjectStore((state) => state.trains.entities[String(id)] as TrainView | undefined);
  const locomotives = useProjectStore((state) => state.locomotives.entities as Records<{ name?: string }>);
  const metadata = useEditStore((state) => state.projectMetadata);
  const selected = useIsSelected('train', id);
  if (!train) return null;
  return (
    <Card type="train" id={id} selected={selected} testId={`train-card-${id}`}>
      <div className="fvu-card-row">
        <Icon name="train" className="fvu-card-icon" />
        <span className="fvu-card-title">{train.name}</span>
      </div>
      <div className="fvu-card-meta">{trainSummary(train, locomotives, metadata, t, i18n.language)}</div>
      <AutoSpeedLine trainId={id} />
      {train.overhangs_block && train.status !== 'Running' ? (
        <div className="fvu-warning-line">{t('train.overhangs_block')}</div>
      ) : null}
    </Card>
  );
});

// The note stays 200 ms after its limit is gone, while it closes.
const NOTE_CLOSE_MS = 200;

function AutoSpeedLine({ trainId }: { trainId: number }) {
  const autoSpeed = useProjectStore((state) => (state.autoSpeeds as Records<AutoSpeed> | undefined)?.[String(trainId)]);
  const metadata = useEditStore((state) => state.projectMetadata);
  const blocks = useProjectStore((state) => state.infra.blocks.entities as Records<{ name?: string }>);
  const note = autoSpeedNote(autoSpeed, metadata, blocks);
  const [shown, setShown] = useState(note);
  useEffect(() => {
    if (note) {
      setShown(note);
      return;
    }
    const timer = setTimeout(() => setShown(null), NOTE_CLOSE_MS);
    return () => clearTimeout(timer);
    // The note's content is what matters, not its identity.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [JSON.stringify(note)]);
  if (!shown) return null;
  const selectPlace = (event: React.MouseEvent) => {
    event.stopPropagation();
    void setSelection({ type: shown.place.type, id: shown.place.id });
  };
  return (
    <div className="fvu-note" data-closing={note ? undefined : true}>
      <RichText
        i18nKey={shown.key}
        values={shown.values}
        components={{ place: <button type="button" className="fvu-link" onClick={selectPlace} /> }}
      />
    </div>
  );
}

// ---------------------------------------------------------------- turnouts

export function TurnoutList() {
  const { t } = useTranslation();
  const definitions = useProjectStore((state) => state.infra.definitions);
  const tracks = useProjectStore((state) => state.infra.tracks.entities as Records<TrackInstance>);
  if (!definitions) return <Empty text={t('common.loading')} />;
  const turnouts = Object.values(tracks).filter((track) => isTurnout(track, definitions));
  if (turnouts.length === 0) return <Empty text={t('switch.none_found')} />;
  return (
    <div className="fvu-list">
      {turnouts.map((track) => (
        <TurnoutCard key={track.id} id={track.id} />
      ))}
    </div>
  );
}

function definitionOf(track: TrackInstance, definitions: Records<TrackDefinition>): TrackDefinition | undefined {
  const id = (track as { definition?: number }).definition;
  return id === undefined ? undefined : definitions[String(id)];
}

function isTurnout(track: TrackInstance, definitions: Records<TrackDefinition>): boolean {
  return definitionOf(track, definitions)?.track_type === 'Turnout';
}

const TurnoutCard = memo(function TurnoutCard({ id }: { id: number }) {
  const { t } = useTranslation();
  const track = useProjectStore((state) => state.infra.tracks.entities[String(id)] as TrackInstance | undefined);
  const definitions = useProjectStore((state) => state.infra.definitions);
  const selected = useIsSelected('track', id);
  if (!track || !definitions) return null;
  const definition = definitionOf(track, definitions);
  return (
    <Card type="track" id={id} selected={selected} testId={`turnout-card-${id}`}>
      <div className="fvu-card-row">
        <Icon name="turnout" className="fvu-card-icon" />
        <span className="fvu-card-title">#{id}</span>
        <span className="fvu-badge">
          {t('common.network.path')} {track.active_path_id}
        </span>
        <button
          type="button"
          className="fvu-icon-button fvu-card-action"
          title={t('switch.next_state')}
          data-testid={`turnout-next-${id}`}
          onClick={(event) => {
            event.stopPropagation();
            void nextTurnoutPath(id);
          }}
        >
          <Icon name="chevronRight" />
        </button>
      </div>
      <div className="fvu-card-meta">{[definition?.label, definition?.reference].filter(Boolean).join(' — ')}</div>
    </Card>
  );
});

// ---------------------------------------------------------------- blocks

export function BlockList() {
  const { t } = useTranslation();
  const ids = useIds((state) => state.infra.blocks.entities);
  if (ids.length === 0) return <Empty text={t('block.none_found')} />;
  return (
    <div className="fvu-list">
      {ids.map((id) => (
        <BlockCard key={id} id={id} />
      ))}
    </div>
  );
}

const BlockCard = memo(function BlockCard({ id }: { id: number }) {
  const { t } = useTranslation();
  const block = useProjectStore((state) => state.infra.blocks.entities[String(id)] as Block | undefined);
  const reservedBy = block?.reserved_by;
  const reservedName = useProjectStore((state) => {
    if (reservedBy === null || reservedBy === undefined) return null;
    const id = String(reservedBy);
    const names = (map: Records<unknown>) => ({ [id]: map[id] as { name?: string } | undefined });
    return reservedForName(reservedBy, names(state.trains.entities), names(state.locomotives.entities));
  });
  const selected = useIsSelected('block', id);
  if (!block) return null;
  const state = blockState(block);
  return (
    <Card type="block" id={id} selected={selected} state={state} testId={`block-card-${id}`}>
      <div className="fvu-card-row">
        <Icon name="block" className="fvu-card-icon" />
        <span className="fvu-card-title">{blockTitle(block, t)}</span>
        <span className="fvu-badge" data-state={state}>
          {t(`block.${state}`)}
        </span>
      </div>
      {reservedName !== null ? <div className="fvu-card-meta">{t('block.reserved_for', { name: reservedName })}</div> : null}
    </Card>
  );
});

// ---------------------------------------------------------------- sensors

export function SensorList() {
  const { t } = useTranslation();
  const ids = useIds((state) => state.infra.sensors.entities);
  if (ids.length === 0) return <Empty text={t('sensor.none_found')} />;
  return (
    <div className="fvu-list">
      {ids.map((id) => (
        <SensorCard key={id} id={id} />
      ))}
    </div>
  );
}

export const SensorCard = memo(function SensorCard({ id }: { id: number }) {
  const { t } = useTranslation();
  const sensor = useProjectStore((state) => state.infra.sensors.entities[String(id)] as Sensor | undefined);
  const blockId = sensor?.block_id;
  // Only the block's name: other changes of the block map leave this card alone.
  const blockName = useProjectStore((state) => {
    if (blockId === null || blockId === undefined) return null;
    const block = (state.infra.blocks.entities as Records<{ name?: string }>)[String(blockId)];
    return block ? (block.name ?? '') : undefined;
  });
  const blockLabel = sensorBlockLabel({ block_id: blockId }, blockName === undefined || blockName === null ? {} : { [String(blockId)]: { name: blockName } }, t);
  const selected = useIsSelected('sensor', id);
  const edited = useEditStore((state) => editingSensorIdOf(state.flow) === id);
  if (!sensor) return null;
  const toggle = (event: React.MouseEvent) => {
    event.stopPropagation();
    // While something is being created, a click picks, it does not switch.
    if (selectCreationMode(useEditStore.getState()) !== null) return;
    void toggleSensor(id);
  };
  const state = sensor.state ? 'occupied' : 'clear';
  return (
    <Card type="sensor" id={id} selected={selected || edited} state={state} testId={`sensor-card-${id}`}>
      <div className="fvu-card-row">
        <button type="button" className="fvu-icon-button fvu-card-icon" title={t('sensor.click_to_toggle')} onClick={toggle}>
          <Icon name="sensor" />
        </button>
        <span className="fvu-card-title">
          {t('sidebar.sensor')} #{id}
        </span>
        <button
          type="button"
          className="fvu-badge fvu-badge--button"
          data-state={state}
          title={t('sensor.click_to_toggle')}
          data-testid={`sensor-badge-${id}`}
          onClick={toggle}
        >
          {t(`sensor.${state}`)}
        </button>
      </div>
      <div className="fvu-card-meta">{blockLabel}</div>
    </Card>
  );
});
