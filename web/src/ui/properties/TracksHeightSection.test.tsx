// @vitest-environment jsdom
// The selection's order and plan key, shared by the panel's renders; the
// height fields before and after the plan comes.

import { act, cleanup, render, screen } from '@testing-library/react';
import { Profiler } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../bridge';
import { MockTransport } from '../../bridge/mock';
import { createI18n } from '../../i18n';
import { initialEditState, useEditStore } from '../../stores/editStore';
import { initialMirror, projectStore } from '../../stores/projectStore';
import { sortedSelection, TracksHeightSection } from './TracksHeightSection';

afterEach(() => {
  cleanup();
  setTransport(null);
  localStorage.clear();
  useEditStore.setState(initialEditState());
  projectStore.store.setState(initialMirror(), true);
});

describe('sorted selection', () => {
  it.each([
    [[3, 1, 2], [1, 2, 3]],
    [[10, 9, 100, 1], [1, 9, 10, 100]],
    [[7], [7]],
    [[], []],
  ])('%j is %j, keyed as the sorted ids joined', (ids, sorted) => {
    const selection = sortedSelection(ids);
    expect(selection.sorted).toEqual(sorted);
    expect(selection.key).toBe(sorted.join(','));
    expect(ids).not.toBe(selection.sorted);
  });

  it('is worked out once per list; a new list of the same tracks gets the same one', () => {
    const ids = [5, 4, 6];
    const first = sortedSelection(ids);
    expect(sortedSelection(ids)).toBe(first);
    expect(sortedSelection([6, 5, 4])).toBe(first);
    const other = sortedSelection([4, 5]);
    expect(other).not.toBe(first);
    expect(other.key).toBe('4,5');
  });
});

describe('the height fields', () => {
  const plan = { start: { track: 1, port: 1 }, end: { track: 2, port: 2 }, start_altitude: 40, end_altitude: 80, length: 1000 };

  it('show flat at 0 from the first render, with no second one until the plan comes, then take the plan', async () => {
    let reply: (value: unknown) => void = () => {};
    const mock = new MockTransport().on('plan_ramp', () => new Promise((resolve) => (reply = resolve)));
    setTransport(mock);
    const commits: { flat: string; disabled: boolean }[] = [];
    const seen = () => {
      const field = document.querySelector<HTMLInputElement>('[data-testid="flat-altitude"]');
      const button = document.querySelector<HTMLButtonElement>('[data-testid="lay-flat"]');
      commits.push({ flat: field?.value ?? '', disabled: button?.disabled ?? true });
    };
    render(
      <I18nextProvider i18n={createI18n({ lng: 'en' })}>
        <Profiler id="height" onRender={seen}>
          <TracksHeightSection ids={[2, 1]} />
        </Profiler>
      </I18nextProvider>,
    );
    await act(async () => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(mock.calls.filter((call) => call.command === 'plan_ramp').map((call) => call.args)).toEqual([{ ids: [1, 2] }]);
    expect(commits).toEqual([{ flat: '0', disabled: false }]);

    await act(async () => reply(plan));
    expect(screen.getByTestId<HTMLInputElement>('flat-altitude').value).toBe('40');
  });
});
