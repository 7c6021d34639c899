import { describe, expect, it } from 'vitest';
import { factsWith } from './fixtures';
import { isFirstVisit, progressFlags } from './progress';
import { defaultProgress } from './storage';
import type { AssistantFacts, AssistantProgress } from './types';

const board = (outline: string, frameShape = 'Rectangle'): Partial<AssistantFacts> => ({ hasFrame: true, frameShape, frameOutline: outline });

describe('the progress flags', () => {
  it.each<[string, Partial<AssistantFacts> | null, Partial<AssistantFacts>, Partial<AssistantProgress>, object]>([
    ['a project opened with a board and no flag', null, board('a'), {}, { frameSized: true }],
    ['a project opened with a board and its flag', null, board('a'), { frameSized: false }, {}],
    ['a project opened without a board', null, {}, {}, {}],
    ['a board appears', {}, board('a'), { frameSized: true }, { frameSized: false }],
    ['a board resized in its shape', board('a'), board('b'), { frameSized: false }, { frameSized: true }],
    ['a board drawn freely, a corner moved', board('a', 'Free'), board('b', 'Free'), {}, { frameSized: true }],
    ['a rectangle made an L', board('a'), board('b', 'L'), { frameSized: false }, {}],
    ['a board resized, already sized', board('a'), board('b'), { frameSized: true }, {}],
    ['a train moves', {}, { moving: true, drove: true }, {}, { drove: true }],
    ['a train moves, already driven', {}, { moving: true, drove: true }, { drove: true }, {}],
    ['a travel ran', {}, { travelled: true }, {}, { travelled: true }],
  ])('%s', (_name, previous, facts, stored, flags) => {
    expect(progressFlags(previous && factsWith(previous), factsWith(facts), { ...defaultProgress(), ...stored })).toEqual(flags);
  });
});

describe('the first visit', () => {
  it.each([
    ['a known project, never introduced', 'p1', false, true],
    ['introduced before', 'p1', true, false],
    ['no project yet', null, false, false],
  ] as const)('%s', (_name, projectId, introduced, first) => {
    expect(isFirstVisit(factsWith({ projectId }), { introduced, muted: false })).toBe(first);
  });
});
