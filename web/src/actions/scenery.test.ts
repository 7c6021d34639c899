// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../bridge';
import { MockTransport, flushPromises } from '../bridge/mock';
import { initialEditState, useEditStore } from '../stores/editStore';
import { setSceneryShown, setSceneryTool, startSceneryShown } from './edit';

let mock: MockTransport;

beforeEach(() => {
  localStorage.clear();
  useEditStore.setState(initialEditState());
  mock = new MockTransport();
  mock.on('sync_scenery_visibility', null);
  setTransport(mock);
});

afterEach(() => setTransport(null));

const sent = () => mock.calls.filter((call) => call.command === 'sync_scenery_visibility').map((call) => call.args.visible);

describe('scenery shown flag', () => {
  it.each([
    { stored: null, expected: true },
    { stored: 'true', expected: true },
    { stored: 'false', expected: false },
    { stored: 'no', expected: true },
  ])('stored $stored: starts $expected and tells the back end once', async ({ stored, expected }) => {
    if (stored !== null) localStorage.setItem('ferrovanta-scenery-shown', stored);
    startSceneryShown();
    await flushPromises();
    expect(useEditStore.getState().isSceneryShown).toBe(expected);
    expect(sent()).toEqual([expected]);
  });

  it('every change is stored and sent; the same value again sends nothing', async () => {
    startSceneryShown();
    await setSceneryShown(false);
    await setSceneryShown(false);
    await setSceneryTool('house_small');
    await flushPromises();
    expect(sent()).toEqual([true, false, true]);
    expect(localStorage.getItem('ferrovanta-scenery-shown')).toBe('true');
  });

  it('a refused sync changes nothing on the page', async () => {
    mock.fail('sync_scenery_visibility', 'no window');
    await setSceneryShown(false);
    await flushPromises();
    expect(useEditStore.getState().isSceneryShown).toBe(false);
    expect(localStorage.getItem('ferrovanta-scenery-shown')).toBe('false');
  });
});
