import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Transport } from '../bridge';
import { MockTransport, flushPromises } from '../bridge/mock';
import { subscribe } from './events';

afterEach(() => setTransport(null));

describe('event subscription', () => {
  it('drops a subscription cancelled before it completed, as soon as it completes', async () => {
    const mock = new MockTransport();
    let complete!: () => void;
    const slow: Transport = {
      invoke: (command, args) => mock.invoke(command, args),
      subscribe: (event, callback) =>
        new Promise((resolve) => (complete = () => void mock.subscribe(event, callback).then(resolve))),
    };
    setTransport(slow);
    const seen: unknown[] = [];
    const cancel = subscribe('toggle-console', ({ payload }) => seen.push(payload));
    cancel();
    complete();
    await flushPromises();
    expect(mock.hasListener('toggle-console')).toBe(false);
    mock.fire('toggle-console', true);
    expect(seen).toEqual([]);
  });

  it('delivers until cancelled and ignores a failed subscription', async () => {
    const mock = new MockTransport();
    setTransport(mock);
    const seen: unknown[] = [];
    const cancel = subscribe('toggle-scenery', ({ payload }) => seen.push(payload));
    await flushPromises();
    mock.fire('toggle-scenery', false);
    cancel();
    mock.fire('toggle-scenery', true);
    expect(seen).toEqual([false]);

    setTransport({ invoke: () => Promise.resolve(null), subscribe: () => Promise.reject('no events') });
    expect(() => subscribe('toggle-console', () => {})()).not.toThrow();
    await flushPromises();
  });
});
