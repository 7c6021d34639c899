import { describe, expect, it } from 'vitest';
import type { ProjectMetadata } from '../bridge/types';
import {
  canSave,
  changeUnits,
  driveUnit,
  formProblems,
  layoutScales,
  loadForm,
  modelRadiusMm,
  prototypeRadiusMetres,
  radiusAtScale,
  radiusFromField,
  saveCommands,
  stationValid,
  switchKind,
  type SettingsForm,
  type StationForm,
} from './projectSettings';

const metadata = (changes: Partial<ProjectMetadata> = {}): ProjectMetadata => ({
  id: 'p',
  name: 'Harbour',
  scale: 'HO',
  unit: 'Mm',
  speed_unit: 'KmH',
  ...changes,
});

const HARDWARE = {
  command_stations: [
    { id: 'z21', kind: 'Z21', host: '192.168.0.111', port: 21105 },
    { id: 'spare', kind: 'ECoS', host: 'ecos.local', port: 15471 },
  ],
};

function setup(meta = metadata(), hardware: unknown = HARDWARE) {
  const initial = loadForm(meta, hardware);
  const save = (form: SettingsForm) => saveCommands(form, { initial, metadata: meta, hardware });
  return { initial, save, meta };
}

describe('drive unit', () => {
  it.each([
    ['Mm', 'KmH', 'KmH'],
    ['Mm', 'MpH', 'MpH'],
    ['Inch', 'Percent', 'MpH'],
    ['Inch', 'KmH', 'KmH'],
    ['M', 'SpeedSteps', 'KmH'],
    ['Mm', 'Percent', 'KmH'],
  ])('%s with %s types in %s', (unit, speed, expected) => expect(driveUnit(unit, speed)).toBe(expected));
});

describe('loading', () => {
  it('takes the project and the first station, with the defaults for what is unset', () => {
    const { initial } = setup(metadata({ auto_speed: 200, max_grade: 2.5 }));
    expect(initial).toMatchObject({
      name: 'Harbour',
      autoSpeedText: '63',
      divergingText: '',
      maxGrade: 2.5,
      maxGradeChange: 1.5,
      minFlexRadius: 30,
      station: { kind: 'Z21', id: 'z21', host: '192.168.0.111', port: '21105', serialPort: '', address: '' },
    });
    expect(setup(metadata()).initial.autoSpeedText).toBe('60');
    expect(setup(metadata({ scale: 'N', speed_unit: 'MpH' })).initial.autoSpeedText).toBe('37');
  });

  it('has no station form without a configured station, and a Lenz keeps the default host', () => {
    expect(loadForm(metadata(), null).station).toBeNull();
    expect(loadForm(metadata(), { command_stations: [{ id: 'lenz', kind: 'Lenz', serial_port: '/dev/ttyUSB0', xpressnet_address: 30 }] }).station).toEqual({
      kind: 'Lenz',
      id: 'lenz',
      host: '192.168.0.111',
      port: '',
      serialPort: '/dev/ttyUSB0',
      address: '30',
    });
  });
});

describe('unit changes', () => {
  it('converts a typed speed to the new drive unit', () => {
    const { initial, meta } = setup();
    const typed = { ...initial, autoSpeedText: '80', autoTyped: true };
    expect(changeUnits(typed, { speedUnit: 'MpH' }, meta).autoSpeedText).toBe('50');
    expect(changeUnits(typed, { unit: 'Inch' }, meta).autoSpeedText).toBe('80');
    const invalid = { ...initial, autoSpeedText: 'fast', autoTyped: true };
    expect(changeUnits(invalid, { speedUnit: 'MpH' }, meta).autoSpeedText).toBe('fast');
  });

  it('shows an untouched speed again from its stored value and sends that value exactly', () => {
    const { initial, save, meta } = setup(metadata({ auto_speed: 123.456, diverging_speed: 50.5 }));
    const form = changeUnits(initial, { speedUnit: 'MpH' }, meta);
    expect(form.autoSpeedText).toBe('24');
    expect(save(form)).toEqual([
      {
        command: 'update_project_metadata',
        args: { name: 'Harbour', scale: 'HO', unit: 'Mm', speedUnit: 'MpH', autoSpeed: 123.456, divergingSpeed: 50.5 },
      },
    ]);
  });
});

describe('saving', () => {
  it('sends a rename with the stored speeds unchanged, and null for unset ones', () => {
    const { initial, save } = setup(metadata({ auto_speed: 99.9 }));
    expect(save({ ...initial, name: 'Quay' })).toEqual([
      { command: 'update_project_metadata', args: { name: 'Quay', scale: 'HO', unit: 'Mm', speedUnit: 'KmH', autoSpeed: 99.9, divergingSpeed: null } },
    ]);
  });

  it('converts typed speeds; an emptied diverging speed is null', () => {
    const { initial, save } = setup(metadata({ diverging_speed: 40 }));
    const [command] = save({ ...initial, autoSpeedText: '87', autoTyped: true, divergingText: '', divergingTyped: true });
    expect(command.command).toBe('update_project_metadata');
    const args = command.args as { autoSpeed: number; divergingSpeed: number | null };
    expect(args.autoSpeed).toBeCloseTo(277.7778, 3);
    expect(args.divergingSpeed).toBeNull();
  });

  it('sends the commands in their order, each only when its part changed', () => {
    const { initial, save } = setup();
    const form: SettingsForm = {
      ...initial,
      name: 'Quay',
      maxGrade: 3.5,
      minFlexRadius: 25,
      station: { ...initial.station!, host: ' 10.0.0.2 ' },
    };
    expect(save(form).map((c) => c.command)).toEqual(['update_project_metadata', 'set_grade_limits', 'set_min_flex_radius', 'update_hardware_config']);
    expect(save({ ...initial, maxGradeChange: 2 }).map((c) => c.command)).toEqual(['set_grade_limits']);
    expect(save(initial)).toEqual([]);
  });

  it.each([
    ['a grade back at its default is null', { maxGrade: 3, maxGradeChange: 2 }, { command: 'set_grade_limits', args: { maxGrade: null, maxGradeChange: 2 } }],
    ['a radius within 1e-6 of 30 m is null', { minFlexRadius: 30.0000005 }, null],
    ['a radius is rounded to the millimetre', { minFlexRadius: 27.12345 }, { command: 'set_min_flex_radius', args: { minFlexRadius: 27.123 } }],
  ])('%s', (_, changes, expected) => {
    const { save } = setup(metadata({ max_grade: 4, min_flex_radius: 25 }));
    const start = loadForm(metadata({ max_grade: 4, min_flex_radius: 25 }), HARDWARE);
    const commands = save({ ...start, ...changes });
    if (expected === null) expect(commands).toEqual([{ command: 'set_min_flex_radius', args: { minFlexRadius: null } }]);
    else expect(commands).toContainEqual(expected);
  });

  it('sends the whole hardware with the first station replaced, trimmed', () => {
    const { initial, save } = setup();
    const [command] = save({ ...initial, station: { ...initial.station!, host: ' 10.0.0.2 ', port: '21106' } });
    expect(command).toEqual({
      command: 'update_hardware_config',
      args: {
        config: {
          command_stations: [{ id: 'z21', kind: 'Z21', host: '10.0.0.2', port: 21106 }, HARDWARE.command_stations[1]],
        },
      },
    });
  });

  it('leaves the XpressNet address out when it is empty', () => {
    const lenz = { command_stations: [{ id: 'lenz', kind: 'Lenz', serial_port: '/dev/ttyUSB0', xpressnet_address: 5 }] };
    const { initial, save } = setup(metadata(), lenz);
    const [command] = save({ ...initial, station: { ...initial.station!, address: '' } });
    expect(command.args).toEqual({ config: { command_stations: [{ id: 'lenz', kind: 'Lenz', serial_port: '/dev/ttyUSB0' }] } });
  });
});

describe('station', () => {
  const z21: StationForm = { kind: 'Z21', id: 'z21', host: '192.168.0.111', port: '21105', serialPort: '', address: '' };

  it.each<[string, StationForm, string, Partial<StationForm>]>([
    ['a default id follows the kind, the port its default', z21, 'ECoS', { id: 'ecos', port: '15471' }],
    ['an id of the user stays', { ...z21, id: 'home' }, 'ECoS', { id: 'home', port: '15471' }],
    ['a serial station keeps the port field', z21, 'Lenz', { id: 'lenz', port: '21105' }],
  ])('kind switch: %s', (_, station, kind, expected) => expect(switchKind(station, kind as StationForm['kind'])).toMatchObject(expected));

  it.each<[string, Partial<StationForm>, boolean]>([
    ['as loaded', {}, true],
    ['a host with a space', { host: '192.168 .0.1' }, false],
    ['a blank host', { host: '  ' }, false],
    ['port 70000', { port: '70000' }, false],
    ['port 0', { port: '0' }, false],
    ['port 1.5', { port: '1.5' }, false],
    ['Lenz without a port', { kind: 'Lenz', serialPort: ' ' }, false],
    ['Lenz with an empty address', { kind: 'Lenz', serialPort: '/dev/ttyUSB0', address: '' }, true],
    ['Lenz address 0', { kind: 'Lenz', serialPort: '/dev/ttyUSB0', address: '0' }, false],
    ['Lenz address 32', { kind: 'Lenz', serialPort: '/dev/ttyUSB0', address: '32' }, false],
    ['Lenz address 31', { kind: 'Lenz', serialPort: '/dev/ttyUSB0', address: '31' }, true],
  ])('valid: %s', (_, changes, expected) => expect(stationValid({ ...z21, ...changes })).toBe(expected));
});

describe('validation', () => {
  const { initial } = setup();
  it.each<[string, Partial<SettingsForm>, boolean]>([
    ['nothing changed', {}, false],
    ['a rename', { name: 'Quay' }, true],
    ['a blank name', { name: '  ' }, false],
    ['an invalid automatic speed', { autoSpeedText: '-3', autoTyped: true }, false],
    ['a decimal comma', { autoSpeedText: '42,5', autoTyped: true }, true],
    ['an emptied diverging speed', { divergingText: 'x', divergingTyped: true }, false],
    ['an invalid station', { name: 'Quay', station: { ...initial.station!, port: '70000' } }, false],
    ['a grade under 0.1', { maxGrade: 0 }, false],
  ])('%s: can save %s', (_, changes, expected) => {
    const form = { ...initial, ...changes };
    expect(canSave(form, initial)).toBe(expected);
  });

  it('names the problem fields', () => {
    expect(formProblems({ ...initial, name: '', autoSpeedText: '0', autoTyped: true })).toMatchObject({ name: true, autoSpeed: true, station: false });
  });
});

describe('flexible radius at scale', () => {
  it('converts between prototype metres and model millimetres', () => {
    expect(modelRadiusMm(30, 'HO')).toBeCloseTo(344.83, 2);
    expect(prototypeRadiusMetres(modelRadiusMm(27.5, 'N'), 'N')).toBeCloseTo(27.5, 9);
  });

  it('lists the scales of the tracks, each piece its own', () => {
    const definitions = { 1: { vendor: 'Fleischmann', reference: '22203', scale: 'N' }, 2: { vendor: 'Peco', reference: 'X', scale: null } };
    const tracks = { 1: { vendor: 'Fleischmann', reference: '22203' }, 2: { vendor: 'Peco', reference: 'X' }, 3: { vendor: 'Gone', reference: '?' } };
    expect(layoutScales(tracks, definitions, 'Z')).toEqual(['N', 'Z']);
    expect(layoutScales({}, definitions, 'HO')).toEqual([]);
  });
});

// Each scale with each length and speed unit, as a new project shows them.
describe('the form in every scale and unit', () => {
  const cases = (['HO', 'N', 'Z'] as const).flatMap((scale) =>
    (['Mm', 'Inch', 'M'] as const).flatMap((unit) => (['Percent', 'KmH', 'MpH', 'SpeedSteps'] as const).map((speed_unit) => ({ scale, unit, speed_unit }))),
  );
  it.each(cases)('$scale, $unit, $speed_unit', ({ scale, unit, speed_unit }) => {
    const drive = speed_unit === 'KmH' || speed_unit === 'MpH' ? speed_unit : unit === 'Inch' ? 'MpH' : 'KmH';
    const fresh = loadForm({ id: 'p', name: 'New', scale, unit, speed_unit }, null);
    // Nothing stored: 60 km/h at the scale in the drive unit, and no diverging limit.
    expect(fresh).toMatchObject({ scale, unit, speedUnit: speed_unit, autoSpeedText: drive === 'MpH' ? '37' : '60', divergingText: '' });
    // Stored speeds (mm/s) read at the project's scale.
    const divisor = { HO: 87, N: 160, Z: 220 }[scale];
    const kmh80 = 80 / (divisor * 0.0036);
    const stored = loadForm({ id: 'p', name: 'New', scale, unit, speed_unit, auto_speed: kmh80, diverging_speed: kmh80 / 2 }, null);
    expect(stored.autoSpeedText).toBe(drive === 'MpH' ? '50' : '80');
    expect(stored.divergingText).toBe(drive === 'MpH' ? '25' : '40');
    // The radius at the project's scale, in model mm, or in inches for an inch project.
    const field = radiusAtScale(30, scale, unit);
    const mm = (30 * 1000) / divisor;
    expect(field).toEqual(unit === 'Inch' ? { value: Math.round((mm / 25.4) * 10) / 10, unit: 'in', step: 0.1, min: 0.1 } : { value: Math.round(mm), unit: 'mm', step: 1, min: 1 });
    expect(radiusFromField(field.value, scale, unit)).toBeCloseTo(30, 0);
  });

  it('the radius fields of the three scales', () => {
    expect([radiusAtScale(30, 'HO', 'Mm').value, radiusAtScale(30, 'N', 'Mm').value, radiusAtScale(30, 'Z', 'Mm').value]).toEqual([345, 188, 136]);
    expect(radiusFromField(400, 'HO', 'Mm')).toBeCloseTo(34.8, 6);
    expect(radiusFromField(10, 'N', 'Inch')).toBeCloseTo(40.64, 6);
  });
});
