// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import { projectStorageKey } from '../lib/projectKey';
import {
  followLevelViewKey,
  LEVEL_VIEW_PREFIX,
  parseLevelView,
  pickerShown,
  resetLevelView,
  setLevelPickerShown,
  setWorkingLevelId,
  toggleLevelVisibility,
  useLevelView,
} from './levelView';

const view = () => {
  const { workingLevelId, hiddenLevelIds, picker, storageKey } = useLevelView.getState();
  return { working: workingLevelId, hidden: [...hiddenLevelIds], picker, storageKey };
};

beforeEach(() => {
  localStorage.clear();
  resetLevelView();
});

describe('reading the stored level view', () => {
  it.each([
    { name: 'absent', text: null, expected: { working: null, hidden: [], picker: null } },
    { name: 'unreadable', text: '{working: 2', expected: { working: null, hidden: [], picker: null } },
    { name: 'not an object', text: '[1, 2]', expected: { working: null, hidden: [], picker: null } },
    { name: 'complete', text: '{"working": 2, "hidden": [3, 4], "picker": false}', expected: { working: 2, hidden: [3, 4], picker: false } },
    { name: 'non-numbers dropped', text: '{"working": "2", "hidden": [3, "4", null, 3, 1e999], "picker": "yes"}', expected: { working: null, hidden: [3], picker: null } },
  ])('$name', ({ text, expected }) => expect(parseLevelView(text)).toEqual(expected));

  it.each([
    { picker: null, levels: 0, shown: false },
    { picker: null, levels: 1, shown: false },
    { picker: null, levels: 2, shown: true },
    { picker: false, levels: 3, shown: false },
    { picker: true, levels: 0, shown: true },
  ])('picker $picker with $levels levels: shown $shown', ({ picker, levels, shown }) => expect(pickerShown(picker, levels)).toBe(shown));
});

describe('the key of a project', () => {
  it.each([
    { name: 'its own id', id: 'abc-1', path: '/home/u/a.fvx', expected: 'ferrovanta-levels:abc-1' },
    { name: 'its own id, no file', id: 'abc-1', path: null, expected: 'ferrovanta-levels:abc-1' },
    { name: 'the default id with its file', id: 'default-id', path: '/home/u/a.fvx', expected: 'ferrovanta-levels:default-id:/home/u/a.fvx' },
    { name: 'the default id without a file: none', id: 'default-id', path: null, expected: null },
    { name: 'no id: none', id: null, path: '/home/u/a.fvx', expected: null },
    { name: 'an empty id: none', id: '', path: null, expected: null },
  ])('$name', ({ id, path, expected }) => expect(projectStorageKey(LEVEL_VIEW_PREFIX, id, path)).toBe(expected));
});

describe('the level view per project', () => {
  const keyA = 'ferrovanta-levels:default-id:/a.fvx';
  const keyB = 'ferrovanta-levels:default-id:/b.fvx';

  it('each project reads and writes its own choices', () => {
    followLevelViewKey(keyA, 'loaded');
    setWorkingLevelId(2);
    toggleLevelVisibility(3);
    followLevelViewKey(keyB, 'loaded');
    expect(view()).toEqual({ working: null, hidden: [], picker: null, storageKey: keyB });
    setLevelPickerShown(false);
    followLevelViewKey(keyA, 'loaded');
    expect(view()).toEqual({ working: 2, hidden: [3], picker: null, storageKey: keyA });
    expect(JSON.parse(localStorage.getItem(keyB)!)).toEqual({ working: null, hidden: [], picker: false });
  });

  it('an untitled project keeps its choices in memory and writes them once it has a file', () => {
    followLevelViewKey(keyA, 'loaded');
    toggleLevelVisibility(5);
    followLevelViewKey(null, 'loaded');
    expect(view().hidden).toEqual([]);
    setWorkingLevelId(7);
    expect(localStorage.length).toBe(1);
    followLevelViewKey(keyB, 'saved');
    expect(JSON.parse(localStorage.getItem(keyB)!)).toEqual({ working: 7, hidden: [], picker: null });
    expect(Object.keys(localStorage).filter((key) => key.endsWith('default-id'))).toEqual([]);
  });

  it('a metadata change reads only when the key changed; a new untitled project starts empty', () => {
    followLevelViewKey(null, 'loaded');
    setWorkingLevelId(3);
    followLevelViewKey(null, 'changed');
    expect(view().working).toBe(3);
    followLevelViewKey(null, 'loaded');
    expect(view().working).toBeNull();
    followLevelViewKey(keyA, 'loaded');
    setWorkingLevelId(4);
    followLevelViewKey(keyB, 'changed');
    expect(view()).toMatchObject({ working: null, storageKey: keyB });
    expect(JSON.parse(localStorage.getItem(keyA)!).working).toBe(4);
  });

  it('the working level leaves the hidden list; hidden ids of deleted levels go', () => {
    followLevelViewKey(keyA, 'loaded');
    toggleLevelVisibility(1);
    toggleLevelVisibility(2);
    setWorkingLevelId(2);
    expect(view()).toMatchObject({ working: 2, hidden: [1] });
    toggleLevelVisibility(4, [2, 4]);
    expect(view().hidden).toEqual([4]);
    toggleLevelVisibility(4);
    expect(view().hidden).toEqual([]);
  });
});
