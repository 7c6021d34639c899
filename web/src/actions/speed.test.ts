import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../bridge';
import { MockTransport } from '../bridge/mock';
import { displaySpeed, speedInSteps } from './speed';

afterEach(() => setTransport(null));

describe('speed in decoder steps', () => {
  it('asks with the magnitude and keeps the sign', async () => {
    const mock = new MockTransport().on('get_locomotive_speed_steps', ({ speedMms }: Record<string, unknown>) =>
      Math.round((speedMms as number) / 2),
    );
    setTransport(mock);
    await expect(speedInSteps(3, -40)).resolves.toBe(-20);
    await expect(displaySpeed(40, 'SpeedSteps', 3)).resolves.toBe(20);
    await expect(displaySpeed(50, 'Percent', 3)).resolves.toBe(25);
    expect(mock.calls).toEqual([
      { command: 'get_locomotive_speed_steps', args: { id: 3, speedMms: 40 } },
      { command: 'get_locomotive_speed_steps', args: { id: 3, speedMms: 40 } },
    ]);
  });

  it('shows 0 when the back end fails', async () => {
    setTransport(new MockTransport().fail('get_locomotive_speed_steps', 'Locomotive 3 not found'));
    await expect(speedInSteps(3, 40)).resolves.toBe(0);
  });
});
