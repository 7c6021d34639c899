import { describe, expect, it } from 'vitest';
import { fromDisplaySpeed, toDisplaySpeed, realSpeedUnit } from './format';
import {
  blockChip,
  calibrationUnit,
  canSaveLoco,
  defaultLengthMm,
  defaultLocoName,
  formFromRecord,
  functionNumberProblem,
  gradeHint,
  invalidCalibrationSteps,
  locoFormChanged,
  locoSaveCommands,
  modelLengthMm,
  movedFunction,
  newLocoForm,
  nextFunctionNumber,
  positionProblem,
  rescaleLength,
  topSpeedStep,
  withCalibration,
  withFunction,
  withTrack,
  type FunctionEntry,
  type LocoForm,
} from './locoEditor';

const t = (key: string, params?: Record<string, unknown>) => (key === 'locomotive.new_default_name' ? `Locomotive ${params?.n}` : key);

const fn = (f_num: number, func_type: FunctionEntry['func_type'] = 'Toggle'): FunctionEntry => ({ f_num, label: '', func_type, icon: 'Lightbulb', show_number: true });

describe('a new locomotive', () => {
  it.each([
    { names: [], expected: 'Locomotive 1' },
    { names: ['Locomotive 1', 'Locomotive 3'], expected: 'Locomotive 2' },
    { names: [' Locomotive 1 ', 'Locomotive 2', null], expected: 'Locomotive 3' },
  ])('is named with the smallest free number: $expected', ({ names, expected }) => {
    expect(defaultLocoName(names, t)).toBe(expected);
  });

  it('takes the project scale and its 20 m body, else HO', () => {
    expect(newLocoForm([], { scale: 'N' }, t)).toMatchObject({ scale: 'N', lengthMm: 125, address: 3, speedSteps: 28, maxSpeed: 200, gradeSensitivity: 5, position: null, forward: true });
    expect(newLocoForm([], null, t)).toMatchObject({ scale: 'HO', lengthMm: 230, representation: { type: 'Default', color: '#6b7280' } });
    expect(newLocoForm([], null, t).functions).toEqual([{ f_num: 0, label: 'locomotive.default_function_lights', func_type: 'Toggle', icon: 'Lightbulb', show_number: true }]);
  });

  it.each([
    { length: 230, from: 'HO', to: 'N', expected: 125.1 },
    { length: 125.1, from: 'N', to: 'HO', expected: 230.1 },
    { length: 100, from: 'HO', to: 'Z', expected: 39.5 },
  ])('keeps its prototype length across scales: $length mm $from → $to', ({ length, from, to, expected }) => {
    expect(rescaleLength(length, from, to)).toBe(expected);
  });

  it.each([
    { model: 'BB67000', scale: 'HO', expected: 196 },
    { model: '141-R', scale: 'N', expected: 151 },
    { model: 'unknown', scale: 'Z', expected: 78 },
  ])('a model is as long as its prototype at the scale: $model $scale', ({ model, scale, expected }) => {
    expect(modelLengthMm(model, scale)).toBe(expected);
  });

  it('a stored one without length or look gets a 20 m simple body; off the layout it has no position', () => {
    const form = formFromRecord({ id: 4, name: 'A', scale: 'N', representation: null, length_mm: null, status: 'OffNetwork', position: { track_id: 0, path_id: 0, abscissa: 0 } });
    expect(form).toMatchObject({ lengthMm: defaultLengthMm('N'), representation: { type: 'Default', color: '#6b7280' }, position: null });
  });
});

describe('functions', () => {
  it.each([
    { functions: [], expected: 0 },
    { functions: [fn(0), fn(4), fn(2)], expected: 5 },
  ])('a new function takes the next number: $expected', ({ functions, expected }) => {
    expect(nextFunctionNumber(functions)).toBe(expected);
  });

  it.each([
    { num: -1, editing: null, expected: 'locomotive.func_num_invalid' },
    { num: 29, editing: null, expected: 'locomotive.func_num_invalid' },
    { num: 2.5, editing: null, expected: 'locomotive.func_num_invalid' },
    { num: 1, editing: null, expected: 'locomotive.func_num_exists' },
    { num: 1, editing: 1, expected: null },
    { num: 28, editing: null, expected: null },
  ])('number $num (editing $editing): $expected', ({ num, editing, expected }) => {
    expect(functionNumberProblem(num, [fn(0), fn(1)], editing)).toBe(expected);
  });

  it('adding or updating sorts by number; a drag keeps the order it makes', () => {
    const list = [fn(0), fn(3)];
    expect(withFunction(list, fn(1), null).map((f) => f.f_num)).toEqual([0, 1, 3]);
    expect(withFunction(list, fn(5), 0).map((f) => f.f_num)).toEqual([3, 5]);
    expect(movedFunction([fn(0), fn(1), fn(5)], 2, 0).map((f) => f.f_num)).toEqual([5, 0, 1]);
  });
});

describe('speeds', () => {
  it.each([
    [14, 14],
    [28, 28],
    [128, 126],
    [27, 26],
    [0, 0],
    [-3, 0],
  ])('a decoder of %i steps tops out at %i', (steps, top) => {
    expect(topSpeedStep(steps)).toBe(top);
  });

  it.each([
    { metadata: { speed_unit: 'KmH', unit: 'Inch' }, drive: 'KmH', calibration: 'KmH' },
    { metadata: { speed_unit: 'MpH', unit: 'Mm' }, drive: 'MpH', calibration: 'MpH' },
    { metadata: { speed_unit: 'Percent', unit: 'Inch' }, drive: 'MpH', calibration: 'Percent' },
    { metadata: { speed_unit: 'SpeedSteps', unit: 'Mm' }, drive: 'KmH', calibration: 'MmS' },
    { metadata: { speed_unit: 'MmS', unit: 'Mm' }, drive: 'KmH', calibration: 'MmS' },
  ])('project $metadata.speed_unit in $metadata.unit: drive $drive, calibration $calibration', ({ metadata, drive, calibration }) => {
    const project = { ...metadata, scale: 'HO' };
    expect(realSpeedUnit(project)).toBe(drive);
    expect(calibrationUnit(project)).toBe(calibration);
  });

  it.each([
    { mms: 200, unit: 'KmH', scale: 'HO', shown: 62.64 },
    { mms: 200, unit: 'MpH', scale: 'HO', shown: 62.64 / 1.609 },
    { mms: 100, unit: 'Percent', scale: 'HO', shown: 50 },
    { mms: -100, unit: 'KmH', scale: 'N', shown: -57.6 },
    { mms: 42, unit: 'MmS', scale: 'HO', shown: 42 },
    { mms: 0.05, unit: 'KmH', scale: 'HO', shown: 0 },
  ] as const)('$mms mm/s in $unit at $scale shows $shown, and back', ({ mms, unit, scale, shown }) => {
    const context = { scale, maxSpeedMms: 200 };
    expect(toDisplaySpeed(mms, unit, context)).toBeCloseTo(shown, 6);
    if (shown !== 0) expect(fromDisplaySpeed(shown, unit, context)).toBeCloseTo(mms, 6);
    expect(fromDisplaySpeed(0.005, unit, context)).toBe(0);
  });

  it('the HO default of 200 mm/s reads 63 km/h', () => {
    expect(Math.round(toDisplaySpeed(200, 'KmH', { scale: 'HO' }))).toBe(63);
  });
});

describe('calibration', () => {
  const context = { scale: 'HO', maxSpeedMms: 200 };
  it.each([
    { step: 10, speed: 50, steps: 28, expected: { table: [{ dcc_step: 5, mm_s: 20 }, { dcc_step: 10, mm_s: 100 }] } },
    { step: 29, speed: 50, steps: 28, expected: { error: 'locomotive.dcc_step_exceeds_max', params: { max: 28 } } },
    { step: 127, speed: 50, steps: 128, expected: { error: 'locomotive.dcc_step_exceeds_max', params: { max: 126 } } },
    { step: 5, speed: 50, steps: 28, expected: { error: 'locomotive.dcc_step_exists' } },
  ])('step $step at $speed % with $steps steps', ({ step, speed, steps, expected }) => {
    expect(withCalibration([{ dcc_step: 5, mm_s: 20 }], step, speed, 'Percent', context, steps)).toEqual(expected);
  });

  it('fewer speed steps mark the points above the top step and block the save', () => {
    const table = [{ dcc_step: 10, mm_s: 1 }, { dcc_step: 29, mm_s: 2 }, { dcc_step: 127, mm_s: 3 }];
    expect(invalidCalibrationSteps(table, 128)).toEqual([127]);
    expect(invalidCalibrationSteps(table, 28)).toEqual([29, 127]);
    const form = { ...newLocoForm([], null, t), speedSteps: 128, calibration: table };
    expect(canSaveLoco(form, { id: null, busy: false, changed: true, numbersValid: true })).toBe(false);
    expect(canSaveLoco({ ...form, calibration: table.slice(0, 2) }, { id: null, busy: false, changed: true, numbersValid: true })).toBe(true);
  });
});

describe('the grade hint', () => {
  it.each([
    { factor: 1, expected: null },
    { factor: 1.005, expected: null },
    { factor: 0.9, expected: { key: 'locomotive.on_grade_slower', percent: 10 } },
    { factor: 1.126, expected: { key: 'locomotive.on_grade_faster', percent: 13 } },
    { factor: undefined, expected: null },
  ])('factor $factor', ({ factor, expected }) => {
    expect(gradeHint(factor)).toEqual(expected);
  });
});

describe('dirty and save', () => {
  const stored = formFromRecord({
    id: 7,
    name: 'Mikado',
    address: 4,
    scale: 'HO',
    representation: { type: 'Default', color: '#b91c1c' },
    length_mm: 200,
    functions: [fn(0)],
    speed_steps: 28,
    max_speed: 300,
    status: 'Stopped',
    position: { track_id: 2, path_id: 9, abscissa: 40 },
    forward_direction: true,
  });

  it.each<{ name: string; change: Partial<LocoForm>; dirty: boolean }>([
    { name: 'nothing', change: {}, dirty: false },
    { name: 'the colour, in another case', change: { representation: { type: 'Default', color: '#B91C1C' } }, dirty: false },
    { name: 'the colour', change: { representation: { type: 'Default', color: '#000000' } }, dirty: true },
    { name: 'the length', change: { lengthMm: 201 }, dirty: true },
    { name: 'a model', change: { representation: { type: 'Glb', model: '141-R' } }, dirty: true },
    { name: 'the facing', change: { forward: false }, dirty: true },
    { name: 'the position', change: { position: { track_id: 2, path_id: 9, abscissa: 41 } }, dirty: true },
    { name: 'the function order', change: { functions: [fn(0), fn(1)] }, dirty: true },
  ])('changing $name: dirty $dirty', ({ change, dirty }) => {
    expect(locoFormChanged({ ...stored, ...change }, stored)).toBe(dirty);
  });

  it('an unchanged stored locomotive, a blank name or an invalid field cannot be saved', () => {
    const ok = { id: 7, busy: false, changed: true, numbersValid: true };
    expect(canSaveLoco(stored, ok)).toBe(true);
    expect(canSaveLoco(stored, { ...ok, changed: false })).toBe(false);
    expect(canSaveLoco(stored, { ...ok, busy: true })).toBe(false);
    expect(canSaveLoco(stored, { ...ok, numbersValid: false })).toBe(false);
    expect(canSaveLoco({ ...stored, name: '  ' }, ok)).toBe(false);
  });

  const pos = { track_id: 3, path_id: 1, abscissa: 12 };
  it.each([
    { name: 'new, no position', id: null, position: null, positionSet: false, facingChanged: false, commands: ['create_locomotive'] },
    { name: 'new, picked', id: null, position: pos, positionSet: true, facingChanged: false, commands: ['create_locomotive', 'assign_locomotive'] },
    { name: 'stored, placed, unchanged position', id: 7, position: pos, positionSet: false, facingChanged: false, commands: ['update_locomotive'] },
    { name: 'stored, placed, facing changed', id: 7, position: pos, positionSet: false, facingChanged: true, commands: ['update_locomotive', 'assign_locomotive'] },
    { name: 'stored, off the layout, facing changed', id: 7, position: null, positionSet: false, facingChanged: true, commands: ['update_locomotive'] },
    { name: 'after a create whose placing failed', id: 12, position: pos, positionSet: true, facingChanged: false, commands: ['update_locomotive', 'assign_locomotive'] },
  ])('$name: $commands', ({ id, position, positionSet, facingChanged, commands }) => {
    const sent = locoSaveCommands({ ...stored, position }, id, { positionSet, facingChanged });
    expect(sent.map((step) => step.command)).toEqual(commands);
    const assign = sent.find((step) => step.command === 'assign_locomotive');
    if (assign) expect(assign.args).toEqual({ locoId: id, pos, forward: true });
  });

  it('sends the form as the back end reads it: trimmed names, mm/s, the model length for a model', () => {
    const [create] = locoSaveCommands({ ...stored, name: ' Big Boy ', representation: { type: 'Glb', model: 'BB67000' } }, null, { positionSet: false, facingChanged: false });
    expect(create).toEqual({
      command: 'create_locomotive',
      args: expect.objectContaining({ name: 'Big Boy', address: 4, forwardDirection: true, scale: 'HO', speedSteps: 28, maxSpeed: 300, lengthMm: 196, representation: { type: 'Glb', model: 'BB67000' } }),
    });
  });
});

describe('position', () => {
  const paths = [
    { id: 1, length: 100, label: 'A → B' },
    { id: 2, length: 80, label: 'A → C' },
  ];
  it.each([
    { position: { track_id: 1, path_id: 2, abscissa: 80 }, paths, expected: null },
    { position: { track_id: 1, path_id: 2, abscissa: 81 }, paths, expected: 'abscissa' },
    { position: { track_id: 1, path_id: 2, abscissa: -1 }, paths, expected: 'abscissa' },
    { position: { track_id: 1, path_id: 3, abscissa: 0 }, paths, expected: 'path' },
    { position: { track_id: 9, path_id: 1, abscissa: 0 }, paths: null, expected: 'track' },
  ])('$position: $expected', ({ position, paths, expected }) => {
    expect(positionProblem(position, paths)).toBe(expected);
  });

  it('a new track keeps the path it has, else takes its first', () => {
    expect(withTrack({ track_id: 1, path_id: 2, abscissa: 5 }, 4, paths)).toEqual({ track_id: 4, path_id: 2, abscissa: 5 });
    expect(withTrack({ track_id: 1, path_id: 7, abscissa: 5 }, 4, paths)).toEqual({ track_id: 4, path_id: 1, abscissa: 5 });
    expect(withTrack(null, 4, paths)).toEqual({ track_id: 4, path_id: 1, abscissa: 0 });
  });

  it.each([
    { position: null, lookup: null, expected: { kind: 'off' } },
    { position: { track_id: 2, path_id: 1, abscissa: 0 }, lookup: null, expected: { kind: 'pending' } },
    { position: { track_id: 2, path_id: 1, abscissa: 0 }, lookup: { trackId: 1, block: { id: 0, name: 'West' } }, expected: { kind: 'pending' } },
    { position: { track_id: 2, path_id: 1, abscissa: 0 }, lookup: { trackId: 2, block: null }, expected: { kind: 'outside' } },
    { position: { track_id: 2, path_id: 1, abscissa: 0 }, lookup: { trackId: 2, block: { id: 1, name: 'East' } }, expected: { kind: 'block', name: 'East' } },
    { position: { track_id: 2, path_id: 1, abscissa: 0 }, lookup: { trackId: 2, block: { id: 1, name: '' } }, expected: { kind: 'block', name: '#1' } },
  ])('block chip: $expected.kind', ({ position, lookup, expected }) => {
    expect(blockChip(position, lookup)).toEqual(expected);
  });
});
