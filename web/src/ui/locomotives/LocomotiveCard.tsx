// A locomotive's throttle: its card in the side bar (compact, or expanded with
// where it stands and its functions) and the same body in a floating window.
// A card follows its own locomotive and train records only, so a push for one
// locomotive renders that card alone.

import { memo, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import { setAssigningLocoId } from '../../actions/edit';
import { detachLocomotive, reattachLocomotive, resetLocomotive, setLocomotiveFunction, setLocomotiveSpeed } from '../../actions/locomotives';
import type { LocomotiveView, NetworkPosition, TrackDefinition, TrackInstance, TrainView } from '../../bridge/types';
import { formatLength, realSpeedLabel, realSpeedUnit, speedUnit, toDisplaySpeed, type RealSpeedUnit, type SpeedUnit } from '../../lib/format';
import type { Translate } from '../../lib/messages';
import {
  bubbleFraction,
  cardStatus,
  FULL_GAUGE,
  functionPress,
  gaugeAngle,
  maxSpeedOf,
  positionToSpeed,
  SMALL_GAUGE,
  sliderScale,
  speedToPosition,
  speedUnitLabel,
  withUnit,
  type CardStatus,
  type FunctionType,
  type GaugeSize,
  type PadEvent,
} from '../../lib/throttle';
import { catalogueView } from '../../stores/catalogue';
import { useAppMode, useIsAssigning, useLengthUnitText, useProjectMetadata } from '../../stores/sharedEdit';
import { live, onLiveChange } from '../../stores/live';
import { projectStore, useProjectStore, useRecord, type MirrorState } from '../../stores/projectStore';
import { FunctionIcon, Icon, type IconName } from '../kit/Icon';
import { Card, useIsSelected } from '../sidebar/Card';
import { useSpeedSteps } from './useSpeedSteps';
import './locomotives.css';

export interface LocomotiveRecord extends LocomotiveView {
  functions?: LocoFunctionRecord[];
  active_functions?: number[];
}

export interface LocoFunctionRecord {
  f_num: number;
  label?: string;
  func_type?: string;
  icon?: string | null;
  show_number?: boolean;
}

export const LOCOMOTIVES = (state: MirrorState) => state.locomotives.entities;
export const TRAINS = (state: MirrorState) => state.trains.entities;
const TRACKS = (state: MirrorState) => state.infra.tracks.entities;

function hasTravel(state: MirrorState, id: number, trainId: number | null): boolean {
  const active = state.travels.active.entities;
  if (trainId !== null && Object.hasOwn(active, String(trainId))) return true;
  return Object.hasOwn(active, String(id));
}

// ---------------------------------------------------------------- the throttle's state

export interface Throttle {
  id: number;
  loco: LocomotiveRecord;
  train: TrainView | undefined;
  status: CardStatus;
  max: number;
  /** The target as last set here, following the record's target_speed. */
  target: number;
  setTarget(speed: number): void;
  unit: SpeedUnit;
  unitLabel: string;
  /** The real-world unit shown beside speeds in steps. */
  realUnit: RealSpeedUnit;
  isEdit: boolean;
  t: Translate;
}

/** Everything a card and a floating window share; null while the locomotive is unknown. */
export function useThrottle(id: number, trainId: number | null, t: Translate): Throttle | null {
  const loco = useRecord<LocomotiveRecord>(LOCOMOTIVES, id);
  const train = useRecord<TrainView>(TRAINS, trainId);
  const appMode = useAppMode();
  const assigning = useIsAssigning(id);
  const metadata = useProjectMetadata();
  const travelling = useProjectStore((state) => hasTravel(state, id, trainId));
  const recordTarget = loco?.target_speed ?? 0;
  const [target, setTarget] = useState(recordTarget);
  useEffect(() => setTarget(recordTarget), [recordTarget]);
  if (!loco) return null;
  const unit = speedUnit(metadata);
  return {
    id,
    loco,
    train,
    status: cardStatus({ status: loco.status, speed: loco.speed ?? 0, target, appMode, travelling, assigning }),
    max: maxSpeedOf(loco.max_speed),
    target,
    setTarget,
    unit,
    unitLabel: speedUnitLabel(unit, t('locomotive.unit_step')),
    realUnit: realSpeedUnit(metadata),
    isEdit: appMode === 'Edit',
    t,
  };
}

/** A speed in the display unit, whole; steps come from the back end. */
function useShownSpeed(throttle: Throttle, mms: number, steps = throttle.unit === 'SpeedSteps'): number {
  const fromBackEnd = useSpeedSteps(throttle.id, mms, steps);
  if (throttle.unit === 'SpeedSteps') return fromBackEnd;
  return Math.round(toDisplaySpeed(mms, throttle.unit, { scale: throttle.loco.scale, maxSpeedMms: throttle.max }));
}

// ---------------------------------------------------------------- status action

const ACTION_ICONS: Record<NonNullable<CardStatus['action']>, IconName> = {
  assign: 'target',
  cancelAssign: 'close',
  stop: 'stop',
  reset: 'reset',
};

export function StatusAction({ throttle }: { throttle: Throttle }) {
  const { status, t, id } = throttle;
  if (status.action === null) return null;
  const action = status.action;
  const title =
    action === 'assign' ? t('locomotive.assign') : action === 'cancelAssign' ? t('common.cancel').toUpperCase() : action === 'stop' ? t('locomotive.stop') : t('locomotive.reset');
  const perform = (event: React.MouseEvent) => {
    event.stopPropagation();
    switch (action) {
      case 'assign':
        setAssigningLocoId(id);
        break;
      case 'cancelAssign':
        setAssigningLocoId(null);
        break;
      case 'stop':
        throttle.setTarget(0);
        void setLocomotiveSpeed(id, 0);
        break;
      case 'reset':
        void resetLocomotive(id);
        break;
    }
  };
  return (
    <button type="button" className="fvu-loco-action" data-action={action} data-testid={`loco-action-${id}`} title={title} onClick={perform}>
      <Icon name={ACTION_ICONS[action]} />
      <span>{title}</span>
    </button>
  );
}

function StatusLine({ throttle }: { throttle: Throttle }) {
  const { status, t } = throttle;
  return (
    <>
      <span className="fvu-loco-status" data-running={status.running || undefined} data-derailed={status.derailed || undefined} data-testid={`loco-status-${throttle.id}`}>
        {status.literal ? status.label : t(status.label)}
      </span>
      {status.derailed ? (
        <div className="fvu-loco-alert" role="alert">
          {'⚠️ '}
          {status.reason ? status.reason : t('locomotive.unknown')}
        </div>
      ) : null}
    </>
  );
}

// ---------------------------------------------------------------- gauge and slider

export function SpeedGauge({ throttle, size }: { throttle: Throttle; size: GaugeSize }) {
  const speed = throttle.loco.speed ?? 0;
  const shown = useShownSpeed(throttle, speed);
  const { width, height, radius, ticks } = size;
  const cx = width / 2;
  const cy = radius + 5;
  const at = (degrees: number, r: number) => {
    const a = (degrees * Math.PI) / 180;
    return [cx + r * Math.cos(a), cy + r * Math.sin(a)] as const;
  };
  const [sx, sy] = at(-220, radius);
  const [ex, ey] = at(40, radius);
  const [nx, ny] = at(gaugeAngle(speed, throttle.max), radius - 6);
  return (
    <svg className="fvu-loco-gauge" width={width} height={height} viewBox={`0 0 ${width} ${height}`} data-testid={`loco-gauge-${throttle.id}`}>
      <path d={`M ${sx} ${sy} A ${radius} ${radius} 0 1 1 ${ex} ${ey}`} className="fvu-gauge-arc" />
      {ticks.map((tick) => {
        const angle = -220 + 260 * tick;
        const [ax, ay] = at(angle, radius - 4);
        const [bx, by] = at(angle, radius);
        return <line key={tick} x1={ax} y1={ay} x2={bx} y2={by} className="fvu-gauge-tick" />;
      })}
      <line x1={cx} y1={cy} x2={nx} y2={ny} className="fvu-gauge-needle" />
      <circle cx={cx} cy={cy} r={2.5} className="fvu-gauge-hub" />
      <text x={cx} y={height - 3} textAnchor="middle" className="fvu-gauge-value">
        {withUnit(shown, throttle.unit, throttle.unitLabel)}
      </text>
    </svg>
  );
}

export function SpeedSlider({ throttle, small }: { throttle: Throttle; small: boolean }) {
  const { id, max, target, setTarget, status, isEdit } = throttle;
  const { halfRange } = sliderScale(max);
  const [position, setPosition] = useState(() => speedToPosition(target, max));
  const [pressing, setPressing] = useState(false);
  // The thumb follows the target unless the user is moving it.
  const sent = useRef(target);
  useEffect(() => {
    sent.current = target;
    setPosition((current) => (positionToSpeed(current, max) === target ? current : speedToPosition(target, max)));
  }, [target, max]);
  useEffect(() => {
    if (!pressing) return;
    const up = () => setPressing(false);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', up);
    return () => {
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', up);
    };
  }, [pressing]);
  const shown = useShownSpeed(throttle, target, throttle.unit === 'SpeedSteps' && small && pressing);
  const send = (speed: number) => {
    sent.current = speed;
    setTarget(speed);
    void setLocomotiveSpeed(id, speed);
  };
  const disabled = status.derailed || isEdit;
  return (
    <div className={small ? 'fvu-loco-slider fvu-loco-slider--small' : 'fvu-loco-slider'} data-assist="loco-speed" data-assist-loco={id} onClick={(event) => event.stopPropagation()}>
      {small && pressing ? (
        <div className="fvu-loco-bubble" data-zero={target === 0 || undefined} style={{ left: `${bubbleFraction(position, halfRange) * 100}%` }}>
          {withUnit(shown, throttle.unit, throttle.unitLabel)}
        </div>
      ) : null}
      <input
        type="range"
        min={-halfRange}
        max={halfRange}
        step={1}
        value={position}
        disabled={disabled}
        aria-label={throttle.t('locomotive.speed_control')}
        data-testid={`loco-slider-${id}`}
        onPointerDown={() => setPressing(true)}
        onChange={(event) => {
          const next = Number(event.target.value);
          setPosition(next);
          const speed = positionToSpeed(next, max);
          if (speed !== sent.current) send(speed);
        }}
        onDoubleClick={() => {
          setPosition(0);
          send(0);
        }}
      />
    </div>
  );
}

function SliderHeader({ throttle }: { throttle: Throttle }) {
  const { t, target, unit } = throttle;
  const shown = useShownSpeed(throttle, target);
  // In parentheses: the target as a decoder step, or in a real-world unit when steps are shown already.
  const steps = useSpeedSteps(throttle.id, target, unit !== 'SpeedSteps');
  let aside: string;
  if (unit === 'SpeedSteps') {
    const real = throttle.realUnit;
    aside = `${Math.round(toDisplaySpeed(target, real, { scale: throttle.loco.scale }))} ${realSpeedLabel(real)}`;
  } else {
    aside = `${t('locomotive.unit_step')} ${steps}`;
  }
  return (
    <div className="fvu-loco-slider-header">
      <span>{t('locomotive.speed_control')}</span>
      <span className="fvu-loco-target" data-testid={`loco-target-${throttle.id}`}>
        {withUnit(shown, unit, throttle.unitLabel)} <span className="fvu-loco-aside">({aside})</span>
      </span>
    </div>
  );
}

// ---------------------------------------------------------------- functions

function FunctionButton({ throttle, fn, active }: { throttle: Throttle; fn: LocoFunctionRecord; active: boolean }) {
  const held = useRef(false);
  const type: FunctionType = fn.func_type === 'Momentary' ? 'Momentary' : 'Toggle';
  const on = (event: PadEvent) => {
    const step = functionPress(type, event, active, held.current);
    held.current = step.held;
    if (step.send !== null) void setLocomotiveFunction(throttle.id, fn.f_num, step.send);
  };
  // A press the window loses (another window takes the focus) is a release.
  useEffect(() => {
    if (type !== 'Momentary') return;
    const blur = () => on('blur');
    window.addEventListener('blur', blur);
    return () => window.removeEventListener('blur', blur);
  });
  const label = fn.label ?? '';
  return (
    <button
      type="button"
      className="fvu-loco-function"
      data-active={active || undefined}
      data-type={type}
      disabled={throttle.isEdit}
      title={label || `F${fn.f_num}`}
      data-testid={`loco-function-${throttle.id}-${fn.f_num}`}
      onClick={(event) => {
        event.stopPropagation();
        on('click');
      }}
      onPointerDown={() => on('down')}
      onPointerUp={() => on('up')}
      onPointerLeave={() => on('leave')}
      onPointerCancel={() => on('cancel')}
    >
      {fn.show_number !== false ? <span className="fvu-loco-fnum">F{fn.f_num}</span> : null}
      <FunctionIcon name={fn.icon} size={label ? 14 : 20} />
      {label ? <span className="fvu-loco-flabel">{label}</span> : null}
    </button>
  );
}

function FunctionGrid({ throttle }: { throttle: Throttle }) {
  const functions = Array.isArray(throttle.loco.functions) ? throttle.loco.functions : [];
  const active = new Set(Array.isArray(throttle.loco.active_functions) ? throttle.loco.active_functions : []);
  if (functions.length === 0) return <div className="fvu-empty">{throttle.t('locomotive.no_functions')}</div>;
  return (
    <div className="fvu-loco-functions" data-assist="loco-functions" data-assist-loco={throttle.id}>
      {functions.map((fn) => (
        <FunctionButton key={fn.f_num} throttle={throttle} fn={fn} active={active.has(fn.f_num)} />
      ))}
    </div>
  );
}

// ---------------------------------------------------------------- where it stands

/** The labels of a path's two ports joined by an arrow, when the piece has more than one path. */
export function pathText(track: TrackInstance | undefined, pathId: number, state: MirrorState): string | null {
  if (!track) return null;
  const infra = catalogueView(state);
  const definitionId = (track as { definition?: number }).definition;
  let definition: TrackDefinition | undefined = definitionId === undefined ? undefined : infra.definitions[String(definitionId)];
  definition ??= Object.values(infra.definitions).find((d) => d.vendor === track.vendor && d.reference === track.reference);
  if (!definition || definition.paths.length <= 1) return null;
  const path = infra.paths[`${definition.id}_${pathId}`];
  const from = path && infra.ports[String(path.from_port)];
  const to = path && infra.ports[String(path.to_port)];
  return from && to ? `${from.label} → ${to.label}` : `#${pathId}`;
}

/** Where the locomotive stands: its live position, else the record's. */
function standing(id: number, fallback: NetworkPosition | null | undefined): NetworkPosition | null | undefined {
  return live.locomotives.get(id)?.position ?? fallback;
}

/**
 * The track and path the locomotive stands on, from the per-frame buffer: a
 * train that moves pushes nothing but this, so the card follows the buffer
 * itself, drawing again only when the locomotive reaches another track or
 * path. The millimetres along it are written by `Millimetres`.
 */
function useShownPlace(id: number, fallback: NetworkPosition | null | undefined): { track_id: number; path_id: number } | null {
  const text = useSyncExternalStore(onLiveChange, () => {
    const position = standing(id, fallback);
    return position ? `${position.track_id}|${position.path_id}` : '';
  });
  if (text === '') return null;
  const [track_id, path_id] = text.split('|').map(Number);
  return { track_id, path_id };
}

/**
 * The whole millimetres along its path, written into the page as the buffer
 * changes: a train moving along a track draws no component, only this text.
 */
function Millimetres({ id, fallback, testId }: { id: number; fallback: NetworkPosition | null | undefined; testId: string }) {
  const ref = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    let shown: string | null = null;
    const show = () => {
      const position = standing(id, fallback);
      const text = position ? `${Math.round(position.abscissa)} mm` : '';
      if (text !== shown) element.textContent = shown = text;
    };
    show();
    return onLiveChange(show);
  }, [id, fallback]);
  return <dd ref={ref} data-testid={testId} />;
}

function Facts({ throttle }: { throttle: Throttle }) {
  const { t, loco } = throttle;
  const place = useShownPlace(throttle.id, loco.position);
  const track = useRecord<TrackInstance>(TRACKS, place?.track_id);
  if (loco.status === 'OffNetwork' || !place) return <div className="fvu-loco-off">{t('locomotive.off_network')}</div>;
  const path = pathText(track, place.path_id, projectStore.store.getState());
  return (
    <dl className="fvu-loco-facts">
      <dt>{t('common.network.track_id')}</dt>
      <dd data-testid={`loco-track-${throttle.id}`}>{place.track_id}</dd>
      {path !== null ? (
        <>
          <dt>{t('common.network.path')}</dt>
          <dd>{path}</dd>
        </>
      ) : null}
      <dt>{t('common.network.pos')}</dt>
      <Millimetres id={throttle.id} fallback={loco.position} testId={`loco-pos-${throttle.id}`} />
    </dl>
  );
}

// ---------------------------------------------------------------- card

/**
 * Whether two throttles draw the same, the card's status aside: a train that
 * sets off or arrives changes the status line alone, and the gauge, slider
 * and functions below it need not draw again for that.
 */
function sameButStatus(a: Throttle, b: Throttle): boolean {
  for (const key of Object.keys(a) as (keyof Throttle)[]) if (key !== 'status' && a[key] !== b[key]) return false;
  return true;
}

/** The body reads of the status only whether the locomotive is derailed (the slider is disabled then). */
export const CardBody = memo(
  function CardBody({ throttle, expanded }: { throttle: Throttle; expanded: boolean }) {
    if (!expanded) {
      return (
        <div className="fvu-loco-compact">
          <SpeedGauge throttle={throttle} size={SMALL_GAUGE} />
          <SpeedSlider throttle={throttle} small />
        </div>
      );
    }
    return (
      <div className="fvu-loco-expanded">
        <div className="fvu-loco-row">
          <SpeedGauge throttle={throttle} size={FULL_GAUGE} />
          <Facts throttle={throttle} />
        </div>
        <SliderHeader throttle={throttle} />
        <SpeedSlider throttle={throttle} small={false} />
        <FunctionGrid throttle={throttle} />
      </div>
    );
  },
  (a, b) => a.expanded === b.expanded && a.throttle.status.derailed === b.throttle.status.derailed && sameButStatus(a.throttle, b.throttle),
);

/** "In train …" for a second locomotive, the composition for the first; nothing for a locomotive alone. */
const TrainLine = memo(
  function TrainLine({ throttle, language }: { throttle: Throttle; language: string }) {
    const { train, t } = throttle;
    const composition = train?.composition ?? [];
    const firstLoco = composition.find((vehicle) => vehicle.type === 'Locomotive');
    const firstId = firstLoco?.type === 'Locomotive' ? firstLoco.id : null;
    const first = useRecord<{ name?: string }>(LOCOMOTIVES, firstId === throttle.id ? null : firstId);
    const unit = useLengthUnitText();
    if (!train || composition.length <= 1) return null;
    if (firstId !== throttle.id) {
      const name = train.name || first?.name || `#${train.id}`;
      return <div className="fvu-card-meta">{t('train.in_train', { name })}</div>;
    }
    const wagons = composition.filter((vehicle) => vehicle.type === 'Wagon').length;
    return <div className="fvu-card-meta">{t('train.composition.summary', { count: wagons, length: formatLength(train.length_mm, unit, language) })}</div>;
  },
  (a, b) => a.language === b.language && sameButStatus(a.throttle, b.throttle),
);

function HeaderButton({ icon, title, onClick, testId, assist }: { icon: IconName; title: string; onClick: () => void; testId?: string; assist?: { marker: string; loco: number } }) {
  return (
    <button
      type="button"
      className="fvu-icon-button"
      title={title}
      data-testid={testId}
      data-assist={assist?.marker}
      data-assist-loco={assist?.loco}
      onClick={(event) => {
        event.stopPropagation();
        onClick();
      }}
    >
      <Icon name={icon} />
    </button>
  );
}

export const LocomotiveCard = memo(function LocomotiveCard({ id, trainId, t, language }: { id: number; trainId: number | null; t: Translate; language: string }) {
  const throttle = useThrottle(id, trainId, t);
  const selected = useIsSelected('locomotive', id);
  const [expanded, setExpanded] = useState(false);
  if (!throttle) return null;
  renders.count += 1;
  renders.byId.set(id, (renders.byId.get(id) ?? 0) + 1);
  return (
    <Card type="locomotive" id={id} selected={selected} className="fvu-loco-card" testId={`loco-card-${id}`}>
      <div className="fvu-card-row">
        <Icon name="locomotive" className="fvu-card-icon" />
        <span className="fvu-card-title">{throttle.loco.name}</span>
        <StatusLine throttle={throttle} />
        <span className="fvu-loco-header-actions">
          <StatusAction throttle={throttle} />
          <HeaderButton icon={expanded ? 'shrink' : 'enlarge'} title={t(expanded ? 'common.collapse' : 'common.expand')} onClick={() => setExpanded(!expanded)} testId={`loco-expand-${id}`} assist={{ marker: 'loco-expand', loco: id }} />
          <HeaderButton icon="detach" title={t('common.detach')} onClick={() => void detachLocomotive(id)} testId={`loco-detach-${id}`} />
        </span>
      </div>
      <TrainLine throttle={throttle} language={language} />
      <CardBody throttle={throttle} expanded={expanded} />
    </Card>
  );
});

/** In the side bar, in place of a floating locomotive's card. */
export const DetachedPlaceholder = memo(function DetachedPlaceholder({ id, t }: { id: number; t: Translate }) {
  const name = useRecord<LocomotiveRecord>(LOCOMOTIVES, id)?.name;
  return (
    <div className="fvu-card fvu-loco-placeholder" data-testid={`loco-placeholder-${id}`}>
      <div className="fvu-card-row">
        <Icon name="locomotive" className="fvu-card-icon" />
        <span className="fvu-card-title">{name}</span>
        <span className="fvu-badge" title={t('locomotive.detached_message')}>
          {t('locomotive.detached_short')}
        </span>
        <HeaderButton icon="reattach" title={t('common.reattach')} onClick={() => void reattachLocomotive(id)} testId={`loco-reattach-${id}`} />
      </div>
    </div>
  );
});

/** How many times cards drew, and whose; the page benchmark reads and empties it. */
export const renders = { count: 0, byId: new Map<number, number>() };
