// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../bridge';
import '../i18n';
import { MockTransport } from '../bridge/mock';
import type { TravelForm } from '../lib/travels';
import { initialEditState, useEditStore } from '../stores/editStore';
import { useErrorStore } from '../stores/errorStore';
import { pauseTravel, resetTravelForm, resumeTravel, sendTravelRequest, travelFormMemory } from './travels';

let mock: MockTransport;
const form: TravelForm = { trainId: 3, exitSide: 'Any', targetBlockId: 7, targetSide: 'End' };

beforeEach(() => {
  resetTravelForm();
  useEditStore.setState({ ...initialEditState(), appMode: 'Auto', flow: { kind: 'travelRequestCreation', picking: null } }, true);
  useErrorStore.setState({ error: null, serial: 0 });
  mock = new MockTransport();
  setTransport(mock);
});

describe('sending a travel request', () => {
  it('registers the request with null for "Any", starts it, remembers the values and closes the form', async () => {
    let next = 40;
    mock.on('create_travel_request', () => next++).on('goto', null);
    useEditStore.setState({ isSelectionDirty: true });
    expect(await sendTravelRequest(form)).toBeNull();
    expect(mock.calls).toEqual([
      { command: 'create_travel_request', args: { trainId: 3, exitSide: null, targetBlockId: 7, targetSide: 'End' } },
      { command: 'goto', args: { id: 40 } },
    ]);
    expect(travelFormMemory()).toEqual(form);
    expect(useEditStore.getState()).toMatchObject({ flow: null, isSelectionDirty: false });
  });

  it.each([
    { name: 'the same values: goto with the kept id', second: form, expected: ['goto:40'] },
    { name: 'changed values: a new request', second: { ...form, exitSide: 'Start' as const }, expected: ['create_travel_request', 'goto:41'] },
  ])('after a failed goto, $name', async ({ second, expected }) => {
    let next = 40;
    let refuse = true;
    const refusal = { key: 'travel.error.no_path', params: { from_block: 'North', from_side: 'End', reachable_blocks: 'East' } };
    mock.on('create_travel_request', () => next++).on('goto', () => {
      if (refuse) throw refusal;
      return null;
    });
    expect(await sendTravelRequest(form)).toEqual(refusal);
    expect(useEditStore.getState().flow?.kind).toBe('travelRequestCreation');
    refuse = false;
    mock.calls.length = 0;
    expect(await sendTravelRequest(second)).toBeNull();
    expect(mock.calls.map((call) => (call.command === 'goto' ? `goto:${call.args.id}` : call.command))).toEqual(expected);
  });

  it('a kept request the back end no longer knows is registered anew', async () => {
    let next = 40;
    let calls = 0;
    mock.on('create_travel_request', () => next++).on('goto', ({ id }: Record<string, unknown>) => {
      calls += 1;
      if (calls === 1) throw 'Automated travel is only allowed in Auto mode';
      if (id === 40) throw 'Travel request TravelRequestID(40) not found';
      return null;
    });
    expect(await sendTravelRequest(form)).toBe('Automated travel is only allowed in Auto mode');
    expect(await sendTravelRequest(form)).toBeNull();
    expect(mock.calls.map((call) => `${call.command}:${String(call.args.id ?? '')}`)).toEqual(['create_travel_request:', 'goto:40', 'goto:40', 'create_travel_request:', 'goto:41']);
  });

  it('a failed registration is shown and nothing is kept', async () => {
    mock.fail('create_travel_request', { key: 'train.error.train_not_found' }).on('goto', null);
    expect(await sendTravelRequest(form)).toEqual({ key: 'train.error.train_not_found' });
    expect(mock.commands()).toEqual(['create_travel_request']);
  });
});

describe('controls of the travels', () => {
  it.each([
    { name: 'pause', act: () => pauseTravel(3), command: 'pause_travel', kind: 'pause_travel' },
    { name: 'resume, its text translated', act: () => resumeTravel(3), command: 'resume_travel', kind: 'resume_travel' },
  ])('a failed $name shows its toast', async ({ act, command, kind }) => {
    mock.fail(command, 'travel.error.auto_mode_required');
    await act();
    expect(mock.calls).toEqual([{ command, args: { trainId: 3 } }]);
    expect(useErrorStore.getState().error).toEqual({ key: `errors.${kind}`, params: { message: 'Automated travel is only allowed in Auto mode' } });
  });
});
