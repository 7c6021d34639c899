// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { Profiler } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatClock, msToNextTick } from '../../lib/clock';
import { StatusClock } from './StatusClock';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('clock ticks', () => {
  const at = (iso: string) => new Date(iso).getTime();
  it.each([
    { name: 'mid-second', now: at('2026-03-01T10:15:30.250Z'), withSeconds: true, wait: 750 },
    { name: 'on a second', now: at('2026-03-01T10:15:30.000Z'), withSeconds: true, wait: 1000 },
    { name: 'minutes only, mid-minute', now: at('2026-03-01T10:15:30.250Z'), withSeconds: false, wait: 29_750 },
    { name: 'minutes only, on a minute', now: at('2026-03-01T10:15:00.000Z'), withSeconds: false, wait: 60_000 },
  ])('$name', ({ now, withSeconds, wait }) => {
    expect(msToNextTick(now, withSeconds)).toBe(wait);
  });
});

describe('status clock', () => {
  it('moves on with the time, at each second', () => {
    vi.useFakeTimers({ now: new Date('2026-03-01T10:15:30.600Z') });
    render(<StatusClock />);
    const clock = screen.getByTestId('status-clock');
    const start = Date.now();
    expect(clock.textContent).toBe(formatClock(start, true));
    act(() => vi.advanceTimersByTime(399));
    expect(clock.textContent).toBe(formatClock(start, true));
    act(() => vi.advanceTimersByTime(1));
    expect(clock.textContent).toBe(formatClock(start + 400, true));
    // Sixty further seconds: it keeps going, one second a tick.
    for (let second = 0; second < 60; second++) act(() => vi.advanceTimersByTime(1000));
    expect(clock.textContent).toBe(formatClock(start + 60_400, true));
    expect(clock.textContent).not.toBe(formatClock(start, true));
  });

  it('a tick writes its text without rendering, and a new setting shows at once', () => {
    vi.useFakeTimers({ now: new Date('2026-03-01T10:15:30.600Z') });
    const commits = vi.fn();
    const { rerender } = render(
      <Profiler id="clock" onRender={commits}>
        <StatusClock />
      </Profiler>,
    );
    const clock = screen.getByTestId('status-clock');
    for (let second = 0; second < 5; second++) act(() => vi.advanceTimersByTime(1000));
    expect(clock.textContent).toBe(formatClock(Date.now(), true));
    expect(commits).toHaveBeenCalledTimes(1);
    // Rendered again by its parent: the time stays the current one.
    rerender(
      <Profiler id="clock" onRender={commits}>
        <StatusClock />
      </Profiler>,
    );
    expect(clock.textContent).toBe(formatClock(Date.now(), true));
    rerender(
      <Profiler id="clock" onRender={commits}>
        <StatusClock withSeconds={false} />
      </Profiler>,
    );
    expect(clock.textContent).toBe(formatClock(Date.now(), false));
    expect(vi.getTimerCount()).toBe(1);
  });

  it('without seconds, wakes once a minute', () => {
    vi.useFakeTimers({ now: new Date('2026-03-01T10:15:30.000Z') });
    render(<StatusClock withSeconds={false} />);
    const clock = screen.getByTestId('status-clock');
    const first = clock.textContent;
    act(() => vi.advanceTimersByTime(29_999));
    expect(clock.textContent).toBe(first);
    expect(vi.getTimerCount()).toBe(1);
    act(() => vi.advanceTimersByTime(1));
    expect(clock.textContent).not.toBe(first);
  });
});

describe('formatClock', () => {
  it('reads as the locale writes a time, each locale and seconds setting its own', () => {
    const at = Date.UTC(2026, 5, 1, 13, 4, 5);
    for (const [locale, withSeconds] of [['en-US', true], ['en-US', false], ['fr-FR', true], ['fr-FR', false], [undefined, true]] as const) {
      const expected = new Date(at).toLocaleTimeString(locale, { hour: 'numeric', minute: '2-digit', ...(withSeconds ? { second: '2-digit' } : {}) });
      expect(formatClock(at, withSeconds, locale)).toBe(expected);
    }
  });
});
