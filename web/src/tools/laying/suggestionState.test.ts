import { describe, expect, it } from 'vitest';
import { cleared, initialSuggestions, withAnchor, withCandidates, withChoice, withQuery, type Candidate, type SuggestionFields } from './suggestionState';

const candidate = (defId: number, ghostPortId: number): Candidate => ({
  defId,
  label: `piece ${defId}`,
  reference: String(defId),
  ghostPortId,
  pos: { x: 0, y: 0 },
  rotation: 0,
  altitude: 0,
  closes: [],
  turn: 'straight',
  reason: null,
  warning: null,
  flexible: false,
  score: 0,
});

const A = { track: 1, port: 11 };
const B = { track: 2, port: 21 };
const busy: SuggestionFields = {
  ...initialSuggestions(),
  anchor: A,
  lastDefId: 5,
  candidates: [candidate(5, 10), candidate(6, 20), candidate(7, 30)],
  index: 2,
  chosen: { defId: 7, ghostPortId: 30 },
  query: 'r2',
  preferredDefId: 6,
  preferredPortId: 20,
  pinned: true,
  shapingTrackId: 9,
};

describe('the suggestion state', () => {
  it.each([
    ['the same anchor again keeps the preferred port', A, undefined, { anchor: A, lastDefId: 5, query: 'r2', preferredDefId: 6, preferredPortId: 20, candidates: 3 }],
    ['another anchor drops the preferred port only', B, undefined, { anchor: B, lastDefId: 5, query: 'r2', preferredDefId: 6, preferredPortId: null, candidates: 3 }],
    ['a new piece laid resets the query and the preferred piece', B, 8, { anchor: B, lastDefId: 8, query: '', preferredDefId: null, preferredPortId: null, candidates: 3 }],
    ['no anchor drops the candidates', null, 8, { anchor: null, lastDefId: 8, query: '', candidates: 0 }],
  ])('a new anchor: %s', (_name, anchor, lastDefId, expected) => {
    const next = withAnchor(busy, anchor, lastDefId);
    const { candidates, ...fields } = expected;
    expect(next).toMatchObject({ ...fields, index: 0, chosen: null });
    expect(next.candidates).toHaveLength(candidates);
  });

  it('a new list keeps the chosen candidate at its new index, else starts over', () => {
    const kept = withCandidates(busy, [candidate(7, 30), candidate(5, 10)]);
    expect([kept.index, kept.chosen]).toEqual([0, { defId: 7, ghostPortId: 30 }]);
    const moved = withCandidates(busy, [candidate(5, 10), candidate(7, 31), candidate(8, 1), candidate(7, 30)]);
    expect(moved.index).toBe(3);
    const gone = withCandidates(busy, [candidate(5, 10), candidate(7, 31)]);
    expect([gone.index, gone.chosen]).toEqual([0, null]);
  });

  it('a changed query resets the choice and the preferences', () => {
    expect(withQuery(busy, 'r')).toMatchObject({ query: 'r', index: 0, chosen: null, preferredDefId: null, preferredPortId: null, anchor: A });
  });

  it('choosing records the piece and port; an index past the list changes nothing', () => {
    expect(withChoice(busy, 1)).toMatchObject({ index: 1, chosen: { defId: 6, ghostPortId: 20 } });
    expect(withChoice(busy, 5)).toBe(busy);
  });

  it('clear empties the anchor, list, choice, pin, preferences and shaping', () => {
    expect(cleared(busy)).toMatchObject({
      anchor: null,
      candidates: [],
      index: 0,
      chosen: null,
      pinned: false,
      preferredDefId: null,
      preferredPortId: null,
      shapingTrackId: null,
      layWhenShaped: null,
      lastDefId: 5,
    });
  });
});
