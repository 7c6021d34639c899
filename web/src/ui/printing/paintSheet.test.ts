import { describe, expect, it } from 'vitest';
import type { DrawnSheet, Shape } from '../../lib/print/sheet';
import { paintSheet, type Paint2D } from './paintSheet';

/** A 2D context that writes down each call and each style set, in order. */
function recorder() {
  const log: string[] = [];
  const target: Record<string, unknown> = {};
  const ctx = new Proxy(target, {
    get: (_t, name: string) =>
      name === 'measureText'
        ? (text: string) => ({ width: text.length * 10 })
        : (...args: unknown[]) => log.push(`${name}(${args.map((a) => (typeof a === 'number' ? Math.round(a * 100) / 100 : JSON.stringify(a))).join(',')})`),
    set: (_t, name: string, value: unknown) => {
      log.push(`${name}=${typeof value === 'number' ? Math.round(value * 100) / 100 : value}`);
      return true;
    },
  }) as unknown as Paint2D;
  return { ctx, log };
}

// 100 × 50 mm of paper in a 200 × 200 px canvas: 2 px a millimetre, centred down.
const sheet = (content: Shape[], footer: Shape[] = []): DrawnSheet => ({
  width: 102,
  height: 52,
  viewBox: { x: 0, y: 0, width: 100, height: 50 },
  frame: { x: 10, y: 10, width: 80, height: 30 },
  content,
  footer,
});
const line = (points: [number, number][], extra: Partial<Extract<Shape, { kind: 'line' }>> = {}): Shape => ({ kind: 'line', layer: 'tracks', points, stroke: '#111', width: 0.25, ...extra });

describe('painting a sheet for the preview', () => {
  it('fits the printed area, clips the plan to the frame and paints the footer outside it', () => {
    const { ctx, log } = recorder();
    paintSheet(ctx, sheet([line([[10, 10], [20, 10]])], [{ kind: 'text', layer: 'footer', x: 11, y: 48, text: 'Page A1', size: 2.6, fill: '#333' }]), 200, 200);
    const clip = log.indexOf('clip()');
    const restore = log.indexOf('restore()', clip);
    // The frame at (10, 10) mm lands at (20, 70) px: 50 px of letterbox above the 100 px high sheet.
    expect(log.slice(clip - 2, clip)).toEqual(['beginPath()', 'rect(20,70,160,60)']);
    expect(log.indexOf('moveTo(20,70)')).toBeGreaterThan(clip);
    expect(log.indexOf('moveTo(20,70)')).toBeLessThan(restore);
    expect(log).toContain('strokeRect(20,70,160,60)');
    expect(log.indexOf('fillText("Page A1",0,0)')).toBeGreaterThan(restore);
  });

  it('strokes each run of lines of one style as one path, with its width, ends, dash and opacity', () => {
    const { ctx, log } = recorder();
    const dashed = { stroke: '#9ca3af', width: 0.3, dash: '1.5 1' };
    const band = { stroke: '#1d4ed8', width: 4, opacity: 0.15 };
    paintSheet(ctx, sheet([line([[0, 0], [1, 1]]), line([[2, 2], [3, 3]]), line([[4, 4], [5, 5]], dashed), line([[6, 6], [7, 7], [8, 6]], { ...band, closed: true })]), 100, 50);
    const strokes = log.flatMap((entry, index) => (entry === 'stroke()' ? [log.slice(log.lastIndexOf('beginPath()', index), index + 1)] : []));
    expect(strokes.map((calls) => calls.filter((call) => call.startsWith('moveTo')).length)).toEqual([2, 1, 1]);
    expect(strokes[0]).toEqual(expect.arrayContaining(['lineWidth=0.25', 'lineCap=round', 'setLineDash([])', 'globalAlpha=1']));
    expect(strokes[1]).toEqual(expect.arrayContaining(['lineWidth=0.3', 'setLineDash([1.5,1])']));
    expect(strokes[2]).toEqual(expect.arrayContaining(['closePath()', 'lineCap=butt', 'globalAlpha=0.15', 'strokeStyle=#1d4ed8']));
    // The band's opacity does not reach what comes after it.
    expect(log.slice(log.lastIndexOf('stroke()'))).toContain('globalAlpha=1');
  });

  it.each([
    { name: 'a text too small to read is left out', size: 0.4, angle: undefined, anchor: undefined, expected: [] },
    { name: 'a label turned along its track', size: 1.8, angle: 30, anchor: 'middle' as const, expected: ['translate(40,20)', 'rotate(0.52)', 'textAlign=center', 'font=400 1.8px system-ui, sans-serif', 'fillText("L",0,0)'] },
    { name: 'an upright name ending at its point', size: 2.4, angle: undefined, anchor: 'end' as const, expected: ['translate(40,20)', 'textAlign=right', 'font=700 2.4px system-ui, sans-serif'] },
  ])('$name', ({ size, angle, anchor, expected }) => {
    const { ctx, log } = recorder();
    paintSheet(ctx, sheet([{ kind: 'text', layer: 'labels', x: 40, y: 20, text: 'L', size, fill: '#444', angle, anchor, bold: anchor === 'end' }]), 100, 50);
    const painted = log.slice(log.indexOf('clip()') + 1, log.indexOf('restore()', log.indexOf('clip()') + 1) + 1);
    if (expected.length === 0) expect(painted).toEqual(['restore()']);
    else expect(painted).toEqual(expect.arrayContaining(expected));
    if (angle === undefined) expect(painted.some((call) => call.startsWith('rotate'))).toBe(false);
  });

  it('puts a footer’s runs of text side by side, each in its own weight', () => {
    const { ctx, log } = recorder();
    const rest = '  ·  date';
    paintSheet(ctx, sheet([], [{ kind: 'text', layer: 'footer', x: 11, y: 48, text: `Yard${rest}`, size: 2.6, fill: '#333', spans: [{ text: 'Yard', bold: true }, { text: rest }] }]), 100, 50);
    const texts = log.filter((call) => call.startsWith('fillText') || call.startsWith('font='));
    expect(texts.slice(-4)).toEqual(['font=700 2.6px system-ui, sans-serif', 'fillText("Yard",0,0)', 'font=400 2.6px system-ui, sans-serif', `fillText("${rest}",40,0)`]);
  });
});
