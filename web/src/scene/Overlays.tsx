// Tags and speed-limit signs over the canvas: plain elements in a layer above
// it, moved in the view's frame callback to where their scene points land on
// screen. Each element is mounted by React once and then only moved, so
// turning the camera re-renders nothing. On a large layout only the tags of
// tracks in or near the viewport are mounted.

import { invalidate, useFrame, useThree } from '@react-three/fiber';
import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { Matrix4, type Camera } from 'three';
import type { TrackInstance } from '../bridge/types';
import { realSpeedLabel, realSpeedUnit, toDisplaySpeed, type SpeedContext } from '../lib/format';
import { useCatalogueShapes } from '../stores/catalogue';
import { useEditStore } from '../stores/editStore';
import { useProjectStore } from '../stores/projectStore';
import { useViewStore } from '../stores/viewStore';
import type { SignKind, SpeedLimitTable } from './geometry/signs';
import { MOUNT_ALL_LIMIT, overlayItems, VIEWPORT_MARGIN, type OverlayItem } from './labels';
import { shapeKey } from './drawnTracks';
import { OVERLAY_STAGE, useVisibleTracks } from './useVisibleTracks';
import { PASSES_WHEEL } from './ViewCamera';

/** Elements of the mounted items by key; the frame callback positions them. Counts its changes. */
export class OverlayElements extends Map<string, HTMLElement> {
  changes = 0;

  override set(key: string, element: HTMLElement): this {
    this.changes += 1;
    return super.set(key, element);
  }

  override delete(key: string): boolean {
    this.changes += 1;
    return super.delete(key);
  }

  override clear(): void {
    this.changes += 1;
    super.clear();
  }
}

/**
 * What the projector in the canvas and the layer over it share. The items
 * are not in its value: the layer reads them from the stores itself, so a
 * push of a track renders the layer, not the view around it, and hands them
 * to the projector through `items` (read in its frames, which follow the
 * layer's commit), so the canvas renders nothing for them.
 */
export interface OverlayModel {
  /** False while the view starts: no tags or signs yet. */
  wanted: boolean;
  elements: OverlayElements;
  /** The items of the layer's last commit, every one of them (mounted or not): what the projector places. */
  items: { current: readonly OverlayItem[] };
  /** Tracks in view when the last frame found too many tags to mount all. */
  inView: ReadonlySet<number> | null;
  setShown: (tracks: ReadonlySet<number> | null) => void;
}

/** The tags and signs of the tracks shown; none while not `wanted` (the view starting). */
export function useOverlayItems(wanted: boolean): OverlayItem[] {
  const { tracks } = useVisibleTracks(OVERLAY_STAGE);
  const infra = useCatalogueShapes();
  const options = useViewStore((state) => state.options);
  const limits = useProjectStore((state) => state.infra.speedLimits) as SpeedLimitTable | undefined;
  const blocks = useProjectStore((state) => state.infra.blocks.entities);
  const divergingSpeed = useEditStore((state) => state.projectMetadata?.diverging_speed);
  return useMemo(
    () =>
      wanted
        ? overlayItems({
            tracks: tracks as Record<string, TrackInstance>,
            infra,
            options,
            limits,
            blocks,
            projectDivergingSpeed: divergingSpeed,
          })
        : [],
    // The catalogue's shaping parts, not the view: new motors or joints change no tag.
    [wanted, tracks, shapeKey(infra), options, limits, blocks, divergingSpeed],
  );
}

/** Tracks whose tags are mounted when there are too many to mount all; null: all. */
const shownOf = (items: readonly OverlayItem[], model: OverlayModel): ReadonlySet<number> | null =>
  items.length > MOUNT_ALL_LIMIT ? (model.inView ?? NONE) : null;

/** The state the projector and the layer share, kept in the view. */
export function useOverlayModel(wanted = true): OverlayModel {
  const elements = useMemo(() => new OverlayElements(), []);
  const items = useMemo((): OverlayModel['items'] => ({ current: NO_ITEMS }), []);
  const [shown, setShownState] = useState<ReadonlySet<number> | null>(null);
  const setShown = useCallback((next: ReadonlySet<number> | null) => {
    setShownState((previous) => (sameSet(previous, next) ? previous : next));
  }, []);
  // Many tags: none mounted until a frame has told which are in view.
  return useMemo(() => ({ wanted, elements, items, inView: shown, setShown }), [wanted, elements, items, shown, setShown]);
}

const NONE: ReadonlySet<number> = new Set();
const NO_ITEMS: readonly OverlayItem[] = [];

function sameSet(a: ReadonlySet<number> | null, b: ReadonlySet<number> | null): boolean {
  if (a === b) return true;
  if (!a || !b || a.size !== b.size) return false;
  for (const v of a) if (!b.has(v)) return false;
  return true;
}

/** Where a frame placed the elements from: its items, elements, view and canvas. */
interface Placed {
  items: readonly OverlayItem[] | null;
  changes: number;
  view: Float64Array;
  width: number;
  height: number;
  inView: ReadonlySet<number> | null;
}

/**
 * Moves the mounted elements to where their items land on screen through
 * `camera` (whose world matrices it brings up to date), and gives the tracks
 * in view when `items` are too many to mount all (null otherwise). A frame
 * with the same items, elements, view and canvas as the last one is left
 * alone: a frame drawn for a push elsewhere walks none of the items.
 */
export function overlayPlacer(): (items: readonly OverlayItem[], elements: OverlayElements, camera: Camera, size: { width: number; height: number }) => ReadonlySet<number> | null {
  // What each element was last given, so an unchanged value is not written again.
  const written = new WeakMap<HTMLElement, { transform: string; visibility: string }>();
  const viewProjection = new Matrix4();
  const last: Placed = { items: null, changes: -1, view: new Float64Array(16), width: -1, height: -1, inView: null };
  return (items, elements, camera, size) => {
    // The view-projection matrix once per frame, applied by hand to each point.
    camera.updateMatrixWorld();
    viewProjection.multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
    const m = viewProjection.elements;
    let same = last.items === items && last.changes === elements.changes && last.width === size.width && last.height === size.height;
    for (let i = 0; i < 16; i += 1) {
      if (last.view[i] !== m[i]) same = false;
      last.view[i] = m[i];
    }
    if (same) return last.inView;
    last.items = items;
    last.changes = elements.changes;
    last.width = size.width;
    last.height = size.height;
    const inView = items.length > MOUNT_ALL_LIMIT ? new Set<number>() : null;
    for (const item of items) {
      const { x: px, y: py, z: pz } = item.position;
      const w = m[3] * px + m[7] * py + m[11] * pz + m[15];
      const nx = (m[0] * px + m[4] * py + m[8] * pz + m[12]) / w;
      const ny = (m[1] * px + m[5] * py + m[9] * pz + m[13]) / w;
      const nz = (m[2] * px + m[6] * py + m[10] * pz + m[14]) / w;
      const behind = nz > 1 || nz < -1;
      const x = ((nx + 1) / 2) * size.width;
      const y = ((1 - ny) / 2) * size.height;
      if (
        inView &&
        !behind &&
        x > -VIEWPORT_MARGIN &&
        y > -VIEWPORT_MARGIN &&
        x < size.width + VIEWPORT_MARGIN &&
        y < size.height + VIEWPORT_MARGIN
      ) {
        inView.add(item.trackId);
      }
      const element = elements.get(item.key);
      if (!element) continue;
      let was = written.get(element);
      if (!was) {
        was = { transform: '', visibility: '' };
        written.set(element, was);
      }
      const visibility = behind ? 'hidden' : 'visible';
      if (was.visibility !== visibility) element.style.visibility = was.visibility = visibility;
      if (behind) continue;
      const transform = `translate(${x.toFixed(1)}px, ${y.toFixed(1)}px) translate(-50%, -50%)`;
      if (was.transform !== transform) element.style.transform = was.transform = transform;
    }
    last.inView = inView;
    return inView;
  };
}

/** Inside the canvas: places the mounted elements after each camera move, and after each change of the layer's items. */
export function OverlayProjector({ model }: { model: OverlayModel }): null {
  const camera = useThree((state) => state.camera);
  const size = useThree((state) => state.size);
  const { elements, items, setShown } = model;
  // What the last frame found in view, to mount those once there are many.
  const last = useRef<ReadonlySet<number> | null>(null);
  const place = useMemo(overlayPlacer, []);
  useFrame(() => {
    const inView = place(items.current, elements, camera, size);
    if (!sameSet(last.current, inView)) {
      last.current = inView;
      setShown(inView);
    }
  });
  return null;
}

interface Tooltip {
  item: Extract<OverlayItem, { type: 'sign' }>;
  left: number;
  top: number;
}

const BADGE: Record<SignKind, string> = { track: 'T', block: 'B', turnout: 'A', project: 'P' };

const TOOLTIP_WIDTH = 240;
const TOOLTIP_EDGE = 8;
const TOOLTIP_GAP = 6;

/** Outside the canvas, over it: the mounted tags and signs, and a sign's tooltip. */
export function OverlayLayer({ model }: { model: OverlayModel }) {
  const { t } = useTranslation();
  const metadata = useEditStore((state) => state.projectMetadata);
  const [tooltip, setTooltip] = useState<Tooltip | null>(null);
  const unit = realSpeedUnit(metadata);
  const speedText = (mms: number) => String(Math.round(toDisplaySpeed(mms, unit, { scale: metadata?.scale })));
  const items = useOverlayItems(model.wanted);
  const { elements } = model;
  const shown = shownOf(items, model);
  const mounted = shown ? items.filter((item) => shown.has(item.trackId)) : items;

  // One ref callback per key for as long as the layer stands: a new callback
  // would detach and attach every element at each render.
  const registers = useMemo(() => new Map<string, (element: HTMLElement | null) => void>(), []);
  const register = (key: string) => {
    let known = registers.get(key);
    if (!known) {
      known = (element) => {
        if (element) {
          elements.set(key, element);
          // A new element waits for a frame to be placed.
          invalidate();
        } else {
          elements.delete(key);
          registers.delete(key);
        }
      };
      registers.set(key, known);
    }
    return known;
  };
  // Changed items (a pushed track's tags) keep their elements: a frame places them again, handed these.
  const held = model.items;
  useLayoutEffect(() => {
    held.current = items;
    invalidate();
    return () => {
      held.current = NO_ITEMS;
    };
  }, [held, items]);

  const showTooltip = useCallback((item: Tooltip['item'], target: HTMLElement) => {
    const rect = target.getBoundingClientRect();
    const left = Math.min(
      Math.max(TOOLTIP_EDGE, rect.left + rect.width / 2 - TOOLTIP_WIDTH / 2),
      window.innerWidth - TOOLTIP_WIDTH - TOOLTIP_EDGE,
    );
    setTooltip({ item, left, top: rect.bottom + TOOLTIP_GAP });
  }, []);
  const hideTooltip = useCallback(() => setTooltip(null), []);

  return (
    <div className="fvu-view-overlay" {...{ [PASSES_WHEEL]: '' }}>
      {mounted.map((item) => (
        <OverlayTag key={item.key} item={item} register={register(item.key)} unit={unit} scale={metadata?.scale} onEnter={showTooltip} onLeave={hideTooltip} />
      ))}
      {tooltip && (
        <div
          className="fvu-speed-sign-tooltip"
          role="tooltip"
          style={{ left: tooltip.left, top: tooltip.top, width: TOOLTIP_WIDTH }}
        >
          <div className="fvu-speed-sign-tooltip-title">
            {t(`speed_limit.sign.title_${tooltip.item.sign.kind}`, {
              track: tooltip.item.trackId,
              name: tooltip.item.blockName ?? '',
            })}
          </div>
          <div>
            {t(`speed_limit.sign.detail_${tooltip.item.sign.kind}`, {
              speed: speedText(tooltip.item.sign.speed),
              unit: realSpeedLabel(unit),
            })}
          </div>
          {tooltip.item.sign.note && (
            <div className="fvu-speed-sign-tooltip-note">
              {t(`speed_limit.sign.also_${tooltip.item.sign.note.kind}`, {
                speed: speedText(tooltip.item.sign.note.speed),
                unit: realSpeedLabel(unit),
              })}
            </div>
          )}
        </div>
      )}
    </div>
  );
}

const HIDDEN: CSSProperties = { visibility: 'hidden' };

/**
 * One tag or sign. Kept items are the same objects while their track stands,
 * so a push of one track renders that track's tags only.
 */
const OverlayTag = memo(function OverlayTag({
  item,
  register,
  unit,
  scale,
  onEnter,
  onLeave,
}: {
  item: OverlayItem;
  register: (element: HTMLElement | null) => void;
  unit: ReturnType<typeof realSpeedUnit>;
  scale: SpeedContext['scale'];
  onEnter: (item: Tooltip['item'], target: HTMLElement) => void;
  onLeave: () => void;
}) {
  // Hidden until the projector places it; the projector alone writes its visibility after.
  const style = HIDDEN;
  switch (item.type) {
    case 'track':
      return (
        <div ref={register} className="fvu-view-tag" style={style}>
          {item.reference !== null && <span className="fvu-view-tag-reference">{item.reference}</span>}
          {item.reference !== null && item.id !== null && ' '}
          {item.id !== null && (item.reference !== null ? `(T:${item.id})` : `T:${item.id}`)}
        </div>
      );
    case 'port':
      return (
        <div ref={register} className="fvu-view-tag" style={style}>
          {item.label} ({item.portId})
        </div>
      );
    case 'path':
      return (
        <div ref={register} className="fvu-view-tag fvu-view-path-tag" data-active={item.active} style={style}>
          P:{item.pathId}
        </div>
      );
    case 'sign':
      return (
        <div
          ref={register}
          className="fvu-speed-sign"
          data-testid={item.sign.testId}
          data-kind={item.sign.kind}
          style={style}
          onPointerEnter={(event) => onEnter(item, event.currentTarget)}
          onPointerLeave={onLeave}
        >
          {String(Math.round(toDisplaySpeed(item.sign.speed, unit, { scale })))}
          <span className="fvu-speed-sign-badge">{BADGE[item.sign.kind]}</span>
        </div>
      );
  }
});
