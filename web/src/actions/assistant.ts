// What the user does with the assistant: open it, open a topic, start a tour,
// let it fit the baseboard round the tracks, open a tutorial; and what a tour
// does before it points at something (select an item, reveal its section).

import { linkAddress } from '../lib/assistant/links';
import { startItemTour } from '../lib/assistant/runtime';
import type { Preparation, TopicId, TopicLink } from '../lib/assistant/types';
import { assistantStore, useAssistantStore } from '../stores/assistantStore';
import { useEditStore } from '../stores/editStore';
import type { SectionId } from '../stores/sidebarItems';
import { fitBoard } from '../tools/baseboard/actions';
import { setSelection, setTrackSelection } from './edit';
import { openInBrowser } from './program';
import { registerAction } from './registry';
import { revealSidebarSection } from './sidebar';

/** The status bar button: opens the panel, or closes it when open. */
export function toggleAssistant(): void {
  if (useAssistantStore.getState().open) assistantStore.close();
  else assistantStore.show();
}

/** After a new project: the home view, unless the assistant is muted. */
export function greetNewProject(): void {
  if (useAssistantStore.getState().global.muted) return;
  assistantStore.openTopic(null);
}

/**
 * Fits a rectangular baseboard round the tracks and the scenery for the
 * project's scale, then shows it in the side bar. A project without a scale
 * cannot be fitted; a refusal only shows a cheer.
 */
export async function fitFrameTask(): Promise<boolean> {
  const scale = useEditStore.getState().projectMetadata?.scale;
  let fitted = false;
  if (scale) {
    try {
      fitted = await fitBoard();
    } catch (error) {
      console.warn('fitting the baseboard failed', error);
    }
  }
  if (!fitted) {
    assistantStore.say({ kind: 'cheer', id: 'task_failed' });
    return false;
  }
  assistantStore.close();
  revealSidebarSection('baseboard');
  assistantStore.say({ kind: 'cheer', id: 'frame_fitted' });
  return true;
}

/** The address of a topic's link on the maker's site, in the page's language. */
export function topicLinkUrl(link: TopicLink, language: string | undefined): string {
  return linkAddress(link, language);
}

/** Opens a topic's link in the system browser; one that cannot be opened cheers "link_failed". */
export async function openTopicLink(link: TopicLink, language: string | undefined): Promise<boolean> {
  const failure = await openInBrowser(topicLinkUrl(link, language));
  if (failure === null) return true;
  console.warn('opening a tutorial failed', failure);
  assistantStore.say({ kind: 'cheer', id: 'link_failed' });
  return false;
}

/**
 * Gets a gesture ready: selects what it names (through the unsaved-edits
 * question: when the user keeps the edits, the gesture shows without it) and
 * reveals the side bar section of its target.
 */
export async function prepareGesture(preparation: Preparation | null, section: SectionId | null | undefined): Promise<void> {
  if (preparation) {
    const { selection } = useEditStore.getState();
    switch (preparation.type) {
      case 'selectLocomotive':
        if (selection?.type !== 'locomotive' || selection.id !== preparation.id) await setSelection({ type: 'locomotive', id: preparation.id });
        break;
      case 'selectTrack':
        if (selection?.type !== 'track' || selection.id !== preparation.id) await setTrackSelection([preparation.id]);
        break;
      case 'selectSensor':
        if (selection?.type !== 'sensor' || selection.id !== preparation.id) await setSelection({ type: 'sensor', id: preparation.id });
        break;
    }
  }
  if (section) revealSidebarSection(section);
}

export const assistantActions = {
  show: registerAction({ name: 'assistant_show', perform: () => assistantStore.show() }),
  openTopic: registerAction<TopicId | null>({ name: 'assistant_open_topic', perform: (topic) => assistantStore.openTopic(topic) }),
  startTour: registerAction<{ topic: TopicId; item: string }>({ name: 'assistant_start_tour', perform: ({ topic, item }) => startItemTour(topic, item) }),
  fitFrame: registerAction({ name: 'assistant_fit_frame', perform: () => fitFrameTask() }),
};
