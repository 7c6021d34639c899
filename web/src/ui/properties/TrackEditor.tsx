// The panel of one placed track: its piece, speed limits, the motors and
// routes of a turnout, the shape of a flexible track, the trimming of its
// ends, its real length and its heights. Motors changed for a test or a route
// are put back whenever the panel closes without a save.

import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { finishFlexPathEditing, setSelectionDirty, startFlexPathEditing } from '../../actions/edit';
import {
  activateTrackPath,
  closeTrackPanel,
  configureUncommitted,
  deleteTrack,
  knownPiece,
  loadPiece,
  putMotorsBack,
  saveTrack,
  testActuator,
  type Piece,
} from '../../actions/trackProperties';
import type { Block, TrackInstance } from '../../bridge/types';
import { formatNumber, fromDisplayLength, lengthUnit, realSpeedLabel, realSpeedUnit, toDisplayLength } from '../../lib/format';
import { sortLevels, type Level } from '../../lib/levels';
import { divergingPaths } from '../../lib/trackRadius';
import {
  actuatorChanged,
  actuatorDiffers,
  actuatorForm,
  addressLimit,
  configureArgs,
  formDirty,
  keptPanelTrack,
  keptTrackMotors,
  kindCorrection,
  needsAddress,
  nextTestState,
  overTrimmed,
  parseAddress,
  parseSpeedText,
  pathGrades,
  pathRows,
  realLengthValue,
  saveCommands,
  speedText,
  trackLevel,
  usableWithOffsets,
  type ActuatorForm,
  type Loaded,
  type TrackForm,
} from '../../lib/trackProperties';
import { trackShape } from '../../scene/geometry/track';
import { useEditStore } from '../../stores/editStore';
import { useProjectStore } from '../../stores/projectStore';
import { STORAGE_KEYS } from '../../stores/storageKeys';
import { RadiusField } from '../../tools/flex/RadiusField';
import { minRadiusMm } from '../../tools/flex/radiusField';
import { tightestRadius } from '../../tools/flex/shape';
import { ActionsFooter, Chip, CollapsibleSection, Field, FieldRow, NumberInput, ReadOnlyValue, SubHeading, Toggle, WithUnit } from '../kit/controls';
import './properties.css';

type Records = Record<string, Record<string, unknown>>;

const NO_LEVELS: Level[] = [];
const DEFAULT_MAX_GRADE_PERCENT = 3;

export function TrackEditor({ trackId }: { trackId: number }) {
  const { t } = useTranslation();
  // The same record while what the panel shows of it reads the same: the
  // save's push of the heights or trimming it sent renders no panel.
  const trackOf = useMemo(() => keptPanelTrack<TrackInstance>(trackId), [trackId]);
  const track = useProjectStore((state) => trackOf(state.infra.tracks.entities as Records));
  const definitionId = (track as { definition?: number } | undefined)?.definition;
  // Drawn at once from the mirrored catalogue; asked of the back end only when it lacks a part.
  const [piece, setPiece] = useState<Piece | null | undefined>(() => (definitionId === undefined ? undefined : knownPiece(definitionId)));

  useEffect(() => {
    if (definitionId === undefined) return;
    const known = knownPiece(definitionId);
    if (known) {
      setPiece((was) => (was?.definition === known.definition ? was : known));
      return;
    }
    let live = true;
    setPiece(undefined);
    loadPiece(definitionId).then(
      (loaded) => live && setPiece(loaded),
      () => live && setPiece(null),
    );
    return () => {
      live = false;
    };
  }, [definitionId]);

  if (!track || piece === null) return <div className="fvu-empty">{t('track.not_found')}</div>;
  if (piece === undefined) return <div className="fvu-empty">{t('common.loading')}</div>;
  return <TrackForm_ key={trackId} track={track} piece={piece} />;
}

function TrackForm_({ track, piece }: { track: TrackInstance; piece: Piece }) {
  const { t, i18n } = useTranslation();
  const id = track.id;
  const metadata = useEditStore((state) => state.projectMetadata);
  const appMode = useEditStore((state) => state.appMode);
  const pathEditing = useEditStore((state) => state.pathEdit?.trackId === id);
  // The same list while the track's motors read the same: a save's push of
  // motors stored as they were, or any other track's motors, renders no panel.
  const motorsOf = useMemo(() => keptTrackMotors(id), [id]);
  const stored = useProjectStore((state) => motorsOf(state.infra.actuators.entities as Records));
  const hardware = useProjectStore((state) => state.hardware);
  const limits = useProjectStore((state) => state.infra.speedLimits) as { tracks?: Record<string, number>; blocks?: Record<string, number>; diverging?: Record<string, number> } | undefined;
  const trackToBlock = useProjectStore((state) => state.infra.trackToBlock);
  const blocks = useProjectStore((state) => state.infra.blocks.entities) as Records;
  const levelEntities = useProjectStore((state) => (state.infra.levels as { entities?: Record<string, Level> } | undefined)?.entities);
  const levels = useMemo(() => (levelEntities ? sortLevels(Object.values(levelEntities)) : NO_LEVELS), [levelEntities]);

  const edit = appMode === 'Edit';
  const unit = lengthUnit(metadata);
  const drive = realSpeedUnit(metadata);
  const speedContext = useMemo(() => ({ unit: drive, scale: metadata?.scale }), [drive, metadata?.scale]);
  const portsById = useMemo(() => Object.fromEntries(piece.ports.map((p) => [String(p.id), p])), [piece.ports]);
  const diverging = useMemo(() => divergingPaths(piece.definition.track_type, piece.paths, portsById), [piece, portsById]);
  const turnout = piece.definition.track_type === 'Turnout';
  const shape = useMemo(() => trackShape(track), [track]);
  const pathLength = (pathId: number, base: number) => (shape.flexLength !== null && pathId === shape.activePathId ? shape.flexLength : base);
  const measured = piece.paths.map((path) => ({ path, length: pathLength(path.id, path.length) }));
  const singlePath = piece.paths.length === 1 && !turnout;

  const storedById = useMemo(() => Object.fromEntries(stored.map((a) => [String(a.id), a])), [stored]);

  const initialTexts = useMemo(
    () => ({
      speed: speedText(limits?.tracks?.[String(id)], speedContext),
      diverging: speedText(limits?.diverging?.[String(id)], speedContext),
    }),
    [limits, id, speedContext],
  );

  // The form and what it was loaded from; motors are taken after the kind correction.
  const buildLoaded = (motors: ActuatorForm[]): Loaded => ({
    offsets: { ...shape.portOffsets },
    realLength: shape.realLength,
    altitudes: { ...shape.portAltitudes },
    speedText: initialTexts.speed,
    divergingText: initialTexts.diverging,
    actuators: motors,
  });
  const correctedMotors = () =>
    stored.map((actuator) => {
      const corrected = kindCorrection(actuator, piece.paths);
      if (corrected) void configureUncommitted(configureArgs(actuatorForm(corrected, piece.paths), false));
      return actuatorForm(corrected ?? actuator, piece.paths);
    });
  const [loaded, setLoaded] = useState<Loaded>(() => buildLoaded(correctedMotors()));
  const toForm = (from: Loaded): TrackForm => ({
    offsets: { ...from.offsets },
    realOn: from.realLength !== null,
    realLength: Math.max(1, Math.round(from.realLength ?? usableWithOffsets(measured[0]?.length ?? 0, measured[0]?.path ?? { from_port: 0, to_port: 0 }, from.offsets))),
    altitudes: { ...from.altitudes },
    speedText: from.speedText,
    divergingText: from.divergingText,
    actuators: from.actuators.map((a) => ({ ...a, mapping: { ...a.mapping } })),
  });
  const [form, setForm] = useState<TrackForm>(() => toForm(loaded));

  // Motors sent without an undo step since loading (a test, a route): put back unless saved.
  const sent = useRef(new Set<number>());
  const saving = useRef(false);
  const latest = useRef({ loaded, form });
  latest.current = { loaded, form };
  useEffect(
    () => () => {
      if (saving.current || sent.current.size === 0) return;
      const ids = sent.current;
      void putMotorsBack(latest.current.loaded.actuators.filter((a) => ids.has(a.id)));
    },
    [],
  );

  // The mirror's motors changed (not by this form): derive their kinds again.
  const storedKey = JSON.stringify(stored.map((a) => [a.id, a.kind, a.label, a.address, a.is_inverted, a.mapping]));
  const firstKey = useRef(storedKey);
  useEffect(() => {
    if (storedKey === firstKey.current) return;
    firstKey.current = storedKey;
    const { form: now, loaded: before } = latest.current;
    const edited = now.actuators.some((a) => actuatorChanged(a, before.actuators.find((b) => b.id === a.id)));
    if (edited || sent.current.size > 0) return;
    const next = buildLoaded(correctedMotors());
    setLoaded((was) => ({ ...was, actuators: next.actuators }));
    setForm((was) => ({ ...was, actuators: next.actuators.map((a) => ({ ...a })) }));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [storedKey]);

  const dirty = formDirty(form, loaded, storedById) || pathEditing;
  useEffect(() => setSelectionDirty(dirty), [dirty]);

  const limit = addressLimit(hardware);
  const addressProblems = form.actuators.filter((a) => parseAddress(a.addressText, limit) === null).map((a) => a.id);
  const speedInvalid = parseSpeedText(form.speedText, speedContext) === undefined;
  const divergingInvalid = diverging.length > 0 && parseSpeedText(form.divergingText, speedContext) === undefined;
  const trimmedAway = overTrimmed(measured, form.offsets);
  const valid = addressProblems.length === 0 && !speedInvalid && !divergingInvalid && trimmedAway.length === 0;

  const update = (changes: Partial<TrackForm>) => setForm((was) => ({ ...was, ...changes }));
  const updateMotor = (motorId: number, changes: Partial<ActuatorForm>) =>
    setForm((was) => ({ ...was, actuators: was.actuators.map((a) => (a.id === motorId ? { ...a, ...changes } : a)) }));

  /** Sends the form's settings of the motors that differ from the mirror, without an undo step. */
  const sendChanged = async (motors: ActuatorForm[]) => {
    for (const motor of motors) {
      if (!actuatorDiffers(motor, storedById[String(motor.id)])) continue;
      sent.current.add(motor.id);
      await configureUncommitted(configureArgs(motor, false));
    }
  };
  const test = async (motor: ActuatorForm) => {
    await sendChanged([motor]);
    if (motor.kind === 'Discrete') {
      if (motor.valueText.trim() !== '') await testActuator(motor.id, motor.valueText.trim());
      return;
    }
    const next = nextTestState(motor.states, storedById[String(motor.id)]?.state ?? '');
    if (next !== null) await testActuator(motor.id, next);
  };
  const activate = async (index: number, roles: string[]) => {
    await sendChanged(form.actuators.filter((a) => roles.includes(a.role)));
    await activateTrackPath(id, index);
  };
  const save = async () => {
    if (!valid || !dirty) return;
    const commands = saveCommands(form, loaded, { id, speed: speedContext, diverging: diverging.length > 0, sentUncommitted: sent.current });
    saving.current = true;
    if (!(await saveTrack(id, commands))) saving.current = false;
  };

  const autoTitle = appMode === 'Auto' ? t('track.test_disabled_auto') : undefined;
  const blockId = trackToBlock?.[String(id)];
  const block = blockId === undefined ? undefined : (blocks[String(blockId)] as unknown as Block | undefined);
  const blockLimit = blockId === undefined ? undefined : limits?.blocks?.[String(blockId)];
  const unitLabel = realSpeedLabel(drive);
  const shown = (mms: number) => speedText(mms, speedContext);
  const projectDiverging = metadata?.diverging_speed;
  const rows = turnout ? pathRows(piece.paths, portsById, track.active_path_id) : [];
  const usable = singlePath ? usableWithOffsets(measured[0].length, measured[0].path, form.offsets) : 0;
  const maxGradePercent = typeof metadata?.max_grade === 'number' ? metadata.max_grade : DEFAULT_MAX_GRADE_PERCENT;
  const grades = pathGrades(measured, portsById, { offsets: form.offsets, altitudes: form.altitudes, realLength: realLengthValue(form.realOn && singlePath, form.realLength) }, maxGradePercent / 100);
  const number = (value: number, decimals: number) => formatNumber(value, decimals, i18n.language);

  return (
    <div className="fvu-settings fvu-track-panel" data-testid="track-panel">
      <CollapsibleSection title={t('track.section_reference')} storageKey={STORAGE_KEYS.trackSectionReference}>
        <FieldRow>
          <Field label={t('track.vendor')}>
            <ReadOnlyValue>{piece.definition.vendor}</ReadOnlyValue>
          </Field>
          <Field label={t('track.reference')}>
            <ReadOnlyValue testId="track-reference">{piece.definition.reference}</ReadOnlyValue>
          </Field>
        </FieldRow>
        <Field label={t('track.label')}>
          <ReadOnlyValue>{piece.definition.label}</ReadOnlyValue>
        </Field>
      </CollapsibleSection>

      <CollapsibleSection title={t('track.section_speed')} storageKey={STORAGE_KEYS.trackSectionSpeed}>
        <SpeedField
          label={diverging.length > 0 ? t('speed_limit.track_label') : t('speed_limit.label')}
          info={[t('speed_limit.explain_track'), blockLimit !== undefined ? t('speed_limit.block_of_track', { name: block?.name || `#${blockId}`, speed: shown(blockLimit), unit: unitLabel }) : ''].filter(Boolean).join(' ')}
          value={form.speedText}
          invalid={speedInvalid}
          unit={unitLabel}
          disabled={!edit}
          testId="track-speed-limit"
          onChange={(speedText) => update({ speedText })}
        />
        {diverging.length > 0 ? (
          <SpeedField
            label={t('speed_limit.diverging_label')}
            info={`${t('speed_limit.explain_diverging')} ${typeof projectDiverging === 'number' && projectDiverging > 0 ? t('speed_limit.diverging_of_project', { speed: shown(projectDiverging), unit: unitLabel }) : t('speed_limit.diverging_of_project_none')}`}
            value={form.divergingText}
            invalid={divergingInvalid}
            unit={unitLabel}
            disabled={!edit}
            testId="track-diverging-limit"
            onChange={(divergingText) => update({ divergingText })}
          />
        ) : null}
      </CollapsibleSection>

      {turnout && form.actuators.length > 0 ? (
        <CollapsibleSection title={t('track.actuators')} storageKey={STORAGE_KEYS.trackSectionActuators} holds={['turnout-address']}>
          {form.actuators.map((motor) => (
            <MotorFields
              key={motor.id}
              motor={motor}
              several={form.actuators.length > 1}
              limit={limit}
              edit={edit}
              auto={appMode === 'Auto'}
              autoTitle={autoTitle}
              onChange={(changes) => updateMotor(motor.id, changes)}
              onTest={() => void test(motor)}
              state={storedById[String(motor.id)]?.state}
            />
          ))}
        </CollapsibleSection>
      ) : null}

      {turnout ? (
        <CollapsibleSection title={t('track.paths_config')} storageKey={STORAGE_KEYS.trackSectionPaths}>
          <ul className="fvu-path-rows" data-testid="track-paths">
            {rows.map((row) => (
              <li key={row.pathId} className="fvu-path-row" data-path-index={row.index} data-active={row.active || undefined}>
                <span className="fvu-path-ends">
                  {row.from} → {row.to}
                </span>
                <span className="fvu-path-settings">{row.settings}</span>
                {row.active ? <Chip tone="success">{t('track.path_active')}</Chip> : null}
                <button
                  type="button"
                  className="fvu-button fvu-button--small"
                  disabled={appMode === 'Auto'}
                  title={autoTitle ?? t('track.activate_path')}
                  data-testid={`track-activate-path-${row.index}`}
                  onClick={() => void activate(row.index, row.roles)}
                >
                  {t('track.activate_path')}
                </button>
              </li>
            ))}
          </ul>
        </CollapsibleSection>
      ) : null}

      {shape.flexNodes ? (
        <ShapeSection trackId={id} track={track} editing={pathEditing} edit={edit} unit={unit} referenceLength={piece.paths[0]?.length ?? 0} hasRealLength={shape.realLength !== null} />
      ) : null}

      <CollapsibleSection title={t('track.trimming')} storageKey={STORAGE_KEYS.trackSectionTrimming} defaultOpen={false}>
        <div className="fvu-trim-grid">
          {piece.ports.map((port, index) => (
            <Field key={port.id} label={t('track.port_label', { label: port.label })} info={index === 0 ? t('track.trimming_hint') : undefined}>
              <WithUnit unit="mm">
                <NumberInput
                  float
                  min={0}
                  step={0.1}
                  value={form.offsets[String(port.id)] ?? 0}
                  disabled={!edit}
                  testId={`track-offset-${port.id}`}
                  onChange={(value) => update({ offsets: { ...form.offsets, [String(port.id)]: value } })}
                />
              </WithUnit>
            </Field>
          ))}
        </div>
        {trimmedAway.length > 0 ? <div className="fvu-field-error">{t('track.trimming_hint')}</div> : null}
      </CollapsibleSection>

      {singlePath ? (
        <CollapsibleSection
          title={t('track.length')}
          meta={`${Math.round(form.realOn ? form.realLength : usable)} mm`}
          storageKey={STORAGE_KEYS.trackSectionLength}
          defaultOpen={false}
        >
          <Toggle label={t('track.real_length_differs')} info={t('track.real_length_hint')} checked={form.realOn} disabled={!edit} onChange={(realOn) => update({ realOn })} />
          <Field label={t('track.screen_length')}>
            <ReadOnlyValue testId="track-screen-length">{number(usable, 1)} mm</ReadOnlyValue>
          </Field>
          {form.realOn ? (
            <Field label={t('track.real_length')}>
              <WithUnit unit="mm">
                <NumberInput min={1} step={1} value={form.realLength} disabled={!edit} testId="track-real-length" onChange={(realLength) => update({ realLength })} />
              </WithUnit>
            </Field>
          ) : null}
        </CollapsibleSection>
      ) : null}

      <CollapsibleSection title={t('track.altitude')} storageKey={STORAGE_KEYS.trackSectionAltitude} defaultOpen={false}>
        <AltitudeFields
          ports={piece.ports}
          altitudes={form.altitudes}
          levels={levels}
          unit={unit}
          edit={edit}
          onChange={(altitudes) => update({ altitudes })}
        />
        {grades.map((grade) => (
          <div key={grade.pathId} className={grade.tooSteep ? 'fvu-field-error' : 'fvu-hint'} data-testid="track-grade">
            {t('track.grade_of_path', { from: grade.from, to: grade.to, grade: `${number(grade.grade * 100, 2)}%` })}
            {grade.tooSteep ? ` · ${t('track.grade_too_steep', { max: number(maxGradePercent, 1) })}` : ''}
          </div>
        ))}
      </CollapsibleSection>

      <ActionsFooter dirty={dirty} onDelete={edit ? () => void deleteTrack(id) : undefined}>
        <button type="button" className="fvu-button" data-testid="track-cancel" onClick={() => void closeTrackPanel()}>
          {t('common.cancel')}
        </button>
        <button type="button" className="fvu-button fvu-button--primary" data-testid="track-save" disabled={!edit || !dirty || !valid} onClick={() => void save()}>
          {t('common.validate')}
        </button>
      </ActionsFooter>
    </div>
  );
}

function SpeedField({
  label,
  info,
  value,
  invalid,
  unit,
  disabled,
  testId,
  onChange,
}: {
  label: string;
  info: string;
  value: string;
  invalid: boolean;
  unit: string;
  disabled: boolean;
  testId: string;
  onChange: (text: string) => void;
}) {
  const { t } = useTranslation();
  return (
    <Field label={label} info={info} htmlFor={testId} error={invalid ? t('common.positive_speed') : undefined}>
      <WithUnit unit={unit}>
        <input
          id={testId}
          className="fvu-input"
          inputMode="decimal"
          value={value}
          placeholder={t('speed_limit.none')}
          disabled={disabled}
          data-testid={testId}
          onChange={(event) => onChange(event.target.value)}
        />
      </WithUnit>
    </Field>
  );
}

function MotorFields({
  motor,
  several,
  limit,
  edit,
  auto,
  autoTitle,
  onChange,
  onTest,
  state,
}: {
  motor: ActuatorForm;
  several: boolean;
  limit: number;
  edit: boolean;
  auto: boolean;
  autoTitle: string | undefined;
  onChange: (changes: Partial<ActuatorForm>) => void;
  onTest: () => void;
  /** The state the motor was last told of, which its test goes on from. */
  state: string | undefined;
}) {
  const { t } = useTranslation();
  const refused = parseAddress(motor.addressText, limit) === null;
  return (
    <div className="fvu-motor" data-testid={`motor-${motor.id}`} data-kind={motor.kind} data-state={state}>
      {several ? <SubHeading>{motor.role}</SubHeading> : null}
      <Field label={t('track.actuator_label')} htmlFor={`motor-label-${motor.id}`}>
        <input id={`motor-label-${motor.id}`} className="fvu-input" value={motor.label} disabled={!edit} onChange={(event) => onChange({ label: event.target.value })} />
      </Field>
      <Field label={t('track.actuator_address')} info={t('track.actuator_address_range', { max: limit })} htmlFor={`motor-address-${motor.id}`} error={refused ? t('track.actuator_address_range', { max: limit }) : undefined}>
        <div className="fvu-settings-row">
          <input
            id={`motor-address-${motor.id}`}
            className="fvu-input"
            inputMode="numeric"
            value={motor.addressText}
            placeholder={t('track.actuator_no_address')}
            disabled={!edit}
            data-testid={`motor-address-${motor.id}`}
            data-assist={needsAddress(motor) ? 'turnout-address' : undefined}
            data-assist-actuator={needsAddress(motor) ? motor.id : undefined}
            onChange={(event) => {
              const text = event.target.value;
              const address = parseAddress(text, limit);
              onChange(address === null ? { addressText: text } : { addressText: text, address });
            }}
          />
          <button type="button" className="fvu-button" disabled={auto} title={autoTitle ?? t('track.test_actuator')} data-testid={`motor-test-${motor.id}`} onClick={onTest}>
            {t('track.test_actuator_short')}
          </button>
        </div>
      </Field>
      {motor.kind === 'Binary' ? (
        <Toggle label={t('track.actuator_inverted')} info={t('track.actuator_inverted_hint')} checked={motor.isInverted} disabled={!edit} onChange={(isInverted) => onChange({ isInverted })} />
      ) : null}
      {motor.kind === 'Mapping' ? (
        <Field label={t('track.actuator_position_values')}>
          <div className="fvu-mapping-grid">
            {motor.states.map((state) => (
              <label key={state} className="fvu-mapping-entry">
                <span>{state}</span>
                <NumberInput min={0} step={1} value={motor.mapping[state] ?? 0} disabled={!edit} testId={`motor-mapping-${motor.id}-${state}`} onChange={(value) => onChange({ mapping: { ...motor.mapping, [state]: value } })} />
              </label>
            ))}
          </div>
        </Field>
      ) : null}
      {motor.kind === 'Discrete' ? (
        <Field label={t('track.actuator_value')} htmlFor={`motor-value-${motor.id}`}>
          <input id={`motor-value-${motor.id}`} className="fvu-input" inputMode="numeric" value={motor.valueText} onChange={(event) => onChange({ valueText: event.target.value })} />
        </Field>
      ) : null}
    </div>
  );
}

function ShapeSection({
  trackId,
  track,
  editing,
  edit,
  unit,
  referenceLength,
  hasRealLength,
}: {
  trackId: number;
  track: TrackInstance;
  editing: boolean;
  edit: boolean;
  unit: 'mm' | 'in';
  referenceLength: number;
  hasRealLength: boolean;
}) {
  const { t, i18n } = useTranslation();
  const metadata = useEditStore((state) => state.projectMetadata);
  const shape = trackShape(track);
  const nodes = shape.flexNodes ?? [];
  const length = shape.flexLength ?? referenceLength;
  const tightest = tightestRadius(nodes);
  const decimals = unit === 'in' ? 2 : 0;
  const shown = (mm: number) => formatNumber(toDisplayLength(mm, unit, decimals), decimals, i18n.language);
  const required = minRadiusMm(metadata?.min_flex_radius, metadata?.scale);

  const start = () => {
    if (!editing && edit) startFlexPathEditing(trackId, nodes);
  };
  return (
    <CollapsibleSection title={t('track.dimensions')} meta={`${shown(length)} ${unit}`} storageKey={STORAGE_KEYS.trackSectionShape}>
      <div onPointerDownCapture={start} onFocusCapture={start} onKeyDownCapture={start}>
        <RadiusField variant="panel" />
      </div>
      <div className="fvu-hint" data-testid="track-flex-measure">
        {tightest && Number.isFinite(tightest.radius)
          ? t('track.flex_measure_curved', { radius: shown(tightest.radius), length: shown(length), max: shown(referenceLength), unit })
          : t('track.flex_measure_straight', { length: shown(length), max: shown(referenceLength), unit })}
      </div>
      {!hasRealLength && tightest && tightest.radius < required ? (
        <div className="fvu-field-error">{t('track.radius_too_tight', { required: shown(required), unit, scale: metadata?.scale ?? '' })}</div>
      ) : null}
      <button
        type="button"
        className="fvu-button"
        disabled={!edit}
        data-testid="track-edit-path"
        onClick={() => (editing ? finishFlexPathEditing() : startFlexPathEditing(trackId, nodes))}
      >
        {editing ? t('track.finish_editing') : t('track.edit_path')}
      </button>
    </CollapsibleSection>
  );
}

function AltitudeFields({
  ports,
  altitudes,
  levels,
  unit,
  edit,
  onChange,
}: {
  ports: { id: number; label: string }[];
  altitudes: Record<string, number>;
  levels: Level[];
  unit: 'mm' | 'in';
  edit: boolean;
  onChange: (altitudes: Record<string, number>) => void;
}) {
  const { t } = useTranslation();
  const portIds = ports.map((p) => p.id);
  const level = trackLevel(portIds, altitudes, levels);
  const [perPort, setPerPort] = useState(level === null);
  const decimals = unit === 'in' ? 2 : 1;
  const option = (l: Level) => t('levels.option', { name: l.name, altitude: toDisplayLength(l.altitude, unit, decimals), unit });
  const all = (altitude: number) => Object.fromEntries(portIds.map((p) => [String(p), altitude]));
  return (
    <>
      {levels.length > 0 ? (
        <Field label={t('track.track_level')} htmlFor="track-level">
          <select
            id="track-level"
            className="fvu-input"
            value={perPort || level === null ? 'per-port' : String(level.id)}
            disabled={!edit}
            data-testid="track-level"
            onChange={(event) => {
              const chosen = levels.find((l) => String(l.id) === event.target.value);
              setPerPort(!chosen);
              if (chosen) onChange(all(chosen.altitude));
            }}
          >
            {levels.map((l) => (
              <option key={l.id} value={String(l.id)}>
                {option(l)}
              </option>
            ))}
            <option value="per-port">{t('track.per_port_altitude')}</option>
          </select>
        </Field>
      ) : null}
      {levels.length === 0 || perPort || level === null
        ? ports.map((port) => {
            const altitude = altitudes[String(port.id)] ?? 0;
            const onLevel = levels.find((l) => Math.abs(l.altitude - altitude) <= 0.5);
            return (
              <Field key={port.id} label={t('track.altitude_at_port', { label: port.label })} info={levels.length > 0 ? t('track.altitude_hint_levels') : t('track.altitude_hint')}>
                {levels.length > 0 ? (
                  <select
                    className="fvu-input"
                    value={onLevel ? String(onLevel.id) : 'free'}
                    disabled={!edit}
                    onChange={(event) => {
                      const chosen = levels.find((l) => String(l.id) === event.target.value);
                      // A free height starts just off every level, so that its field shows.
                      onChange({ ...altitudes, [String(port.id)]: chosen ? chosen.altitude : altitude + 1 });
                    }}
                  >
                    {levels.map((l) => (
                      <option key={l.id} value={String(l.id)}>
                        {option(l)}
                      </option>
                    ))}
                    <option value="free">{t('track.free_height')}</option>
                  </select>
                ) : null}
                {levels.length === 0 || !onLevel ? (
                <WithUnit unit={unit}>
                  <NumberInput
                    float
                    step={unit === 'in' ? 0.1 : 1}
                    value={toDisplayLength(altitude, unit, decimals)}
                    disabled={!edit}
                    testId={`track-altitude-${port.id}`}
                    onChange={(value) => onChange({ ...altitudes, [String(port.id)]: fromDisplayLength(value, unit) })}
                  />
                </WithUnit>
                ) : null}
              </Field>
            );
          })
        : null}
    </>
  );
}
