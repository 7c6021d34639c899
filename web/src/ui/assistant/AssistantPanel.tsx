// The assistant's panel over its status bar button: the home view (greeting,
// a folded offer's card, the gauge, the eight topics, the tips switch and the
// reset) and a topic's view (its items, the current one's action, its links).

import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { fitFrameTask, openTopicLink } from '../../actions/assistant';
import { TOPIC_LINKS } from '../../lib/assistant/links';
import { startItemTour } from '../../lib/assistant/runtime';
import { homeGauge } from '../../lib/assistant/topics';
import { useTopics } from '../../lib/assistant/useAssistantFacts';
import type { AssistantFacts, ItemState, StatusPart, TopicId, TopicState } from '../../lib/assistant/types';
import { TOPIC_IDS } from '../../lib/assistant/types';
import type { Translate } from '../../lib/messages';
import { assistantStore, useAssistantStore } from '../../stores/assistantStore';
import { Icon, type IconName } from '../kit/Icon';
import { OfferCard } from './AssistantBubble';

export const TOPIC_ICONS: Record<TopicId, IconName> = {
  frame: 'baseboard',
  tracks: 'library',
  turnouts: 'turnout',
  rolling: 'locomotive',
  manual: 'gauge',
  auto: 'travel',
  scenery: 'scenery',
  real: 'hardware',
};

/** A status line: its parts' texts joined by " · "; "all_done" for a done topic without a line. */
export function statusText(t: Translate, parts: readonly StatusPart[], done: boolean): string {
  if (parts.length === 0) return done ? t('assistant.status.all_done') : '';
  return parts.map((part) => t(`assistant.status.${part.key}`, part.values ?? {})).join(' · ');
}

function Gauge({ done, total, label, t }: { done: number; total: number; label: string; t: Translate }) {
  return (
    <div className="fvu-assist-gauge" data-testid="assistant-gauge">
      <div className="fvu-assist-gauge-row">
        <span>{label}</span>
        <span className="fvu-assist-gauge-count">{t('assistant.n_of_total', { n: done, total })}</span>
      </div>
      <div className="fvu-assist-gauge-bar">
        <span style={{ width: `${total > 0 ? (100 * done) / total : 0}%` }} />
      </div>
    </div>
  );
}

export function AssistantPanel({ panelRef }: { panelRef: React.Ref<HTMLDivElement> }) {
  const topic = useAssistantStore((state) => state.topic);
  const facts = useAssistantStore((state) => state.facts);
  const read = useTopics();
  const states = read?.topics ?? [];
  const suggested = read?.suggested ?? null;
  const shown = topic === null ? undefined : states.find((s) => s.id === topic);
  return (
    <div ref={panelRef} className="fvu-assist-panel" role="dialog" data-testid="assistant-panel" data-view={shown ? topic : 'home'}>
      {shown && facts ? <TopicView state={shown} suggested={suggested} /> : <HomeView facts={facts} states={states} suggested={suggested} />}
    </div>
  );
}

// ---------------------------------------------------------------- home

function HomeView({ facts, states, suggested }: { facts: AssistantFacts | null; states: TopicState[]; suggested: TopicId | null }) {
  const { t } = useTranslation();
  const muted = useAssistantStore((state) => state.global.muted);
  const bubble = useAssistantStore((state) => state.bubble);
  const [resetting, setResetting] = useState<Set<TopicId> | null>(null);
  const gauge = homeGauge(states);
  return (
    <>
      <div className="fvu-assist-head">
        <Icon name="assistant" size={20} className="fvu-assist-logo" />
        <div className="fvu-assist-hello">
          <div className="fvu-assist-title">{t('assistant.hello')}</div>
          <div className="fvu-assist-sub">{t('assistant.hello_question')}</div>
        </div>
        <button type="button" className="fvu-icon-button" title={t('assistant.close')} aria-label={t('assistant.close')} data-testid="assistant-close" onClick={() => assistantStore.close()}>
          <Icon name="close" />
        </button>
      </div>
      <div className="fvu-assist-body">
        {bubble?.kind === 'offer' && facts ? <OfferCard id={bubble.id} facts={facts} /> : null}
        <Gauge done={gauge.done} total={gauge.total} label={t('assistant.topics_done')} t={t} />
        <ul className="fvu-assist-topics">
          {states.map((state) => (
            <li key={state.id}>
              {resetting ? (
                <label className="fvu-assist-topic" data-testid={`assistant-reset-${state.id}`}>
                  <input
                    type="checkbox"
                    checked={resetting.has(state.id)}
                    onChange={(event) => {
                      const next = new Set(resetting);
                      if (event.target.checked) next.add(state.id);
                      else next.delete(state.id);
                      setResetting(next);
                    }}
                  />
                  <TopicLine state={state} suggested={false} t={t} />
                </label>
              ) : (
                <button type="button" className="fvu-assist-topic" data-testid={`assistant-topic-${state.id}`} data-tone={state.tone} data-suggested={state.id === suggested || undefined} onClick={() => assistantStore.openTopic(state.id)}>
                  <TopicLine state={state} suggested={state.id === suggested} t={t} />
                  <Icon name="chevronRight" className="fvu-assist-chevron" />
                </button>
              )}
            </li>
          ))}
        </ul>
      </div>
      <div className="fvu-assist-foot">
        {resetting ? (
          <>
            <button type="button" className="fvu-button" data-testid="assistant-reset-cancel" onClick={() => setResetting(null)}>
              {t('common.cancel')}
            </button>
            <button
              type="button"
              className="fvu-button fvu-button--danger"
              disabled={resetting.size === 0}
              data-testid="assistant-reset-confirm"
              onClick={() => {
                assistantStore.reset(TOPIC_IDS.filter((id) => resetting.has(id)));
                setResetting(null);
              }}
            >
              {t('assistant.reset_confirm')}
            </button>
          </>
        ) : (
          <>
            <label className="fvu-assist-switch" data-testid="assistant-offers-toggle">
              <input type="checkbox" role="switch" checked={!muted} onChange={(event) => assistantStore.setMuted(!event.target.checked)} />
              <span>{t('assistant.offers_toggle')}</span>
            </label>
            <button type="button" className="fvu-link-button" title={t('assistant.reset_tt')} data-testid="assistant-reset" onClick={() => setResetting(new Set())}>
              {t('assistant.reset')}
            </button>
          </>
        )}
      </div>
    </>
  );
}

function TopicLine({ state, suggested, t }: { state: TopicState; suggested: boolean; t: Translate }) {
  const status = statusText(t, state.status, state.done);
  return (
    <>
      <span className="fvu-assist-topic-icon" data-tone={state.tone}>
        <Icon name={TOPIC_ICONS[state.id]} size={16} />
        {state.done ? (
          <span className="fvu-assist-mark" data-mark="done">
            <Icon name="check" size={9} />
          </span>
        ) : state.tone === 'todo' ? (
          <span className="fvu-assist-mark" data-mark="todo">
            !
          </span>
        ) : null}
      </span>
      <span className="fvu-assist-topic-text">
        <span className="fvu-assist-topic-title">
          {t(`assistant.topic.${state.id}.title`)}
          {suggested ? (
            <span className="fvu-assist-suggested" data-testid="assistant-suggested">
              {t('assistant.suggested')}
            </span>
          ) : null}
        </span>
        {status ? (
          <span className="fvu-assist-status" data-tone={state.tone} data-testid={`assistant-status-${state.id}`}>
            {status}
          </span>
        ) : null}
      </span>
    </>
  );
}

// ---------------------------------------------------------------- topic

function TopicView({ state, suggested }: { state: TopicState; suggested: TopicId | null }) {
  const { t, i18n } = useTranslation();
  const other = suggested !== null && suggested !== state.id ? suggested : null;
  const done = state.items.filter((item) => item.done).length;
  return (
    <>
      <div className="fvu-assist-head">
        <button type="button" className="fvu-icon-button" title={t('assistant.back')} aria-label={t('assistant.back')} data-testid="assistant-back" onClick={() => assistantStore.openTopic(null)}>
          <Icon name="back" />
        </button>
        <span className="fvu-assist-topic-icon" data-tone={state.tone}>
          <Icon name={TOPIC_ICONS[state.id]} size={16} />
        </span>
        <div className="fvu-assist-title">{t(`assistant.topic.${state.id}.title`)}</div>
        <button type="button" className="fvu-icon-button" title={t('assistant.close')} aria-label={t('assistant.close')} data-testid="assistant-close" onClick={() => assistantStore.close()}>
          <Icon name="close" />
        </button>
      </div>
      <div className="fvu-assist-body">
        <p className="fvu-assist-intro">{t(`assistant.topic.${state.id}.intro`)}</p>
        {state.done ? (
          <div className="fvu-assist-done" data-testid="assistant-topic-done">
            <Icon name="done" size={16} />
            <span>{t('assistant.topic_done')}</span>
            {other ? (
              <span className="fvu-assist-next-topic">
                {t('assistant.suggested_topic', { topic: t(`assistant.topic.${other}.title`) })}{' '}
                <button type="button" className="fvu-link-button" data-testid="assistant-see-suggested" onClick={() => assistantStore.openTopic(other)}>
                  {t('assistant.see_topic')}
                </button>
              </span>
            ) : null}
          </div>
        ) : (
          <Gauge done={done} total={state.items.length} label={t('assistant.steps_done')} t={t} />
        )}
        <ol className="fvu-assist-items">
          {state.items.map((item, index) => (
            <ItemRow key={item.id} topic={state} item={item} index={index} current={state.current === index} t={t} />
          ))}
        </ol>
        {TOPIC_LINKS[state.id].length > 0 ? (
          <div className="fvu-assist-more">
            <div className="fvu-assist-more-title">{t('assistant.more')}</div>
            {TOPIC_LINKS[state.id].map((link) => (
              <button
                key={link.id}
                type="button"
                className="fvu-assist-link"
                title={t(`assistant.link_kind.${link.kind}`)}
                data-testid={`assistant-link-${link.id}`}
                onClick={() => void openTopicLink(link, i18n.language)}
              >
                <Icon name="book" />
                <span>{t(`assistant.link.${link.id}`)}</span>
              </button>
            ))}
          </div>
        ) : null}
      </div>
    </>
  );
}

function ItemRow({ topic, item, index, current, t }: { topic: TopicState; item: ItemState; index: number; current: boolean; t: Translate }) {
  const tick = (ticked: boolean) => assistantStore.tick(topic.id, item.id, ticked);
  const number = <span className="fvu-assist-number">{item.done ? <Icon name="check" size={12} /> : index + 1}</span>;
  return (
    <li className="fvu-assist-item" data-done={item.done || undefined} data-current={current || undefined} data-testid={`assistant-item-${item.id}`}>
      {item.tickable ? (
        <button type="button" className="fvu-assist-number-button" title={t(item.ticked ? 'assistant.mark_todo' : 'assistant.mark_done')} data-testid={`assistant-number-${item.id}`} onClick={() => tick(!item.ticked)}>
          {number}
        </button>
      ) : (
        number
      )}
      <div className="fvu-assist-item-body">
        <div className="fvu-assist-item-text">{t(`assistant.topic.${topic.id}.item.${item.id}`)}</div>
        {item.progress ? <div className="fvu-assist-progress">{t(`assistant.progress.${item.progress.key}`, item.progress.values ?? {})}</div> : null}
        {item.need ? (
          <div className="fvu-assist-need">
            {item.need.topic ? (
              <button type="button" className="fvu-link-button" data-testid={`assistant-need-${item.id}`} onClick={() => assistantStore.openTopic(item.need!.topic!)}>
                {t(`assistant.need.${item.need.key}`)} ›
              </button>
            ) : (
              <span>{t(`assistant.need.${item.need.key}`)}</span>
            )}
          </div>
        ) : null}
        {current ? (
          <CurrentItem topic={topic} item={item} t={t} onTick={() => tick(true)} />
        ) : !item.done && item.action?.type === 'task' ? (
          // A task does the step for the user: offered even before the steps above it.
          <div className="fvu-assist-actions">
            <TaskButton t={t} />
          </div>
        ) : null}
      </div>
    </li>
  );
}

function CurrentItem({ topic, item, t, onTick }: { topic: TopicState; item: ItemState; t: Translate; onTick: () => void }) {
  const status = topic.tone === 'todo' ? statusText(t, topic.status, false) : '';
  const action = item.action;
  return (
    <div className="fvu-assist-actions">
      {status ? <span className="fvu-assist-chip">{status}</span> : null}
      {action?.type === 'tour' ? (
        <button type="button" className="fvu-button fvu-button--primary" data-testid="assistant-show-me" onClick={() => startItemTour(topic.id, item.id)}>
          {t('assistant.show_me')}
        </button>
      ) : action?.type === 'task' ? (
        <TaskButton t={t} />
      ) : action?.type === 'topic' ? (
        <button type="button" className="fvu-button" data-testid="assistant-see-topic" onClick={() => assistantStore.openTopic(action.topic)}>
          {t('assistant.see_topic')}
        </button>
      ) : null}
      {item.tickable ? (
        <button type="button" className="fvu-button" title={t('assistant.mark_done')} data-testid="assistant-tick" onClick={onTick}>
          {t('assistant.tick')}
        </button>
      ) : null}
    </div>
  );
}

function TaskButton({ t }: { t: Translate }) {
  return (
    <button type="button" className="fvu-button fvu-button--primary" data-testid="assistant-do-it" onClick={() => void fitFrameTask()}>
      {t('assistant.do_it')}
    </button>
  );
}
