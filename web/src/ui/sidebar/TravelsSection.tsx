// The side bar's travels: waiting requests, travels in progress and the
// history, with their controls. Each card takes its content as one text, so
// a push of one travel renders that travel's card alone, and trains moving
// (which only touch the live buffer) render nothing here.

import { memo, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { useTranslation } from 'react-i18next';
import {
  cancelAllTravels,
  cancelTravel,
  clearTravelHistory,
  dropQueuedTravel,
  pauseTravel,
  removeFinishedTravel,
  resubmitTravel,
  resumeTravel,
} from '../../actions/travels';
import type { I18nMessage, Translate } from '../../lib/messages';
import { messageText } from '../../lib/messages';
import {
  blockName,
  hoverIds,
  queuedStatus,
  reservedBlockOf,
  sideText,
  trainName,
  travelTime,
  type RouteRecord,
  type TravelRecord,
  type TravelRequestRecord,
} from '../../lib/travels';
import { useEditStore } from '../../stores/editStore';
import { useProjectStore, type MirrorState } from '../../stores/projectStore';
import { readBoolean, writeStorage } from '../../stores/storage';
import { Icon } from '../kit/Icon';
import './travels.css';

export const FINISHED_COLLAPSED_KEY = 'ferrovanta-finished-travels-collapsed';

type Records = Record<string, { id?: number; name?: unknown; reserved_by?: unknown } | undefined>;

// The fields the cards read of trains, locomotives, blocks and routes, as one
// text per map, kept per map object: every push asks again.
const texts = new WeakMap<object, string>();

function cachedText(map: object | undefined, make: () => unknown): string {
  if (!map) return '{}';
  let text = texts.get(map);
  if (text === undefined) {
    text = JSON.stringify(make());
    texts.set(map, text);
  }
  return text;
}

function namesOf(map: Records): Record<string, { name?: unknown }> {
  const names: Record<string, { name?: unknown }> = {};
  for (const [id, record] of Object.entries(map)) names[id] = { name: record?.name };
  return names;
}

const selectNames = (state: MirrorState) =>
  `${cachedText(state.trains.entities, () => namesOf(state.trains.entities as Records))}|${cachedText(state.locomotives.entities, () =>
    namesOf(state.locomotives.entities as Records),
  )}`;

const selectBlocks = (state: MirrorState) =>
  cachedText(state.infra.blocks.entities, () => {
    const blocks: Records = {};
    for (const [id, block] of Object.entries(state.infra.blocks.entities as Records)) {
      blocks[id] = { id: block?.id, name: block?.name, reserved_by: block?.reserved_by ?? null };
    }
    return blocks;
  });

const selectRoutes = (state: MirrorState) =>
  cachedText(state.infra.routes.entities, () => {
    const routes: Record<string, RouteRecord> = {};
    for (const [id, route] of Object.entries(state.infra.routes.entities as Record<string, RouteRecord | undefined>)) {
      if (route) routes[id] = { id: route.id, from: route.from, to: route.to };
    }
    return routes;
  });

interface Lookups {
  trains: Records;
  locomotives: Records;
  blocks: Records;
  routes: Record<string, RouteRecord>;
}

function useLookups(): Lookups {
  const names = useProjectStore(selectNames);
  const blocks = useProjectStore(selectBlocks);
  const routes = useProjectStore(selectRoutes);
  return useMemo(() => {
    const [trains, locomotives] = names.split('|').map((text) => JSON.parse(text) as Records);
    return { trains, locomotives, blocks: JSON.parse(blocks) as Records, routes: JSON.parse(routes) as Record<string, RouteRecord> };
  }, [names, blocks, routes]);
}

// ---------------------------------------------------------------- card contents

interface EndView {
  block: string;
  side: string;
}

interface CardView {
  hoverId: string;
  kind: 'queued' | 'active' | 'finished';
  /** The request's id (queued), the train's id (active) or the travel's id (finished). */
  id: number;
  train: string;
  from: EndView;
  to: EndView;
  submitted: string | null;
  started: string | null;
  ended: string | null;
  status: I18nMessage | null;
  intent: { exit: string; target: string } | null;
  routes: { from: EndView; to: EndView; current: boolean }[];
  paused: boolean;
}

function queuedView(request: TravelRequestRecord, active: Record<string, TravelRecord | undefined>, lookups: Lookups, t: Translate, now: Date, language: string): CardView {
  const reserved = reservedBlockOf(request.locomotive_id, lookups.blocks);
  return {
    hoverId: hoverIds.queued(request.id),
    kind: 'queued',
    id: request.id,
    train: trainName(request.locomotive_id, lookups.trains, lookups.locomotives, t),
    from: { block: reserved === null ? t('block.unknown') : blockName(reserved, lookups.blocks), side: sideText(request.exit_side, t) },
    to: { block: blockName(request.target_block_id, lookups.blocks), side: sideText(request.target_side, t) },
    submitted: travelTime(request.submitted_at, now, language),
    started: null,
    ended: null,
    status: queuedStatus(request, active, reserved, lookups.blocks),
    intent: null,
    routes: [],
    paused: false,
  };
}

function travelView(travel: TravelRecord, kind: 'active' | 'finished', hoverId: string, trainId: number, lookups: Lookups, t: Translate, now: Date, language: string): CardView {
  const end = (place: { block_id: number; side: 'Start' | 'End' | null }) => ({ block: blockName(place.block_id, lookups.blocks), side: sideText(place.side, t) });
  const request = travel.original_request;
  const routes: CardView['routes'] = [];
  if (kind === 'active') {
    (travel.routes ?? []).forEach((routeId, index) => {
      const route = lookups.routes[String(routeId)];
      if (route) routes.push({ from: end(route.from), to: end(route.to), current: index === travel.current_route_index });
    });
  }
  return {
    hoverId,
    kind,
    id: kind === 'active' ? trainId : travel.id,
    train: trainId < 0 ? t('travel.finished') : trainName(trainId, lookups.trains, lookups.locomotives, t),
    from: end(travel.from),
    to: end(travel.to),
    submitted: travelTime(request?.submitted_at, now, language),
    started: travelTime(travel.start_time, now, language),
    ended: kind === 'finished' ? travelTime(travel.end_time, now, language) : null,
    status: null,
    intent: request ? { exit: sideText(request.exit_side, t), target: sideText(request.target_side, t) } : null,
    routes,
    paused: travel.paused === true,
  };
}

// ---------------------------------------------------------------- the section

/** `t` keeping the texts that take no values: 150 cards ask the same few labels thousands of times. */
function keptTexts(t: Translate): Translate {
  const known = new Map<string, string>();
  return (key, params) => {
    if (params !== undefined) return t(key, params);
    let text = known.get(key);
    if (text === undefined) {
      text = t(key);
      known.set(key, text);
    }
    return text;
  };
}

export function TravelsSection() {
  const { t: translate, i18n } = useTranslation();
  // A new one with each language (react-i18next hands out a new `t` then).
  const t = useMemo(() => keptTexts(translate), [translate]);
  const queued = useProjectStore((state) => state.travels.queued as TravelRequestRecord[]);
  const active = useProjectStore((state) => state.travels.active.entities as Record<string, TravelRecord | undefined>);
  const finished = useProjectStore((state) => state.travels.finished as TravelRecord[]);
  const isAuto = useEditStore((state) => state.appMode === 'Auto');
  const lookups = useLookups();
  const [folded, setFolded] = useState(() => readBoolean(FINISHED_COLLAPSED_KEY, false, { older: true }));
  const toggleFolded = () => {
    setFolded((was) => {
      writeStorage(FINISHED_COLLAPSED_KEY, was ? 'false' : 'true');
      return !was;
    });
  };
  const now = new Date();
  const language = i18n.language;
  const queuedList = Array.isArray(queued) ? queued : [];
  const finishedList = Array.isArray(finished) ? finished : [];
  const activeEntries = Object.entries(active ?? {}).filter((entry): entry is [string, TravelRecord] => entry[1] !== undefined && entry[1] !== null);

  return (
    <div className="fvu-travels" data-testid="travels-section">
      {queuedList.length > 0 || activeEntries.length > 0 ? (
        <div className="fvu-travels-toolbar">
          <button type="button" className="fvu-button fvu-button--small" data-testid="travel-cancel-all" onClick={() => void cancelAllTravels()}>
            {t('travel.cancel_all')}
          </button>
        </div>
      ) : null}

      <div className="fvu-subheading">{t('travel.queued_requests')}</div>
      {!isAuto && queuedList.length > 0 ? <div className="fvu-travel-notice" data-testid="travel-auto-required">{t('travel.error.auto_mode_required')}</div> : null}
      <div className="fvu-list" data-testid="travel-queued">
        {queuedList.length === 0 ? <div className="fvu-empty">{t('travel.no_pending')}</div> : null}
        {queuedList.map((request) => (
          <TravelCard key={`q${request.id}`} text={JSON.stringify(queuedView(request, active ?? {}, lookups, t, now, language))} isAuto={isAuto} t={t} />
        ))}
      </div>

      <div className="fvu-subheading">{t('travel.active_travels')}</div>
      <div className="fvu-list" data-testid="travel-active">
        {activeEntries.length === 0 ? <div className="fvu-empty">{t('travel.no_active')}</div> : null}
        {activeEntries.map(([trainId, travel]) => (
          <TravelCard
            key={`a${trainId}`}
            text={JSON.stringify(travelView(travel, 'active', hoverIds.active(Number(trainId)), Number(trainId), lookups, t, now, language))}
            isAuto={isAuto}
            t={t}
          />
        ))}
      </div>

      <div className="fvu-travels-finished-header">
        <button type="button" className="fvu-travels-fold" aria-expanded={!folded} data-testid="travel-finished-fold" onClick={toggleFolded}>
          <Icon name={folded ? 'chevronRight' : 'chevronDown'} />
          <span>{t('travel.finished_travels')}</span>
        </button>
        {finishedList.length > 0 ? (
          <button type="button" className="fvu-icon-button" title={t('travel.clear_history')} data-testid="travel-clear-history" onClick={() => void clearTravelHistory()}>
            <Icon name="bin" />
          </button>
        ) : null}
      </div>
      {folded ? null : (
        <div className="fvu-list" data-testid="travel-finished">
          {finishedList.length === 0 ? <div className="fvu-empty">{t('travel.no_finished')}</div> : null}
          {finishedList.map((travel, index) => (
            <TravelCard
              key={`f${travel.id}-${index}`}
              text={JSON.stringify(travelView(travel, 'finished', hoverIds.history(index), travel.original_request?.locomotive_id ?? -1, lookups, t, now, language))}
              isAuto={isAuto}
              t={t}
            />
          ))}
        </div>
      )}
    </div>
  );
}

// ---------------------------------------------------------------- one card

/** Renders of travel cards, for the page benchmark. */
export const travelCardRenders = { count: 0 };

const TravelCard = memo(function TravelCard({ text, isAuto, t }: { text: string; isAuto: boolean; t: Translate }) {
  travelCardRenders.count += 1;
  const view = JSON.parse(text) as CardView;
  const hover = () => useEditStore.setState({ hoveredSelection: { type: 'travelRequest', id: view.hoverId } });
  const leave = () => {
    const current = useEditStore.getState().hoveredSelection;
    if (current?.type === 'travelRequest' && current.id === view.hoverId) useEditStore.setState({ hoveredSelection: null });
  };
  return (
    <div className="fvu-card fvu-travel-card" data-kind={view.kind} data-paused={view.paused || undefined} data-testid={`travel-card-${view.hoverId}`} onPointerEnter={hover} onPointerLeave={leave}>
      <div className="fvu-card-row">
        <Icon name="travel" className="fvu-card-icon" />
        <span className="fvu-card-title fvu-travel-train">{view.train}</span>
        <CardControls view={view} isAuto={isAuto} t={t} />
      </div>
      <div className="fvu-travel-ends">
        <span className="fvu-travel-label">{t('travel.from')}</span>
        <span>
          {view.from.block} · {view.from.side}
        </span>
        <span className="fvu-travel-label">{t('travel.to')}</span>
        <span>
          {view.to.block} · {view.to.side}
        </span>
      </div>
      <Times view={view} t={t} />
      {view.intent ? (
        <div className="fvu-travel-intent">
          <span className="fvu-travel-label">{t('travel.intent')}</span>
          <span>
            {t('travel.exit')}: {view.intent.exit}
          </span>
          <span>
            {t('travel.target_side')}: {view.intent.target}
          </span>
        </div>
      ) : null}
      {view.routes.length > 0 ? (
        <div className="fvu-travel-routes" data-testid="travel-routes">
          <span className="fvu-travel-label">{t('travel.routes')}</span>
          {view.routes.map((route, index) => (
            <div key={index} className="fvu-travel-route" data-current={route.current || undefined}>
              <span className="fvu-travel-route-number">{index + 1}</span>
              <span>
                {route.from.block} · {route.from.side}
              </span>
              <span aria-hidden="true">→</span>
              <span>
                {route.to.block} · {route.to.side}
              </span>
            </div>
          ))}
        </div>
      ) : null}
      {view.status ? (
        <div className="fvu-warning-line" data-testid="travel-status">
          {messageText(view.status, t)}
        </div>
      ) : null}
    </div>
  );
});

function CardControls({ view, isAuto, t }: { view: CardView; isAuto: boolean; t: Translate }) {
  if (view.kind === 'queued') {
    return (
      <button type="button" className="fvu-button fvu-button--small" data-testid="travel-drop" onClick={() => void dropQueuedTravel(view.id, view.train, view.to.block)}>
        {t('common.cancel')}
      </button>
    );
  }
  if (view.kind === 'active') {
    return (
      <span className="fvu-travel-controls">
        {view.paused ? (
          <button
            type="button"
            className="fvu-icon-button"
            data-testid="travel-resume"
            disabled={!isAuto}
            title={t(isAuto ? 'travel.resume' : 'travel.error.auto_mode_required')}
            onClick={() => void resumeTravel(view.id)}
          >
            <Icon name="play" />
          </button>
        ) : null}
        <button type="button" className="fvu-icon-button" data-testid="travel-pause" title={t('travel.pause')} onClick={() => void pauseTravel(view.id)}>
          <Icon name="pause" />
        </button>
        <button type="button" className="fvu-button fvu-button--small fvu-button--danger" data-testid="travel-cancel-active" onClick={() => void cancelTravel(view.id, view.train, view.to.block)}>
          {t('common.cancel').toUpperCase()}
        </button>
      </span>
    );
  }
  return (
    <span className="fvu-travel-controls">
      {isAuto ? (
        <button type="button" className="fvu-icon-button" data-testid="travel-resubmit" title={t('travel.resubmit')} onClick={() => void resubmitTravel(view.id)}>
          <Icon name="refresh" />
        </button>
      ) : null}
      <button type="button" className="fvu-icon-button" data-testid="travel-remove" title={t('common.remove')} onClick={() => void removeFinishedTravel(view.id)}>
        <Icon name="bin" />
      </button>
    </span>
  );
}

// One observer for the time rows of all cards: 150 cards made 150 observers.
const measures = new Map<Element, () => void>();
let sizes: ResizeObserver | null = null;

function observeSize(element: Element, measure: () => void): () => void {
  sizes ??= new ResizeObserver((entries) => {
    for (const entry of entries) measures.get(entry.target)?.();
  });
  measures.set(element, measure);
  sizes.observe(element);
  return () => {
    sizes?.unobserve(element);
    measures.delete(element);
  };
}

/** The times in one row while they fit the card, else as a grid with their labels. */
function Times({ view, t }: { view: CardView; t: Translate }) {
  const times = (
    [
      ['travel.submitted_at', view.submitted],
      ['travel.started_at', view.started],
      ['travel.ended_at', view.ended],
    ] as const
  ).filter((entry): entry is [typeof entry[0], string] => entry[1] !== null);
  const row = useRef<HTMLDivElement>(null);
  const needed = useRef(0);
  const [fits, setFits] = useState(true);
  const key = times.map((entry) => entry[1]).join('|');
  useLayoutEffect(() => {
    const element = row.current;
    if (!element) return;
    // Measured when the browser has laid the card out (the observer's first
    // call comes before the first paint): reading sizes here would lay out
    // the whole page once per card.
    const measure = () => {
      if (fits) needed.current = element.scrollWidth;
      const next = needed.current <= element.clientWidth + 0.5;
      if (next !== fits) flushSync(() => setFits(next));
    };
    if (typeof ResizeObserver === 'undefined') return;
    return observeSize(element, measure);
  }, [fits, key]);
  if (times.length === 0) return null;
  return (
    <div ref={row} className="fvu-travel-times" data-layout={fits ? 'row' : 'grid'}>
      {times.map(([label, value]) => (
        <span key={label} className="fvu-travel-time" title={t(label)}>
          <span className="fvu-travel-label">{t(label)}</span>
          <span className="fvu-travel-time-value">{value}</span>
        </span>
      ))}
    </div>
  );
}
