import { describe, expect, it } from 'vitest';
import { COLORS } from '../units';
import { blockStripGlow, faultyMarkerFrame, pulseFrame, pulseSize, sensorStripGlow } from './styles';

const pick = { selected: false, hovered: false };

describe('strip glows', () => {
  it.each([
    ['idle', { occupied: false, reserved: false, ...pick }, COLORS.IDLE, 0.4],
    ['reserved', { occupied: false, reserved: true, ...pick }, COLORS.RESERVED, 0.8],
    ['occupied and reserved', { occupied: true, reserved: true, ...pick }, COLORS.OCCUPIED, 0.8],
    ['hovered while occupied', { occupied: true, reserved: false, selected: false, hovered: true }, COLORS.HIGHLIGHT, 0.5],
    ['selected and hovered', { occupied: true, reserved: false, selected: true, hovered: true }, COLORS.SELECTION, 1.2],
  ])('a block %s', (_name, block, color, intensity) => {
    expect(blockStripGlow(block)).toEqual({ color, intensity });
  });

  it.each([
    ['idle', { active: false, ...pick }, COLORS.IDLE, 0.2],
    ['active', { active: true, ...pick }, COLORS.OCCUPIED_LIGHT, 1],
    ['hovered', { active: true, selected: false, hovered: true }, COLORS.HIGHLIGHT, 0.5],
    ['selected', { active: false, selected: true, hovered: false }, COLORS.SELECTION, 1.2],
  ])('a sensor %s', (_name, sensor, color, intensity) => {
    expect(sensorStripGlow(sensor)).toEqual({ color, intensity });
  });
});

describe('animations', () => {
  it('throbs a faulty marker between its limits', () => {
    expect(faultyMarkerFrame(0)).toEqual({ scale: 1, opacity: 0.6, emissive: 0.5 + 0.8 * 0.6 });
    const peak = faultyMarkerFrame(Math.PI / 30);
    expect(peak.scale).toBeCloseTo(1.4, 12);
    expect(peak.opacity).toBeCloseTo(1, 12);
    expect(peak.emissive).toBeCloseTo(1.3, 12);
  });

  it('grows and fades a pulse, never below 28 pixels', () => {
    expect(pulseSize(1, 0.001)).toBeCloseTo(1.15, 12);
    expect(pulseSize(0.1, 0.01)).toBeCloseTo(0.28, 12);
    const start = pulseFrame(0, 2);
    expect(start.rings[0]).toEqual({ scale: 0.9, opacity: 0.95 });
    expect(start.discOpacity).toBeCloseTo(0.3, 12);
    const end = pulseFrame(1, 2);
    expect(end.rings.map((r) => r.scale)).toEqual([2.6, 2.6].map((v) => expect.closeTo(v, 12)));
    expect(end.rings.map((r) => r.opacity)).toEqual([0, 0]);
    expect(end.discOpacity).toBe(0);
    const mid = pulseFrame(0.5, 2);
    expect(mid.rings[1].scale).toBeLessThan(mid.rings[0].scale);
  });
});
