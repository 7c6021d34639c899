// A tour on screen: the current gesture's ring round its target and its
// bubble beside it (or centred over the view when nothing shows to point at).
// Before a gesture shows, its preparation runs and its side bar section is
// revealed; a target in a folded section opens it from the header once; a
// target scrolled out of its container is brought in, a few times at most.
// The ring follows its target once a frame while the gesture shows.

import { useEffect, useMemo, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { prepareGesture } from '../../actions/assistant';
import { placeBubble, ringBox, scrollAllowed, scrollFor, visibleBox, type Box } from '../../lib/assistant/placement';
import { currentGesture, stopTour, tourNext, tourTargetClicked } from '../../lib/assistant/runtime';
import type { GestureView } from '../../lib/assistant/types';
import { useAssistantStore } from '../../stores/assistantStore';
import { Icon } from '../kit/Icon';
import { boxOf, clipBoxes, clippingAncestors, containerBox, findTarget, foldedHeaderFor, obstacleBoxes, scrollContainerOf, viewBox, windowSize } from './measure';

/** How long each frame's following of the target took (ms); the page benchmark reads and empties it. */
export const tourProbe = { followMs: [] as number[] };

export function TourLayer() {
  const tour = useAssistantStore((state) => state.tour);
  const facts = useAssistantStore((state) => state.facts);
  const { i18n } = useTranslation();
  const gesture = useMemo(() => (tour && facts ? currentGesture((key) => i18n.exists(key)) : null), [tour, facts, i18n]);
  if (!gesture || !gesture.visible) return null;
  return <GestureShown key={`${tour!.topic}.${tour!.item}:${gesture.index}:${gesture.id}`} gesture={gesture} />;
}

interface Follow {
  element: HTMLElement | null;
  /** The element's clipping ancestors, found again only when the element changes. */
  ancestors: HTMLElement[];
  /** When the target's container was scrolled for this gesture. */
  scrolls: number[];
  unfolded: boolean;
  ring: string;
  bubble: string;
}

const px = (box: Box) => `${box.left},${box.top},${box.width},${box.height}`;

function findElement(gesture: GestureView, state: Follow): HTMLElement | null {
  const target = gesture.target;
  if (!target) return null;
  // The element of the last frame while it is still shown, else a fresh look.
  const kept = state.element;
  if (kept && kept.isConnected && kept.getClientRects().length > 0) return kept;
  const element = findTarget(target.markers, target.locoId, target.actuatorId);
  if (!element && !state.unfolded) {
    const header = foldedHeaderFor(target.markers);
    if (header) {
      state.unfolded = true;
      header.click();
    }
  }
  state.ancestors = element ? clippingAncestors(element) : [];
  return element;
}

/**
 * One frame of following the target: finds and measures it, scrolls it in
 * when due, places the ring and the bubble. Everything is read before
 * anything is written, so the page lays out once.
 */
export function followTarget(gesture: GestureView, state: Follow, ring: HTMLElement, bubble: HTMLElement, now: number): void {
  const element = findElement(gesture, state);
  state.element = element;
  const size = windowSize();
  const bubbleSize = { width: bubble.offsetWidth, height: bubble.offsetHeight };
  let visible: Box | null = null;
  if (element) {
    const box = boxOf(element.getBoundingClientRect());
    visible = visibleBox(box, clipBoxes(state.ancestors), size);
    if (scrollAllowed(state.scrolls, now) && (visible === null || visible.height < Math.min(40, box.height))) {
      const container = scrollContainerOf(state.ancestors);
      const top = container ? scrollFor({ target: box, visible, container: containerBox(container), scrollTop: container.scrollTop }) : null;
      if (container && top !== null && Math.abs(top - container.scrollTop) >= 1) {
        container.scrollTop = top;
        state.scrolls.push(now);
        visible = visibleBox(boxOf(element.getBoundingClientRect()), clipBoxes(state.ancestors), size);
      }
    }
  }
  const placed = placeBubble({ visible, bubble: bubbleSize, window: size, view: viewBox(), avoid: obstacleBoxes() });

  const shownRing = visible ? ringBox(visible, size) : null;
  const ringText = shownRing ? px(shownRing) : '';
  if (ringText !== state.ring) {
    state.ring = ringText;
    if (shownRing) {
      ring.style.transform = `translate(${shownRing.left}px, ${shownRing.top}px)`;
      ring.style.width = `${shownRing.width}px`;
      ring.style.height = `${shownRing.height}px`;
      ring.hidden = false;
    } else {
      ring.hidden = true;
    }
  }
  const bubbleText = `${Math.round(placed.left)},${Math.round(placed.top)},${placed.side},${placed.arrow}`;
  if (bubbleText !== state.bubble) {
    state.bubble = bubbleText;
    bubble.style.transform = `translate(${Math.round(placed.left)}px, ${Math.round(placed.top)}px)`;
    if (placed.side) bubble.dataset.side = placed.side;
    else delete bubble.dataset.side;
    bubble.style.setProperty('--arrow', placed.arrow === null ? '0px' : `${placed.arrow}px`);
  }
}

function GestureShown({ gesture }: { gesture: GestureView }) {
  const { t } = useTranslation();
  const ring = useRef<HTMLDivElement>(null);
  const bubble = useRef<HTMLDivElement>(null);
  const follow = useRef<Follow>({ element: null, ancestors: [], scrolls: [], unfolded: false, ring: '', bubble: '' });

  useEffect(() => {
    void prepareGesture(gesture.preparation, gesture.target?.section);
    // Prepared once, when the gesture first shows.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    let frame = 0;
    const step = () => {
      if (ring.current && bubble.current) {
        const start = performance.now();
        followTarget(gesture, follow.current, ring.current, bubble.current, start);
        const times = tourProbe.followMs;
        if (times.length >= 5000) times.splice(0, 1000);
        times.push(performance.now() - start);
      }
      frame = requestAnimationFrame(step);
    };
    step();
    const onClick = (event: MouseEvent) => {
      const element = follow.current.element;
      if (element && event.target instanceof Node && element.contains(event.target)) tourTargetClicked();
    };
    document.addEventListener('click', onClick, true);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener('click', onClick, true);
    };
  }, [gesture]);

  const last = gesture.index === gesture.total - 1;
  return (
    <>
      <div ref={ring} className="fvu-assist-ring" data-testid="assistant-ring" hidden />
      <div ref={bubble} className="fvu-assist-gesture" role="dialog" data-testid="assistant-gesture" data-gesture={gesture.id}>
        <span className="fvu-assist-arrow" />
        <div className="fvu-assist-bubble-row">
          <Icon name="assistant" size={16} className="fvu-assist-logo" />
          <p className="fvu-assist-offer-text">{t(gesture.textKey)}</p>
        </div>
        <div className="fvu-assist-gesture-foot">
          {gesture.total > 1 ? (
            <span className="fvu-assist-steps" data-testid="assistant-steps">
              <span className="fvu-assist-dots">
                {Array.from({ length: gesture.total }, (_, index) => (
                  <span key={index} className="fvu-assist-step-dot" data-on={index === gesture.index || undefined} data-past={index < gesture.index || undefined} />
                ))}
              </span>
              {t('assistant.n_of_total', { n: gesture.index + 1, total: gesture.total })}
            </span>
          ) : null}
          <span className="fvu-assist-gesture-buttons">
            <button type="button" className="fvu-link-button" data-testid="assistant-stop-tour" onClick={stopTour}>
              {t('assistant.stop_tour')}
            </button>
            {gesture.waitsForNext ? (
              <button type="button" className="fvu-button fvu-button--primary" data-testid="assistant-next" onClick={tourNext}>
                {t(last ? 'assistant.got_it' : 'assistant.next')}
              </button>
            ) : null}
          </span>
        </div>
      </div>
    </>
  );
}
