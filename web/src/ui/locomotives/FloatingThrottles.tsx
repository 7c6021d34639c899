// Throttles detached from the side bar: windows over the page at the places
// the project keeps. A window is dragged by its header; where it is let go (or
// where a smaller browser window pushes it) is sent to the back end, whose push
// moves it for good.

import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { reattachLocomotive, updateFloatingLocomotive, useFloatingLocomotives } from '../../actions/locomotives';
import type { FloatingLocomotiveState, Point } from '../../bridge/types';
import { clampFloating, FLOATING_WIDTH_PX } from '../../lib/throttle';
import { useProjectStore } from '../../stores/projectStore';
import { Icon } from '../kit/Icon';
import { CardBody, StatusAction, useThrottle } from './LocomotiveCard';

const viewport = () => ({ width: window.innerWidth, height: window.innerHeight });

export function FloatingThrottles() {
  const { floatingLocomotives } = useFloatingLocomotives();
  // Which floating locomotives exist, as a text: a locomotive's speed change
  // renders its own window, not this list.
  const present = useProjectStore((state) => floatingLocomotives.filter((entry) => Object.hasOwn(state.locomotives.entities, String(entry.id))).map((entry) => entry.id).join(','));
  const [dragging, setDragging] = useState<number | null>(null);
  const shown = useMemo(() => {
    const ids = new Set(present.split(',').map(Number));
    return floatingLocomotives.filter((entry) => ids.has(entry.id));
  }, [floatingLocomotives, present]);

  // A window the browser window no longer holds comes back inside, for good.
  const listRef = useRef(shown);
  listRef.current = shown;
  useEffect(() => {
    const onResize = () => {
      for (const entry of listRef.current) {
        const clamped = clampFloating(entry.position, viewport());
        if (clamped.x !== entry.position.x || clamped.y !== entry.position.y) void updateFloatingLocomotive(entry.id, { position: clamped });
      }
    };
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  return (
    <>
      {shown.map((entry) => (
        <FloatingWindow key={entry.id} entry={entry} onTop={dragging === entry.id} onDrag={setDragging} />
      ))}
    </>
  );
}

function trainIdOf(trains: Record<string, unknown>, id: number): number | null {
  let found: number | null = null;
  for (const [key, value] of Object.entries(trains)) {
    const composition = (value as { composition?: { type?: string; id?: number }[] } | undefined)?.composition ?? [];
    if (composition.some((vehicle) => vehicle?.type === 'Locomotive' && vehicle.id === id) && (found === null || Number(key) < found)) found = Number(key);
  }
  return found;
}

function FloatingWindow({ entry, onTop, onDrag }: { entry: FloatingLocomotiveState; onTop: boolean; onDrag: (id: number | null) => void }) {
  const { t } = useTranslation();
  const trainId = useProjectStore((state) => trainIdOf(state.trains.entities, entry.id));
  const throttle = useThrottle(entry.id, trainId, t);
  const [dragged, setDragged] = useState<Point | null>(null);
  const drag = useRef<{ pointer: Point; start: Point; moved: Point } | null>(null);
  if (!throttle) return null;
  const position = dragged ?? entry.position;

  const onPointerDown = (event: React.PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || (event.target as HTMLElement).closest('button, input, select, textarea')) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture(event.pointerId);
    drag.current = { pointer: { x: event.clientX, y: event.clientY }, start: entry.position, moved: entry.position };
    onDrag(entry.id);
  };
  const onPointerMove = (event: React.PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    d.moved = clampFloating({ x: d.start.x + event.clientX - d.pointer.x, y: d.start.y + event.clientY - d.pointer.y }, viewport());
    setDragged(d.moved);
  };
  const onPointerUp = () => {
    const d = drag.current;
    if (!d) return;
    drag.current = null;
    onDrag(null);
    // Kept where it was let go until the back end's push moves it there.
    void updateFloatingLocomotive(entry.id, { position: d.moved }).finally(() => setDragged(null));
  };

  return (
    <div
      className="fvu-floating-throttle"
      data-testid={`floating-loco-${entry.id}`}
      data-dragging={onTop || undefined}
      style={{ left: position.x, top: position.y, width: FLOATING_WIDTH_PX }}
    >
      <div className="fvu-floating-header" data-testid={`floating-header-${entry.id}`} onPointerDown={onPointerDown} onPointerMove={onPointerMove} onPointerUp={onPointerUp} onPointerCancel={onPointerUp}>
        <Icon name="locomotive" />
        <span className="fvu-card-title">{throttle.loco.name}</span>
        <StatusAction throttle={throttle} />
        <button type="button" className="fvu-icon-button" title={t('common.close')} data-testid={`floating-close-${entry.id}`} onClick={() => void reattachLocomotive(entry.id)}>
          <Icon name="close" />
        </button>
      </div>
      <div className="fvu-floating-body">
        <CardBody throttle={throttle} expanded />
      </div>
    </div>
  );
}
