// The side bar's lists: trains, turnouts, blocks and sensors. Each card selects
// its own record, so a push for one sensor renders that sensor's card alone.
//
// A large layout has a thousand cards: each list asks for the translator once
// and hands it (and the texts every card shares) to its cards, since
// useTranslation in every card made the first render several times slower.

import { memo, useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { setSelection } from '../../actions/edit';
import { nextTurnoutPath, toggleSensor } from '../../actions/sidebar';
import type { AutoSpeed, Block, Sensor, TrackDefinition, TrackInstance, TrainView } from '../../bridge/types';
import { RichText } from '../../i18n/RichText';
import type { Translate } from '../../lib/messages';
import {
  autoSpeedNote,
  blockState,
  blockTitle,
  reservedForName,
  sensorBlockLabel,
  trainSummary,
  trainTitle,
  turnoutPathLabel,
} from '../../lib/sidebarText';
import { selectCreationMode, useEditStore } from '../../stores/editStore';
import { useIsEditingSensor, useProjectMetadata } from '../../stores/sharedEdit';
import { useProjectStore, useRecord, useRecordPart, type MirrorState } from '../../stores/projectStore';
import { Icon } from '../kit/Icon';
import { Card, useIsSelected } from './Card';
import { definitionOf, TurnoutIds } from './turnoutIds';

type Records<T> = Record<string, T>;

type Names = Records<{ name?: string } | undefined>;

// The maps whose records the cards follow one by one (useRecord).
const TRAINS = (state: MirrorState) => state.trains.entities;
const TRACKS = (state: MirrorState) => state.infra.tracks.entities;
const BLOCKS = (state: MirrorState) => state.infra.blocks.entities;
const SENSORS = (state: MirrorState) => state.infra.sensors.entities;

// The ids of a map as one text: a list that selects it renders again only
// when records come or go, not when one of them changes. Kept per map, since
// every push asks every list again.
const idTexts = new WeakMap<object, string>();

function idText(map: Records<unknown> | undefined): string {
  if (!map) return '';
  let text = idTexts.get(map);
  if (text === undefined) {
    text = Object.keys(map).join(',');
    idTexts.set(map, text);
  }
  return text;
}

function useIds(select: (state: MirrorState) => Records<unknown> | string | undefined): number[] {
  const text = useProjectStore((state) => {
    const selected = select(state);
    return typeof selected === 'string' ? selected : idText(selected);
  });
  return useMemo(() => (text === '' ? [] : text.split(',').map(Number)), [text]);
}

// Cards in runs of this many, each run its own component: when one card
// renders, React walks the runs and that card's run, not every card of a long
// list. The cards stay siblings in the page.
const RUN_LENGTH = 40;

/** The cards of `ids` in runs; `card` must keep its identity while nothing it draws with changes. */
function CardRuns({ ids, card }: { ids: number[]; card: (id: number) => ReactNode }) {
  const runs = useMemo(() => {
    const list: number[][] = [];
    for (let start = 0; start < ids.length; start += RUN_LENGTH) list.push(ids.slice(start, start + RUN_LENGTH));
    return list;
  }, [ids]);
  return (
    <>
      {/* Keyed by place: a card that comes or goes shifts one card across each later run, rather than remounting those runs. */}
      {runs.map((run, index) => (
        <CardRun key={index} ids={run} card={card} />
      ))}
    </>
  );
}

const CardRun = memo(function CardRun({ ids, card }: { ids: number[]; card: (id: number) => ReactNode }) {
  return <>{ids.map(card)}</>;
});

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
      {list.length === 0 ? <Empty text={t('train.empty')} /> : list.map((train) => <TrainCard key={train.id} id={train.id} t={t} language={i18n.language} />)}
    </div>
  );
}

// The names of a train's locomotives as one text: a card renders again when
// one of them is renamed, not whenever a locomotive changes speed.
function locomotiveNamesText(train: TrainView | undefined, locomotives: Names): string {
  const pairs: [string, string | undefined][] = [];
  for (const vehicle of train?.composition ?? []) {
    if (vehicle?.type === 'Locomotive') pairs.push([String(vehicle.id), locomotives[String(vehicle.id)]?.name]);
  }
  return JSON.stringify(pairs);
}

/** A card's `locomotiveNamesText`, kept while its train and the map of locomotives are the same: a push of anything else asks no walk. */
function keptNamesText(): (train: TrainView | undefined, locomotives: Names) => string {
  let last: { train: TrainView | undefined; locomotives: Names; text: string } | null = null;
  return (train, locomotives) => {
    if (last === null || last.train !== train || last.locomotives !== locomotives) last = { train, locomotives, text: locomotiveNamesText(train, locomotives) };
    return last.text;
  };
}

function namesOfText(text: string): Names {
  const names: Names = {};
  for (const [id, name] of JSON.parse(text) as [string, string | null][]) names[id] = { name: name ?? undefined };
  return names;
}

const TrainCard = memo(function TrainCard({ id, t, language }: { id: number; t: Translate; language: string }) {
  const train = useRecord<TrainView>(TRAINS, id);
  const namesTextOf = useMemo(keptNamesText, []);
  const namesText = useProjectStore((state) => namesTextOf(train, state.locomotives.entities as Names));
  const locomotives = useMemo(() => namesOfText(namesText), [namesText]);
  const metadata = useProjectMetadata();
  const selected = useIsSelected('train', id);
  if (!train) return null;
  return (
    <Card type="train" id={id} selected={selected} testId={`train-card-${id}`}>
      <div className="fvu-card-row">
        <Icon name="train" className="fvu-card-icon" />
        <span className="fvu-card-title">{trainTitle(train, t)}</span>
      </div>
      <div className="fvu-card-meta">{trainSummary(train, locomotives, metadata, t, language)}</div>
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
  const metadata = useProjectMetadata();
  // Only the limiting block: a push for any other block leaves the note alone.
  const source = autoSpeed?.cause?.type === 'Limit' ? autoSpeed.cause.source : null;
  const limitBlockId = source?.type === 'Block' ? source.id : null;
  const limitBlock = useRecord<{ name?: string }>(BLOCKS, limitBlockId);
  const note = autoSpeedNote(autoSpeed, metadata, limitBlockId === null ? {} : { [String(limitBlockId)]: limitBlock });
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

// One for the page: the list's selector asks it at every push.
const turnoutIds = new TurnoutIds();

export function TurnoutList() {
  const { t } = useTranslation();
  const definitions = useProjectStore((state) => state.infra.definitions);
  const ids = useIds((state) => turnoutIds.of(state.infra.tracks.entities as Records<TrackInstance>, state.infra.definitions));
  const texts = useMemo(() => ({ path: t('common.network.path'), next: t('switch.next_state') }), [t]);
  const card = useCallback(
    (id: number) => (definitions ? <TurnoutCard key={id} id={id} definitions={definitions} texts={texts} /> : null),
    [definitions, texts],
  );
  if (!definitions) return <Empty text={t('common.loading')} />;
  if (ids.length === 0) return <Empty text={t('switch.none_found')} />;
  return (
    <div className="fvu-list">
      <CardRuns ids={ids} card={card} />
    </div>
  );
}

const TurnoutCard = memo(function TurnoutCard({
  id,
  definitions,
  texts,
}: {
  id: number;
  definitions: Records<TrackDefinition>;
  texts: { path: string; next: string };
}) {
  // What the card shows of its record: a push of its heights or its ends renders no card.
  const shown = useRecordPart(TRACKS, id, turnoutShown, sameTurnoutShown);
  const selected = useIsSelected('track', id);
  if (!shown) return null;
  return <TurnoutCardBody id={id} definition={definitionOf(shown.track, definitions)} activePathId={shown.track.active_path_id} selected={selected} texts={texts} />;
});

/** A turnout card's part of its record: the record, kept while its piece and its active path read the same. */
function turnoutShown(track: TrackInstance | undefined): { track: TrackInstance } | null {
  return track ? { track } : null;
}

function sameTurnoutShown(a: { track: TrackInstance } | null, b: { track: TrackInstance } | null): boolean {
  if (a === null || b === null) return a === b;
  return (a.track as { definition?: number }).definition === (b.track as { definition?: number }).definition && a.track.active_path_id === b.track.active_path_id;
}

const TurnoutCardBody = memo(function TurnoutCardBody({
  id,
  definition,
  activePathId,
  selected,
  texts,
}: {
  id: number;
  definition: TrackDefinition | undefined;
  activePathId: number;
  selected: boolean;
  texts: { path: string; next: string };
}) {
  return (
    <Card type="track" id={id} selected={selected} testId={`turnout-card-${id}`} title={`${texts.path} #${activePathId}`}>
      <div className="fvu-card-row">
        <Icon name="turnout" className="fvu-card-icon" />
        <span className="fvu-card-title">#{id}</span>
        <span className="fvu-badge" data-testid={`turnout-path-${id}`}>
          {texts.path} {turnoutPathLabel(definition, activePathId)}
        </span>
        <button
          type="button"
          className="fvu-icon-button fvu-card-action"
          title={texts.next}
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
  const card = useCallback((id: number) => <BlockCard key={id} id={id} t={t} />, [t]);
  if (ids.length === 0) return <Empty text={t('block.none_found')} />;
  return (
    <div className="fvu-list">
      <CardRuns ids={ids} card={card} />
    </div>
  );
}

const BlockCard = memo(function BlockCard({ id, t }: { id: number; t: Translate }) {
  const block = useRecord<Block>(BLOCKS, id);
  const reservedBy = block?.reserved_by;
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
      {reservedBy !== null && reservedBy !== undefined ? <ReservedFor holder={reservedBy} t={t} /> : null}
    </Card>
  );
});

// Its own component: only reserved blocks follow the names of trains and locomotives.
function ReservedFor({ holder, t }: { holder: number; t: Translate }) {
  const name = useProjectStore((state) => reservedForName(holder, state.trains.entities as Names, state.locomotives.entities as Names));
  return <div className="fvu-card-meta">{t('block.reserved_for', { name })}</div>;
}

// ---------------------------------------------------------------- sensors

export function SensorList() {
  const { t } = useTranslation();
  const ids = useIds((state) => state.infra.sensors.entities);
  const texts = useMemo(() => sensorTexts(t), [t]);
  const card = useCallback((id: number) => <SensorCard key={id} id={id} t={t} texts={texts} />, [t, texts]);
  if (ids.length === 0) return <Empty text={t('sensor.none_found')} />;
  return (
    <div className="fvu-list">
      <CardRuns ids={ids} card={card} />
    </div>
  );
}

function sensorTexts(t: Translate) {
  return {
    title: t('sidebar.sensor'),
    toggle: t('sensor.click_to_toggle'),
    occupied: t('sensor.occupied'),
    clear: t('sensor.clear'),
  };
}

export const SensorCard = memo(function SensorCard({ id, t, texts }: { id: number; t: Translate; texts: ReturnType<typeof sensorTexts> }) {
  const sensor = useRecord<Sensor>(SENSORS, id);
  const blockId = sensor?.block_id;
  // Its own block only: a push for another block leaves this card alone.
  const block = useRecord<{ name?: string }>(BLOCKS, blockId);
  const blockLabel = sensorBlockLabel({ block_id: blockId }, blockId === null || blockId === undefined ? {} : { [String(blockId)]: block }, t);
  const selected = useIsSelected('sensor', id);
  const edited = useIsEditingSensor(id);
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
        <button type="button" className="fvu-icon-button fvu-card-icon" title={texts.toggle} onClick={toggle}>
          <Icon name="sensor" />
        </button>
        <span className="fvu-card-title">
          {texts.title} #{id}
        </span>
        <button
          type="button"
          className="fvu-badge fvu-badge--button"
          data-state={state}
          title={texts.toggle}
          data-testid={`sensor-badge-${id}`}
          onClick={toggle}
        >
          {texts[state]}
        </button>
      </div>
      <div className="fvu-card-meta">{blockLabel}</div>
    </Card>
  );
});
