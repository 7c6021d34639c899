// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../bridge';
import { MockTransport, flushPromises } from '../bridge/mock';
import type { Call, Settled } from '../bridge/transport';
import { useErrorStore } from '../stores/errorStore';
import { useViewStore } from '../stores/viewStore';
import { EMERGENCY_STOP_SHOWN_MS, chooseView3D, emergencyStop, readCameraState, trackPowerOn, useEmergencyStopShown, usableCameraState } from './view';

let mock: MockTransport;

beforeEach(() => {
  mock = new MockTransport();
  setTransport(mock);
  useErrorStore.setState({ error: null, serial: 0 });
  useViewStore.setState({ is3D: true, restore: { count: 0, state: null, since: 0 }, cameraRead: false });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

const camera = { is_3d: false, position: [1, 2, 20], target: [1, 2, 0], zoom: 45 };

describe('the camera read', () => {
  it.each<[string, unknown, boolean]>([
    ['a whole record', camera, true],
    ['null', null, false],
    ['a missing zoom', { ...camera, zoom: undefined }, false],
    ['a null coordinate', { ...camera, position: [1, null, 20] }, false],
    ['a non-finite target', { ...camera, target: [0, Infinity, 0] }, false],
    ['two numbers', { ...camera, position: [1, 2] }, false],
    ['no kind', { ...camera, is_3d: 'yes' }, false],
  ])('%s is usable: %s', (_name, value, usable) => {
    expect(usableCameraState(value)).toBe(usable);
  });

  it('a stored camera switches the kind and is handed to the view; an unusable one is framed instead', async () => {
    mock.on('get_camera_state', camera);
    await readCameraState();
    expect(useViewStore.getState()).toMatchObject({ is3D: false, cameraRead: true, restore: { count: 1, state: camera } });
    mock.on('get_camera_state', { ...camera, is_3d: true, zoom: NaN });
    await readCameraState();
    expect(useViewStore.getState()).toMatchObject({ is3D: false, restore: { count: 2, state: null } });
  });

  it('a failed read still lets the view be created, as it is', async () => {
    mock.fail('get_camera_state', 'no project');
    await readCameraState();
    expect(useViewStore.getState()).toMatchObject({ is3D: true, cameraRead: true, restore: { count: 0 } });
  });

  it('is read aside where the transport can, a refusal there taken as a failed read', async () => {
    const aside: unknown[][] = [];
    const reply = (outcome: Settled) => ({
      invoke: async () => Promise.reject(new Error('not through the page')),
      subscribe: async () => () => {},
      sendAside: (calls: Call[]) => (aside.push(calls.map((call) => call.command)), Promise.resolve([outcome])),
    });
    setTransport(reply({ ok: true, value: camera }));
    await readCameraState();
    expect(useViewStore.getState()).toMatchObject({ is3D: false, cameraRead: true, restore: { count: 1, state: camera } });
    useViewStore.setState({ is3D: true, restore: { count: 0, state: null, since: 0 }, cameraRead: false });
    setTransport(reply({ ok: false, error: 'no project' }));
    await readCameraState();
    expect(useViewStore.getState()).toMatchObject({ is3D: true, cameraRead: true, restore: { count: 0 } });
    expect(aside).toEqual([['get_camera_state'], ['get_camera_state']]);
  });

  it('switching to plan stores the plan default first, then switches', async () => {
    mock.on('set_camera_state', null);
    chooseView3D(false);
    await flushPromises();
    expect(mock.calls.map((call) => [call.command, call.args])).toEqual([
      ['set_camera_state', { cameraState: { is_3d: false, position: [0, 0, 20], target: [0, 0, 0], zoom: 30 } }],
    ]);
    expect(useViewStore.getState().is3D).toBe(false);
  });
});

describe('stop and power', () => {
  it('a done emergency stop shows on the button for a while, a second one starts the while again', async () => {
    vi.useFakeTimers();
    try {
      mock.on('emergency_stop', null);
      await emergencyStop();
      expect(useEmergencyStopShown.getState().shown).toBe(true);
      vi.advanceTimersByTime(EMERGENCY_STOP_SHOWN_MS - 1000);
      await emergencyStop();
      vi.advanceTimersByTime(EMERGENCY_STOP_SHOWN_MS - 1);
      expect(useEmergencyStopShown.getState().shown).toBe(true);
      vi.advanceTimersByTime(1);
      expect(useEmergencyStopShown.getState().shown).toBe(false);
      mock.fail('emergency_stop', 'the station did not answer');
      await emergencyStop();
      expect(useEmergencyStopShown.getState().shown).toBe(false);
    } finally {
      vi.useRealTimers();
      useErrorStore.setState({ error: null });
    }
  });

  it('a refused emergency stop is shown; a refused power-on is only logged', async () => {
    mock.fail('emergency_stop', 'the station did not answer');
    await emergencyStop();
    expect(useErrorStore.getState().error).toBe('the station did not answer');
    useErrorStore.setState({ error: null });
    mock.fail('set_track_power', 'offline');
    await trackPowerOn();
    expect(useErrorStore.getState().error).toBeNull();
    expect(mock.calls.map((call) => [call.command, call.args])).toEqual([
      ['emergency_stop', {}],
      ['set_track_power', { on: true }],
    ]);
  });
});
