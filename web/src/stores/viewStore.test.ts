// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { DEFAULT_VIEW_OPTIONS, labelFlagCount, readViewOptions, setViewOptions, useViewStore, viewStage, type ViewStage } from './viewStore';

afterEach(() => localStorage.clear());

describe('view options', () => {
  it.each<[string, string | null, string | null, Partial<typeof DEFAULT_VIEW_OPTIONS>]>([
    ['nothing stored: the defaults', null, null, {}],
    ['merged over the defaults', '{"trackId":true,"speedLimits":false}', null, { trackId: true, speedLimits: false }],
    ['the older key when the current one is absent', null, '{"ports":true}', { ports: true }],
    ['the current key wins over the older one', '{"paths":true}', '{"ports":true}', { paths: true }],
    ['unparsable text: the defaults', '{trackId:', '{"ports":true}', {}],
    ['not an object: the defaults', '[true]', null, {}],
    ['a value that is not a boolean keeps its default', '{"baseboard":"no","trackReference":1,"sculptedRelief":true}', null, { sculptedRelief: true }],
  ])('%s', (_name, current, older, changes) => {
    if (current !== null) localStorage.setItem('ferrovanta-label-options', current);
    if (older !== null) localStorage.setItem('kestrelmont-label-options', older);
    expect(readViewOptions()).toEqual({ ...DEFAULT_VIEW_OPTIONS, ...changes });
  });

  it('a change is kept for the next start', () => {
    setViewOptions({ trackId: true });
    expect(useViewStore.getState().options.trackId).toBe(true);
    expect(readViewOptions()).toEqual({ ...DEFAULT_VIEW_OPTIONS, trackId: true });
  });

  it.each<[string, Partial<typeof DEFAULT_VIEW_OPTIONS>, number]>([
    ['the defaults show speed limits and real lengths', {}, 2],
    ['overlays do not count', { sculptedRelief: true, baseboard: false }, 2],
    ['all six labels', { trackReference: true, trackId: true, ports: true, paths: true }, 6],
    ['none', { speedLimits: false, realLengths: false, baseboard: true, sculptedRelief: true }, 0],
  ])('badge: %s', (_name, changes, count) => {
    expect(labelFlagCount({ ...DEFAULT_VIEW_OPTIONS, ...changes })).toBe(count);
  });
});

describe('view stage as the page starts', () => {
  it.each<[string, boolean, boolean, number, ViewStage]>([
    ['no catalogue yet: nothing of the project', false, false, 0, 'catalogue'],
    ['the catalogue in: the tracks alone', true, false, 0, 'tracks'],
    ['the tracks of a full read drawn: everything', true, false, 1, 'all'],
    ['a later full read not drawn yet keeps everything', true, false, 1, 'all'],
    ['a failed catalogue read: everything, without tracks to wait for', false, true, 0, 'all'],
  ])('%s', (_name, catalogued, failed, drawn, stage) => {
    expect(viewStage(catalogued, failed, drawn)).toBe(stage);
  });
});
