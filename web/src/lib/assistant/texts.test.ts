import { describe, expect, it } from 'vitest';
import { en } from '../../i18n/en';
import { fr } from '../../i18n/fr';
import { factsWith } from './fixtures';
import { TOPIC_LINKS } from './links';
import { offerView } from './tips';
import { topicStates } from './topics';
import { CHEER_IDS, GESTURE_IDS, OFFER_IDS, TOPIC_IDS, type AssistantFacts } from './types';

const lookup = (table: unknown, key: string): unknown => key.split('.').reduce<unknown>((node, part) => (node !== null && typeof node === 'object' ? (node as Record<string, unknown>)[part] : undefined), table);

/** Facts that between them reach every status part, item, need and offer text. */
const SAMPLES: Partial<AssistantFacts>[] = [
  {},
  { tracks: 3, freeEnds: 2, appMode: 'Manual', locos: 1, trains: 1 },
  { tracks: 3, hasFrame: true, turnouts: 2, motorsMissingAddress: 1, turnoutsMissingAddress: 1, blocks: 1, sceneryObjects: 1, hasTerrain: true, execMode: 'Normal', station: { isFactoryDefault: true, status: 'offline' } },
  { tracks: 3, turnouts: 2, locos: 1, trains: 1, trainsPlaced: 1, blocks: 3, blocksWithoutSensor: 1, moving: true, execMode: 'Normal', station: { isFactoryDefault: false, status: 'online' } },
  { tracks: 3, locos: 1, trainsPlaced: 1, drivenLocoFunctions: 2, blocks: 2, sensorsToSet: [1], execMode: 'Normal', station: { isFactoryDefault: false, status: 'connecting' } },
  { locos: 1, appMode: 'Auto' },
];

function usedKeys(): Set<string> {
  const keys = new Set<string>();
  const counted = (key: string, values?: object) => (values && 'count' in values ? [`${key}_one`, `${key}_other`] : [key]);
  for (const topic of TOPIC_IDS) keys.add(`assistant.topic.${topic}.title`).add(`assistant.topic.${topic}.intro`);
  for (const sample of SAMPLES) {
    const facts = factsWith(sample);
    for (const topic of topicStates(facts, [])) {
      for (const part of topic.status) counted(`assistant.status.${part.key}`, part.values).forEach((k) => keys.add(k));
      for (const item of topic.items) {
        keys.add(`assistant.topic.${topic.id}.item.${item.id}`);
        if (item.need) keys.add(`assistant.need.${item.need.key}`);
        if (item.progress) counted(`assistant.progress.${item.progress.key}`, item.progress.values).forEach((k) => keys.add(k));
      }
    }
    for (const id of OFFER_IDS) {
      const { text } = offerView(id, facts);
      counted(`assistant.offer.${text.key}`, text.values).forEach((k) => keys.add(k));
    }
  }
  for (const id of GESTURE_IDS) keys.add(`assistant.gesture.${id}`);
  for (const id of CHEER_IDS) keys.add(`assistant.cheer.${id}`);
  for (const link of Object.values(TOPIC_LINKS).flat()) keys.add(`assistant.link.${link.id}`).add(`assistant.link_kind.${link.kind}`);
  return keys;
}

describe('the assistant texts', () => {
  it('exist in English and French for every key the assistant shows', () => {
    const keys = [...usedKeys()];
    expect(keys.length).toBeGreaterThan(150);
    expect(keys.filter((key) => typeof lookup(en, key) !== 'string')).toEqual([]);
    expect(keys.filter((key) => typeof lookup(fr, key) !== 'string')).toEqual([]);
  });
});
