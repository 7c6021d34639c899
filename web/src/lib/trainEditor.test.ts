import { describe, expect, it, vi } from 'vitest';
import type { TrainView, Vehicle } from '../bridge/types';
import {
  CompositionPreview,
  canRemove,
  canSaveTrain,
  compositionLengthMm,
  compositionSummary,
  cruisePlaceholder,
  cruiseText,
  keyed,
  newWagon,
  offeredLocomotives,
  parseCruise,
  sharedAddresses,
  trainDirty,
  trainSaveCommands,
  trainScale,
  withDuplicate,
  type Locos,
  type TrainValues,
} from './trainEditor';

const loco = (id: number, reversed = false): Vehicle => ({ type: 'Locomotive', id, reversed });
const wagon = (length_mm: number, color = '#8b5e3c', triggers_sensors = true): Vehicle => ({ type: 'Wagon', representation: { type: 'Default', color }, length_mm, triggers_sensors });

const locos: Locos = {
  '0': { id: 0, name: 'Crocodile', address: 3, scale: 'N', length_mm: 120, speed_steps: 28, max_speed: 200, calibration_table: [] },
  '1': { id: 1, name: 'Shunter', address: 7, scale: 'HO', length_mm: null },
  '2': { id: 2, name: 'Twin', address: 3, scale: 'N', length_mm: 100, speed_steps: 28, max_speed: 200, calibration_table: [] },
  '3': { id: 3, name: '', address: 9 },
};

describe('composition', () => {
  it.each([
    { composition: [loco(1)], metadata: { scale: 'N' }, scale: 'HO', length: 161 },
    { composition: [loco(0)], metadata: null, scale: 'N', length: 88 },
    { composition: [loco(3)], metadata: { scale: 'Z' }, scale: 'Z', length: 64 },
    { composition: [], metadata: null, scale: 'HO', length: 161 },
  ])('a new wagon is a 14 m brown detected one at $scale', ({ composition, metadata, scale, length }) => {
    expect(trainScale(composition, locos, metadata as never)).toBe(scale);
    expect(newWagon(scale)).toEqual({ type: 'Wagon', representation: { type: 'Default', color: '#8b5e3c' }, length_mm: length, triggers_sensors: true });
  });

  it('is as long as its wagons and known locomotives, in mm or inches', () => {
    const composition = [loco(0), wagon(60), wagon(60.5), loco(1)];
    expect(compositionLengthMm(composition, locos)).toBe(240.5);
    expect(compositionSummary(composition, locos, 'mm', 'en')).toEqual({ count: 2, length: '241 mm' });
    expect(compositionSummary(composition, locos, 'in', 'fr')).toEqual({ count: 2, length: '9,5 in' });
  });

  it.each([
    { composition: [loco(0), wagon(60)], removable: [false, true] },
    { composition: [loco(0), loco(2)], removable: [true, true] },
    { composition: [wagon(60), loco(1), wagon(60)], removable: [true, false, true] },
  ])('the remove button: $removable', ({ composition, removable }) => {
    expect(composition.map((_, index) => canRemove(composition, index))).toEqual(removable);
  });

  it('offers the locomotives not in the train, by name', () => {
    expect(offeredLocomotives([loco(0), wagon(60)], locos).map((l) => l.id)).toEqual([3, 1, 2]);
  });

  it('a duplicated wagon copies its colour, length and detection, right after it, under a new key', () => {
    const entries = [loco(0), wagon(72, '#123456', false)].map(keyed);
    const next = withDuplicate(entries, 1);
    expect(next.map((entry) => entry.vehicle)).toEqual([loco(0), wagon(72, '#123456', false), wagon(72, '#123456', false)]);
    expect(new Set(next.map((entry) => entry.key)).size).toBe(3);
  });
});

describe('shared addresses', () => {
  const withReversed = (decoder: boolean): Locos => ({ ...locos, '2': { ...locos['2']!, decoder_reversed: decoder } });
  it.each([
    { name: 'one reversed in the train', composition: [loco(0), loco(2, true)], table: locos, direction: true, speed: false },
    { name: 'reversed in the train and by its decoder', composition: [loco(0), loco(2, true)], table: withReversed(true), direction: false, speed: false },
    { name: 'by its decoder alone', composition: [loco(0), loco(2)], table: withReversed(true), direction: true, speed: false },
    { name: 'other speed settings', composition: [loco(0), loco(2)], table: { ...locos, '2': { ...locos['2']!, max_speed: 250 } }, direction: false, speed: true },
  ])('$name', ({ composition, table, direction, speed }) => {
    expect(sharedAddresses(composition, table)).toEqual([{ address: 3, names: ['Crocodile', 'Twin'], lead: 'Crocodile', direction, speed }]);
  });

  it('says nothing for locomotives of their own address', () => {
    expect(sharedAddresses([loco(0), loco(1), loco(3)], locos)).toEqual([]);
  });
});

describe('cruise speed', () => {
  const ho = { scale: 'HO', unit: 'Mm', speed_unit: 'KmH' };
  it.each([
    { metadata: ho, placeholder: '60' },
    { metadata: { ...ho, auto_speed: 100 }, placeholder: '31' },
    { metadata: { scale: 'N', unit: 'Inch', speed_unit: 'Percent' }, placeholder: '37' },
  ])('the placeholder is the project speed: $placeholder', ({ metadata, placeholder }) => {
    expect(cruisePlaceholder(metadata)).toBe(placeholder);
  });

  it.each([
    { text: '', expected: { valid: true, mms: null } },
    { text: '0', expected: { valid: false } },
    { text: '-5', expected: { valid: false } },
    { text: 'fast', expected: { valid: false } },
    { text: '45,5', expected: { valid: true, mms: 45.5 / (87 * 0.0036) } },
  ])('"$text"', ({ text, expected }) => {
    const parsed = parseCruise(text, ho);
    expect(parsed.valid).toBe(expected.valid);
    if (expected.valid && parsed.valid) expect(parsed.mms ?? null).toBeCloseTo((expected.mms ?? 0) as number, 6);
  });

  it('a stored speed reads in the drive unit at the project scale', () => {
    expect(cruiseText(45.5 / (87 * 0.0036), ho)).toBe('45.5');
    expect(cruiseText(null, ho)).toBe('');
    expect(cruiseText(100, { scale: 'N', unit: 'Mm', speed_unit: 'MpH' })).toBe('35.8');
  });
});

describe('dirty and save', () => {
  const stored: TrainValues = { name: 'Goods', composition: [loco(0), wagon(60)], cruiseText: '' };
  const metadata = { scale: 'HO', unit: 'Mm', speed_unit: 'KmH' };

  it.each<{ name: string; form: Partial<TrainValues>; isEdit: boolean; dirty: boolean }>([
    { name: 'nothing', form: {}, isEdit: true, dirty: false },
    { name: 'the name', form: { name: 'Mixed' }, isEdit: true, dirty: true },
    { name: 'the name outside Edit', form: { name: 'Mixed' }, isEdit: false, dirty: false },
    { name: 'the composition outside Edit', form: { composition: [loco(0)] }, isEdit: false, dirty: false },
    { name: 'the speed outside Edit', form: { cruiseText: '40' }, isEdit: false, dirty: true },
  ])('$name: dirty $dirty', ({ form, isEdit, dirty }) => {
    expect(trainDirty({ ...stored, ...form }, stored, isEdit)).toBe(dirty);
  });

  it('sends the name, the composition and the speed in that order, and only what differs', () => {
    const form = { name: ' Mixed ', composition: [loco(0), wagon(60), wagon(70)], cruiseText: '45,5' };
    const commands = trainSaveCommands(4, form, stored, true, metadata);
    expect(commands.map((step) => step.command)).toEqual(['set_train_name', 'set_train_composition', 'set_train_cruise_speed']);
    expect(commands[0].args).toEqual({ trainId: 4, name: 'Mixed' });
    // After the name went through and the composition failed, a retry sends the rest.
    const retry = trainSaveCommands(4, form, { ...stored, name: 'Mixed' }, true, metadata);
    expect(retry.map((step) => step.command)).toEqual(['set_train_composition', 'set_train_cruise_speed']);
    const cleared = trainSaveCommands(4, { ...stored, cruiseText: '' }, { ...stored, cruiseText: '45.5' }, false, metadata);
    expect(cleared).toEqual([{ command: 'set_train_cruise_speed', args: { trainId: 4, speed: null } }]);
  });

  it.each([
    { name: 'an invalid speed', form: { cruiseText: '0' }, busy: false, expected: false },
    { name: 'a blanked name', form: { name: ' ' }, busy: false, expected: false },
    { name: 'while saving', form: { cruiseText: '40' }, busy: true, expected: false },
    { name: 'a valid speed', form: { cruiseText: '40' }, busy: false, expected: true },
  ])('saving with $name: $expected', ({ form, busy, expected }) => {
    expect(canSaveTrain({ ...stored, ...form }, stored, true, busy, metadata)).toBe(expected);
  });
});

describe('the preview', () => {
  const view = (id: number) => ({ id }) as TrainView;

  function setUp() {
    vi.useFakeTimers();
    const asked: { composition: Vehicle[]; resolve: (v: TrainView | null) => void; reject: (e: unknown) => void }[] = [];
    const shown: [number | null, unknown][] = [];
    const preview = new CompositionPreview(
      (composition) => new Promise((resolve, reject) => asked.push({ composition, resolve, reject })),
      (v, error) => shown.push([v?.id ?? null, error]),
    );
    return { asked, shown, preview };
  }

  it('asks 150 ms after the last change, one question at a time; the newest composition wins', async () => {
    const { asked, shown, preview } = setUp();
    preview.change([loco(0)]);
    vi.advanceTimersByTime(100);
    preview.change([loco(0), wagon(1)]);
    vi.advanceTimersByTime(149);
    expect(asked).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(asked.map((a) => a.composition.length)).toEqual([2]);
    // A change while the question is out: its own question waits for the reply, which is dropped.
    preview.change([loco(0), wagon(2), wagon(3)]);
    vi.advanceTimersByTime(150);
    expect(asked).toHaveLength(1);
    asked[0].resolve(view(1));
    await vi.runAllTimersAsync();
    expect(asked.map((a) => a.composition.length)).toEqual([2, 3]);
    asked[1].resolve(view(2));
    await vi.runAllTimersAsync();
    expect(shown).toEqual([[2, null]]);
    vi.useRealTimers();
  });

  it('a refusal removes the preview with its error; ending it drops a pending question', async () => {
    const { asked, shown, preview } = setUp();
    preview.change([loco(0)]);
    vi.advanceTimersByTime(150);
    asked[0].reject({ key: 'train.error.no_locomotive' });
    await vi.runAllTimersAsync();
    expect(shown).toEqual([[null, { key: 'train.error.no_locomotive' }]]);
    preview.change([loco(1)]);
    preview.change(null);
    vi.advanceTimersByTime(500);
    expect(asked).toHaveLength(1);
    expect(shown.at(-1)).toEqual([null, null]);
    vi.useRealTimers();
  });
});
