// The assistant's place in the status bar: its button (with a dot while a
// folded offer waits), the panel that opens above it and the bubble. The
// panel closes when the user takes something in hand, on Escape (which then
// does nothing else) and on a press outside it.

import { useEffect, useLayoutEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { toggleAssistant } from '../../actions/assistant';
import { offerPendingTip } from '../../lib/assistant/runtime';
import { assistantStore, useAssistantStore } from '../../stores/assistantStore';
import { Icon } from '../kit/Icon';
import { AssistantBubble } from './AssistantBubble';
import { AssistantPanel } from './AssistantPanel';
import './assistant.css';

function closePanel(): void {
  assistantStore.close();
  offerPendingTip();
}

function useClosingRules(open: boolean, panel: React.RefObject<HTMLElement | null>, button: React.RefObject<HTMLElement | null>) {
  const hand = useAssistantStore((state) => state.facts?.hand ?? 'none');
  useEffect(() => {
    if (open && hand !== 'none') closePanel();
  }, [open, hand]);
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      // Only the panel closes: no selection cleared, no tool dropped.
      event.preventDefault();
      event.stopImmediatePropagation();
      closePanel();
    };
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node;
      if (panel.current?.contains(target) || button.current?.contains(target)) return;
      // A press in a dialog the panel opened (a question) is not outside.
      if ((target as Element).closest?.('dialog.fvd')) return;
      closePanel();
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('pointerdown', onPress, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('pointerdown', onPress, true);
    };
  }, [open, panel, button]);
}

export function AssistantItem() {
  const { t } = useTranslation();
  const open = useAssistantStore((state) => state.open);
  const waiting = useAssistantStore((state) => state.bubble?.kind === 'offer' && state.bubble.folded);
  const button = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  useClosingRules(open, panel, button);
  // The status bar clips what overflows it: the panel is placed on the window, over the button.
  useLayoutEffect(() => {
    if (!open) return;
    const place = () => {
      const at = button.current?.getBoundingClientRect();
      const own = panel.current;
      if (!at || !own) return;
      own.style.left = `${Math.max(8, Math.min(at.left, window.innerWidth - own.offsetWidth - 8))}px`;
      own.style.bottom = `${window.innerHeight - at.top + 6}px`;
    };
    place();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, [open]);
  return (
    <span className="fvu-status-item fvu-assist-item">
      <button
        ref={button}
        type="button"
        className="fvu-assist-button"
        aria-expanded={open}
        title={t(waiting ? 'assistant.button_waiting_tt' : 'assistant.button_tt')}
        data-testid="assistant-button"
        data-waiting={waiting || undefined}
        onClick={() => {
          toggleAssistant();
          if (!useAssistantStore.getState().open) offerPendingTip();
        }}
      >
        <Icon name="assistant" size={13} />
        <span>{t('assistant.title')}</span>
        {waiting ? <span className="fvu-assist-dot" data-testid="assistant-dot" /> : null}
      </button>
      {open ? <AssistantPanel panelRef={panel} /> : null}
      <AssistantBubble button={button} panel={panel} />
    </span>
  );
}
