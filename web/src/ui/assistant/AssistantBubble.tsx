// The assistant's bubble over its status bar button: an offer (its text, its
// action and "mute"), which folds after a while unless the pointer is over
// it, or a short cheer that goes by itself. A folded offer waits as a card on
// the home view.

import { useEffect, useLayoutEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { fitFrameTask } from '../../actions/assistant';
import { offerPendingTip, startItemTour } from '../../lib/assistant/runtime';
import { CHEER_MS, OFFER_FOLD_MS, offerView } from '../../lib/assistant/tips';
import type { AssistantFacts, CheerId, OfferAction, OfferId } from '../../lib/assistant/types';
import { assistantStore, useAssistantStore } from '../../stores/assistantStore';
import { Icon } from '../kit/Icon';
import { clearOf } from '../../lib/assistant/placement';
import { obstacleBoxes } from './measure';

const ACTION_KEYS: Record<OfferAction['type'], string> = { show_me: 'assistant.show_me', tell_me: 'assistant.tell_me', do_it: 'assistant.do_it' };

/** Clears the bubble, then lets a waiting tip come. */
export function dismissBubble(): void {
  assistantStore.say(null);
  offerPendingTip();
}

function performOffer(action: OfferAction): void {
  switch (action.type) {
    case 'show_me':
      startItemTour(action.topic, action.item);
      return;
    case 'tell_me':
      assistantStore.say(null);
      assistantStore.openTopic(action.topic);
      return;
    case 'do_it':
      assistantStore.say(null);
      void fitFrameTask();
      return;
  }
}

function OfferText({ id, facts }: { id: OfferId; facts: AssistantFacts }) {
  const { t } = useTranslation();
  const view = offerView(id, facts);
  return <p className="fvu-assist-offer-text">{t(`assistant.offer.${view.text.key}`, view.text.values ?? {})}</p>;
}

/** The folded offer at the top of the home view. */
export function OfferCard({ id, facts }: { id: OfferId; facts: AssistantFacts }) {
  const { t } = useTranslation();
  const { action } = offerView(id, facts);
  return (
    <div className="fvu-assist-offer-card" data-testid="assistant-offer-card" data-offer={id}>
      <OfferText id={id} facts={facts} />
      <div className="fvu-assist-bubble-actions">
        <button type="button" className="fvu-button fvu-button--primary" data-testid="assistant-offer-action" onClick={() => performOffer(action)}>
          {t(ACTION_KEYS[action.type])}
        </button>
        <button type="button" className="fvu-button" data-testid="assistant-no-thanks" onClick={dismissBubble}>
          {t('assistant.no_thanks')}
        </button>
      </div>
    </div>
  );
}

/**
 * Keeps a bubble over its anchor (the status bar button) and lifted clear of
 * the hint badge and the suggestion bar, once a frame while it shows.
 */
function useAnchoredBubble(anchor: React.RefObject<HTMLElement | null>) {
  const bubble = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    let frame = 0;
    const place = () => {
      const own = bubble.current;
      const at = anchor.current;
      if (own && at) {
        const button = at.getBoundingClientRect();
        const height = own.offsetHeight;
        const width = own.offsetWidth;
        const left = Math.max(8, Math.min(button.left, window.innerWidth - width - 8));
        const top = clearOf({ left, top: button.top - 8 - height, width, height }, obstacleBoxes());
        own.style.left = `${left}px`;
        own.style.top = `${Math.max(8, top)}px`;
      }
      frame = requestAnimationFrame(place);
    };
    place();
    return () => cancelAnimationFrame(frame);
  }, [anchor]);
  return bubble;
}

function OfferBubble({ id, facts, anchor }: { id: OfferId; facts: AssistantFacts; anchor: React.RefObject<HTMLElement | null> }) {
  const { t } = useTranslation();
  const ref = useAnchoredBubble(anchor);
  const hovered = useRef(false);
  const due = useRef(false);
  useEffect(() => {
    const timer = setTimeout(() => {
      if (hovered.current) due.current = true;
      else fold();
    }, OFFER_FOLD_MS);
    return () => clearTimeout(timer);
  }, [id]);
  const { action } = offerView(id, facts);
  return (
    <div
      ref={ref}
      className="fvu-assist-bubble"
      role="status"
      data-kind="offer"
      data-testid="assistant-bubble"
      data-offer={id}
      onPointerEnter={() => (hovered.current = true)}
      onPointerLeave={() => {
        hovered.current = false;
        if (due.current) fold();
      }}
    >
      <div className="fvu-assist-bubble-row">
        <Icon name="assistant" size={16} className="fvu-assist-logo" />
        <OfferText id={id} facts={facts} />
        <CloseButton />
      </div>
      <div className="fvu-assist-bubble-actions">
        <button type="button" className="fvu-button fvu-button--primary" data-testid="assistant-offer-action" onClick={() => performOffer(action)}>
          {t(ACTION_KEYS[action.type])}
        </button>
        <button type="button" className="fvu-link-button" data-testid="assistant-mute" onClick={() => assistantStore.setMuted(true)}>
          {t('assistant.mute')}
        </button>
      </div>
    </div>
  );
}

function fold(): void {
  assistantStore.foldBubble();
  offerPendingTip();
}

function CheerBubble({ id, anchor }: { id: CheerId; anchor: React.RefObject<HTMLElement | null> }) {
  const { t } = useTranslation();
  const ref = useAnchoredBubble(anchor);
  useEffect(() => {
    const timer = setTimeout(() => {
      if (useAssistantStore.getState().bubble?.kind === 'cheer') dismissBubble();
    }, CHEER_MS);
    return () => clearTimeout(timer);
  }, [id]);
  const failed = id.endsWith('_failed');
  return (
    <div ref={ref} className="fvu-assist-bubble" role="status" data-kind="cheer" data-success={failed ? undefined : true} data-testid="assistant-bubble" data-cheer={id}>
      <div className="fvu-assist-bubble-row">
        <Icon name={failed ? 'warning' : 'done'} size={16} className="fvu-assist-logo" />
        <p className="fvu-assist-offer-text">{t(`assistant.cheer.${id}`)}</p>
        <CloseButton />
      </div>
    </div>
  );
}

function CloseButton() {
  const { t } = useTranslation();
  return (
    <button type="button" className="fvu-icon-button fvu-assist-dismiss" title={t('assistant.dismiss')} aria-label={t('assistant.dismiss')} data-testid="assistant-dismiss" onClick={dismissBubble}>
      <Icon name="close" size={12} />
    </button>
  );
}

/**
 * The shown bubble over the button, or over the panel while it is open. An
 * offer shows only while the panel is closed and it is not folded: otherwise
 * the button's dot and the home view's card stand for it.
 */
export function AssistantBubble({ button, panel }: { button: React.RefObject<HTMLElement | null>; panel: React.RefObject<HTMLElement | null> }) {
  const bubble = useAssistantStore((state) => state.bubble);
  const facts = useAssistantStore((state) => state.facts);
  const open = useAssistantStore((state) => state.open);
  const anchor = open ? panel : button;
  if (!bubble) return null;
  if (bubble.kind === 'cheer') return <CheerBubble key={bubble.id} id={bubble.id} anchor={anchor} />;
  if (bubble.folded || !facts || open) return null;
  return <OfferBubble key={bubble.id} id={bubble.id} facts={facts} anchor={anchor} />;
}
