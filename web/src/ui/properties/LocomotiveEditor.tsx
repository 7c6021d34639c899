// The locomotive panel: identity, appearance, where it stands and which way it
// faces, its decoder functions with test keys, driving settings and the speed
// calibration, for a new locomotive or a stored one. Only Edit mode changes
// the form; outside it the panel shows the locomotive as it runs, places it
// (Manual) or assigns it to a block (Auto), and the function keys still work.

import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { setAssigningLocoId, setSelectionDirty, updateDraft } from '../../actions/edit';
import { blockAtTrack, deleteLocomotive, loadLocomotive, removeFromNetwork, saveLocomotive, startPlacing, stopPlacing } from '../../actions/locoEditor';
import { assignLocomotive, setLocomotiveFunction } from '../../actions/locomotives';
import type { NetworkPosition, Scale, TrackDefinition, TrackInstance } from '../../bridge/types';
import { formatNumber, realSpeedLabel, realSpeedUnit, fromDisplaySpeed, toDisplaySpeed } from '../../lib/format';
import {
  FUNCTION_ICON_NAMES,
  LOCO_SCALES,
  MAX_ADDRESS,
  MAX_FUNCTION_NUMBER,
  MAX_GRADE_SENSITIVITY,
  SPEED_STEP_CHOICES,
  blockChip,
  calibrationUnit,
  calibrationUnitLabel,
  canSaveLoco,
  formFromRecord,
  functionNumberProblem,
  gradeHint,
  invalidCalibrationSteps,
  isOnNetwork,
  locoFormChanged,
  locoSaveCommands,
  modelLengthMm,
  movedFunction,
  newLocoForm,
  nextFunctionNumber,
  positionProblem,
  rescaleLength,
  shownCalibrationSpeed,
  speedContext,
  topSpeedStep,
  withCalibration,
  withFunction,
  withTrack,
  type FunctionEntry,
  type LocoForm,
  type LocoRecord,
  type PathChoice,
} from '../../lib/locoEditor';
import { messageText, type Translate } from '../../lib/messages';
import { functionPress, type PadEvent } from '../../lib/throttle';
import { LOCOMOTIVE_MODELS } from '../../scene/rolling/stock';
import { catalogueView, type CatalogueView } from '../../stores/catalogue';
import { assigningLocoIdOf, locoPlacementOf, useEditStore } from '../../stores/editStore';
import { live } from '../../stores/live';
import { projectStore, useProjectStore, useRecord, type MirrorState } from '../../stores/projectStore';
import { STORAGE_KEYS } from '../../stores/storageKeys';
import { ActionsFooter, ChevronSelect, Chip, CollapsibleSection, Field, FieldRow, NumberInput, ReadOnlyValue, Segmented, Toggle, WithUnit, useValidity } from '../kit/controls';
import { FunctionIcon, Icon } from '../kit/Icon';
import { SortableRow, SortableRows } from './SortableRows';
import './editors.css';

/** The fields of the mirrored locomotive the panel reads, as one text; where it stands comes from the per-frame buffer. */
function shownRecordText(state: MirrorState, id: number | null): string {
  const record = id === null ? undefined : (state.locomotives.entities[String(id)] as LocoRecord | undefined);
  if (!record) return '';
  const { name, status, grade_factor, active_functions } = record;
  return JSON.stringify({ id: record.id, name, status, grade_factor, active_functions });
}

/** How often the panels drew (the form and its live parts), for the page benchmark. */
export const editorRenders = { count: 0 };

interface Loaded {
  /** The locomotive the form edits; null while creating. */
  id: number | null;
  form: LocoForm;
}

export function LocomotiveEditor({ id }: { id: number | null }) {
  const { t } = useTranslation();
  const appMode = useEditStore((state) => state.appMode);
  const metadata = useEditStore((state) => state.projectMetadata);
  const isEdit = appMode === 'Edit';
  // Only what the panel shows of the running locomotive: a push that changes
  // its speed alone does not draw the form again.
  const recordText = useProjectStore((state) => shownRecordText(state, id));
  const record = useMemo(() => (recordText === '' ? undefined : (JSON.parse(recordText) as LocoRecord)), [recordText]);

  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [form, setForm] = useState<LocoForm | null>(null);
  const [loadError, setLoadError] = useState(false);
  // Picked in the view or typed: only then does a save place the locomotive.
  const [positionSet, setPositionSet] = useState(false);
  const [busy, setBusy] = useState(false);
  const [saveError, setSaveError] = useState<unknown>(null);
  // The locomotive a save just created: the panel goes on with the form as it is.
  const adopted = useRef<number | null>(null);

  useEffect(() => {
    if (id !== null && id === adopted.current) return;
    adopted.current = null;
    setSaveError(null);
    setPositionSet(false);
    setLoadError(false);
    if (id === null) {
      const mirror = projectStore.store.getState();
      const names = Object.values(mirror.locomotives.entities as Record<string, { name?: unknown }>).map((loco) => loco?.name);
      const fresh = newLocoForm(names, useEditStore.getState().projectMetadata, t);
      setLoaded({ id: null, form: fresh });
      setForm(fresh);
      return;
    }
    let alive = true;
    setLoaded(null);
    setForm(null);
    loadLocomotive(id).then(
      (value) => {
        if (!alive) return;
        if (!value) return setLoadError(true);
        const shown = formFromRecord(value);
        setLoaded({ id, form: shown });
        setForm(shown);
      },
      (error) => {
        console.warn('loading the locomotive failed:', error);
        if (alive) setLoadError(true);
      },
    );
    return () => {
      alive = false;
    };
    // The texts of a new form are those of the language it was opened in.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id]);

  const changed = form !== null && loaded !== null && locoFormChanged(form, loaded.form);
  const dirty = isEdit && changed;
  useEffect(() => setSelectionDirty(dirty), [dirty]);

  // What the view draws from the form: the new locomotive's ghost, and the
  // position typed or picked as a second ghost while the form is unsaved. A
  // locomotive whose place the form leaves as it is stays drawn as it stands.
  const paths = usePaths(form?.position?.track_id ?? null);
  const typedValid = form?.position ? positionProblem(form.position, paths) === null : false;
  const moved = form !== null && loaded !== null && (positionSet || form.forward !== loaded.form.forward);
  const previewText = form && dirty && moved && typedValid ? JSON.stringify(form.position) : null;
  useEffect(() => {
    if (!form) return;
    updateDraft({
      locoRepresentation: form.representation,
      locoScale: form.scale,
      locoLengthMm: form.representation.type === 'Glb' ? modelLengthMm(form.representation.model, form.scale) : form.lengthMm,
      locoPositionEdited: previewText ? (JSON.parse(previewText) as NetworkPosition) : null,
    });
  }, [form, previewText]);
  useEffect(() => () => updateDraft({ locoPositionEdited: null, locoRepresentation: null, locoScale: null, locoLengthMm: null }), []);

  // A position picked in the view fills the form and ends the picking; in
  // Manual mode a stored locomotive goes there at once.
  const picked = useEditStore((state) => state.draft.locoPosition);
  useEffect(() => {
    if (!picked || !form) return;
    const placement = locoPlacementOf(useEditStore.getState().flow);
    const forward = placement?.forward ?? form.forward;
    updateDraft({ locoPosition: null });
    // After the click has gone through the view's own pointer handler: with
    // the picking already over, that handler would take it for a track click.
    setTimeout(stopPlacing, 0);
    if (!isEdit) {
      if (loaded?.id !== null && loaded?.id !== undefined) void assignLocomotive(loaded.id, picked, forward);
      return;
    }
    setForm({ ...form, position: picked, forward });
    setPositionSet(true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [picked]);

  if (loadError) return <div className="fvu-field-error" data-testid="loco-editor-error">{t('locomotive.error_fetch')}</div>;
  if (!form || !loaded) return <div className="fvu-hint">{t('locomotive.loading')}</div>;

  const editingId = loaded.id;
  const update = (changes: Partial<LocoForm>) => setForm((was) => (was ? { ...was, ...changes } : was));
  const onCreated = (newId: number) => {
    adopted.current = newId;
    setLoaded((was) => (was ? { ...was, id: newId } : was));
  };

  return (
    <LocoFormView
      t={t}
      form={form}
      loaded={loaded.form}
      editingId={editingId}
      record={editingId === null ? undefined : record}
      isEdit={isEdit}
      appMode={appMode}
      metadata={metadata}
      paths={paths}
      changed={changed}
      busy={busy}
      saveError={saveError}
      update={update}
      setPositionSet={setPositionSet}
      save={async (numbersValid) => {
        if (!canSaveLoco(form, { id: editingId, busy, changed, numbersValid }) || (form.position && !typedValid)) return;
        setBusy(true);
        setSaveError(null);
        const commands = locoSaveCommands(form, editingId, { positionSet, facingChanged: form.forward !== loaded.form.forward });
        const outcome = await saveLocomotive(commands, onCreated);
        setBusy(false);
        if (!outcome.ok) setSaveError(outcome.error);
      }}
    />
  );
}

/** The track's paths as the position offers them: by their ports' labels when it has several. */
function usePaths(trackId: number | null): PathChoice[] | null {
  const track = useRecord<TrackInstance>((state) => state.infra.tracks.entities, trackId);
  const infra = useProjectStore(catalogueView);
  return useMemo(() => (track ? pathChoices(track, infra) : null), [track, infra]);
}

function definitionOf(track: TrackInstance, infra: CatalogueView): TrackDefinition | undefined {
  const id = (track as { definition?: number }).definition;
  return (id === undefined ? undefined : infra.definitions[String(id)]) ?? Object.values(infra.definitions).find((d) => d.vendor === track.vendor && d.reference === track.reference);
}

export function pathChoices(track: TrackInstance, infra: CatalogueView): PathChoice[] {
  const definition = definitionOf(track, infra);
  if (!definition) return [{ id: track.active_path_id, length: Number.POSITIVE_INFINITY, label: `#${track.active_path_id}` }];
  return definition.paths.map((pathId) => {
    const path = infra.paths[`${definition.id}_${pathId}`];
    const from = path && infra.ports[String(path.from_port)];
    const to = path && infra.ports[String(path.to_port)];
    const length = typeof path?.length === 'number' ? path.length : Number.POSITIVE_INFINITY;
    return { id: pathId, length, label: from && to ? `${from.label} → ${to.label}` : `#${pathId}` };
  });
}

interface FormViewProps {
  t: Translate;
  form: LocoForm;
  loaded: LocoForm;
  editingId: number | null;
  record: LocoRecord | undefined;
  isEdit: boolean;
  appMode: string;
  metadata: ReturnType<typeof useEditStore.getState>['projectMetadata'];
  paths: PathChoice[] | null;
  changed: boolean;
  busy: boolean;
  saveError: unknown;
  update: (changes: Partial<LocoForm>) => void;
  setPositionSet: (set: boolean) => void;
  save: (numbersValid: boolean) => void;
}

function LocoFormView(props: FormViewProps) {
  editorRenders.count += 1;
  const { t, form, editingId, record, isEdit, metadata, busy, saveError, update } = props;
  const { valid, report } = useValidity();
  const creating = editingId === null;
  const canSave = canSaveLoco(form, { id: editingId, busy, changed: props.changed, numbersValid: valid }) && (form.position === null || positionProblem(form.position, props.paths) === null);
  return (
    <div className="fvu-settings fvu-loco-editor" data-testid="loco-editor" data-loco-id={editingId ?? undefined}>
      {creating ? <div className="fvu-hint">{t('train.created_with_locomotive')}</div> : null}
      <CollapsibleSection title={t('locomotive.section_identity')} storageKey={STORAGE_KEYS.locoSectionIdentity}>
        <Field label={t('locomotive.name')} htmlFor="loco-name" error={form.name.trim() === '' ? t('locomotive.name_required') : undefined}>
          <input id="loco-name" className="fvu-input" value={form.name} disabled={!isEdit} placeholder={t('locomotive.name_placeholder')} data-testid="loco-name" onChange={(event) => update({ name: event.target.value })} />
        </Field>
        <FieldRow>
          <Field label={t('locomotive.dcc_address')} htmlFor="loco-address">
            <NumberInput id="loco-address" min={1} max={MAX_ADDRESS} rejectOutOfRange value={form.address} disabled={!isEdit} testId="loco-address" onValidityChange={report('address')} onChange={(address) => update({ address })} />
          </Field>
          <Field label={t('locomotive.scale')} htmlFor="loco-scale">
            <ChevronSelect<Scale>
              id="loco-scale"
              testId="loco-scale"
              disabled={!isEdit}
              options={LOCO_SCALES.map((s) => ({ value: s.value, label: s.label }))}
              value={form.scale}
              onChange={(scale) => update({ scale, lengthMm: rescaleLength(form.lengthMm, form.scale, scale) })}
            />
          </Field>
        </FieldRow>
      </CollapsibleSection>

      <CollapsibleSection title={t('locomotive.section_appearance')} storageKey={STORAGE_KEYS.locoSectionAppearance}>
        <AppearanceFields {...props} report={report} />
      </CollapsibleSection>

      <CollapsibleSection title={t('locomotive.network_position')} storageKey={STORAGE_KEYS.locoSectionPosition} holds={['loco-place']}>
        <PositionFields {...props} report={report} />
      </CollapsibleSection>

      <CollapsibleSection title={t('locomotive.dcc_functions')} meta={String(form.functions.length)} storageKey={STORAGE_KEYS.locoSectionFunctions}>
        <FunctionsFields {...props} />
      </CollapsibleSection>

      <CollapsibleSection
        title={t('locomotive.driving')}
        defaultOpen={false}
        meta={t('locomotive.driving_summary', { steps: form.speedSteps, speed: Math.round(toDisplaySpeed(form.maxSpeed, realSpeedUnit(metadata), { scale: form.scale })), unit: realSpeedLabel(realSpeedUnit(metadata)) })}
        storageKey={STORAGE_KEYS.locoSectionDriving}
      >
        <DrivingFields {...props} report={report} />
      </CollapsibleSection>

      {isEdit ? (
        <CollapsibleSection title={t('locomotive.calibration_table')} defaultOpen={false} meta={t('locomotive.calibration_points', { count: form.calibration.length })} storageKey={STORAGE_KEYS.locoSectionCalibration}>
          <CalibrationFields {...props} />
        </CollapsibleSection>
      ) : null}

      {saveError !== null ? (
        <div className="fvu-field-error" role="alert" data-testid="loco-save-error">
          {messageText(saveError, t)}
        </div>
      ) : null}
      {isEdit ? (
        <ActionsFooter dirty={props.changed} onDelete={creating ? undefined : () => void deleteLocomotive(editingId, props.loaded.name || t('locomotive.default_name', { id: editingId }))}>
          <button type="button" className="fvu-button fvu-button--primary" disabled={!canSave} data-testid="loco-save" onClick={() => props.save(valid)}>
            {creating ? t('locomotive.create') : t('common.validate')}
          </button>
        </ActionsFooter>
      ) : null}
      {record && editingId !== null && !creating && isOnNetwork(record) ? (
        <button type="button" className="fvu-button fvu-loco-remove" data-testid="loco-remove-from-network" title={t('locomotive.remove_from_network_help')} onClick={() => void removeFromNetwork(editingId, record.name || t('locomotive.default_name', { id: editingId }))}>
          {t('locomotive.remove_from_network')}
        </button>
      ) : null}
    </div>
  );
}

type WithReport = FormViewProps & { report: (key: string) => (valid: boolean) => void };

function AppearanceFields({ t, form, isEdit, update, report }: WithReport) {
  const look = form.representation;
  return (
    <>
      <Field label={t('locomotive.representation')}>
        {isEdit ? (
          <Segmented<'Default' | 'Glb'>
            label={t('locomotive.representation')}
            options={[
              { value: 'Default', label: t('locomotive.representation_default') },
              { value: 'Glb', label: t('locomotive.representation_glb') },
            ]}
            value={look.type}
            onChange={(type) => update({ representation: type === 'Glb' ? { type: 'Glb', model: LOCOMOTIVE_MODELS[0].id } : { type: 'Default', color: '#6b7280' } })}
          />
        ) : (
          <ReadOnlyValue>{look.type === 'Glb' ? `${t('locomotive.representation_glb')} · ${look.model}` : t('locomotive.representation_default')}</ReadOnlyValue>
        )}
      </Field>
      {look.type === 'Default' ? (
        <FieldRow>
          <Field label={t('locomotive.primary_color')} htmlFor="loco-colour">
            <div className="fvu-colour-field">
              <input type="color" className="fvu-colour-swatch" value={look.color} disabled={!isEdit} aria-label={t('locomotive.primary_color')} onChange={(event) => update({ representation: { type: 'Default', color: event.target.value } })} />
              <input id="loco-colour" className="fvu-input" value={look.color} disabled={!isEdit} data-testid="loco-colour" onChange={(event) => update({ representation: { type: 'Default', color: event.target.value } })} />
            </div>
          </Field>
          <Field label={t('locomotive.length')} htmlFor="loco-length">
            <WithUnit unit="mm">
              <NumberInput id="loco-length" float min={1} rejectOutOfRange value={form.lengthMm} disabled={!isEdit} testId="loco-length" onValidityChange={report('length')} onChange={(lengthMm) => update({ lengthMm })} />
            </WithUnit>
          </Field>
        </FieldRow>
      ) : (
        <FieldRow>
          <Field label={t('locomotive.glb_file')} htmlFor="loco-model">
            <ChevronSelect id="loco-model" testId="loco-model" disabled={!isEdit} options={LOCOMOTIVE_MODELS.map((model) => ({ value: model.id, label: model.id }))} value={look.model} onChange={(model) => update({ representation: { type: 'Glb', model } })} />
          </Field>
          <Field label={t('locomotive.length')}>
            <ReadOnlyValue testId="loco-model-length">{modelLengthMm(look.model, form.scale)} mm</ReadOnlyValue>
          </Field>
        </FieldRow>
      )}
    </>
  );
}

// ---------------------------------------------------------------- position

// Fewer than four reads a second.
const LIVE_READ_MS = 300;

/** Where a locomotive stands, from the per-frame buffer, read a little over three times a second. */
function useLivePosition(id: number | null, enabled: boolean): { position: NetworkPosition | null; forward: boolean } {
  const read = () => {
    if (id === null) return '';
    const entry = live.locomotives.get(id);
    const position = entry?.position ?? (projectStore.store.getState().locomotives.entities[String(id)] as LocoRecord | undefined)?.position;
    return position ? `${position.track_id}|${position.path_id}|${Math.round(position.abscissa)}|${entry?.forward_direction === false ? 0 : 1}` : '';
  };
  const [text, setText] = useState(read);
  useEffect(() => {
    if (!enabled) return;
    setText(read());
    const timer = setInterval(() => setText(read()), LIVE_READ_MS);
    return () => clearInterval(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id, enabled]);
  if (text === '') return { position: null, forward: true };
  const [track_id, path_id, abscissa, forward] = text.split('|').map(Number);
  return { position: { track_id, path_id, abscissa }, forward: forward === 1 };
}

/**
 * The block that holds a track, asked once per track change, one question at
 * a time: a reply for a track no longer shown is dropped.
 */
function useBlockAt(trackId: number | null): { trackId: number; block: { id?: number; name?: string } | null } | null {
  const [lookup, setLookup] = useState<{ trackId: number; block: { id?: number; name?: string } | null } | null>(null);
  const asking = useRef({ inFlight: false, wanted: null as number | null, answered: null as number | null, alive: true });
  useEffect(() => {
    const state = asking.current;
    state.alive = true;
    return () => {
      state.alive = false;
    };
  }, []);
  useEffect(() => {
    const state = asking.current;
    state.wanted = trackId;
    const ask = () => {
      if (state.inFlight || state.wanted === null || state.wanted === state.answered) return;
      const track = state.wanted;
      state.inFlight = true;
      blockAtTrack(track)
        .catch(() => null)
        .then((block) => {
          state.inFlight = false;
          state.answered = track;
          if (state.alive && state.wanted === track) setLookup({ trackId: track, block });
          if (state.alive) ask();
        });
    };
    ask();
  }, [trackId]);
  return lookup;
}

function PositionFields({ t, form, editingId, record, isEdit, appMode, paths, update, setPositionSet, report }: WithReport) {
  editorRenders.count += 1;
  const placed = isOnNetwork(record);
  const shown = useLivePosition(editingId, !isEdit && placed);
  const position = isEdit ? form.position : placed ? shown.position : null;
  const forward = isEdit ? form.forward : shown.forward;
  const chip = blockChip(position, useBlockAt(position?.track_id ?? null));
  const placing = useEditStore((state) => locoPlacementOf(state.flow) !== null);
  const assigning = useEditStore((state) => editingId !== null && assigningLocoIdOf(state.flow) === editingId);
  const travelling = useProjectStore((state) => editingId !== null && travelOf(state, editingId));
  const overhangs = useProjectStore((state) => editingId !== null && overhangsOf(state, editingId));
  const grade = gradeHint(record?.grade_factor);
  const trackPaths = isEdit ? paths : null;

  const typeTrack = (trackId: number) => {
    setPositionSet(true);
    if (trackId < 0) return update({ position: null });
    const mirror = projectStore.store.getState();
    const track = mirror.infra.tracks.entities[String(trackId)] as TrackInstance | undefined;
    update({ position: withTrack(form.position, trackId, track ? pathChoices(track, catalogueView(mirror)) : null) });
  };
  const typed = (changes: Partial<NetworkPosition>) => {
    if (!form.position) return;
    setPositionSet(true);
    update({ position: { ...form.position, ...changes } });
  };
  const problem = isEdit && form.position ? positionProblem(form.position, paths) : null;

  const chipText =
    chip.kind === 'off' ? t('locomotive.off_network_short') : chip.kind === 'outside' ? t('locomotive.outside_blocks') : chip.kind === 'block' ? chip.name : '…';
  return (
    <>
      <div className="fvu-loco-chips">
        <span data-testid="loco-block-chip" data-kind={chip.kind} title={t('locomotive.block_chip_title', { value: chipText })}>
          <Chip tone={chip.kind === 'block' ? 'success' : 'neutral'}>{chipText}</Chip>
        </span>
        {grade ? <span className="fvu-hint" data-testid="loco-grade-hint">{t(grade.key, { percent: grade.percent })}</span> : null}
      </div>
      {overhangs ? <div className="fvu-warning-line">{t('train.overhangs_block')}</div> : null}
      {isEdit ? (
        <>
          <FieldRow>
            <Field label={t('locomotive.track')} htmlFor="loco-track" error={problem === 'track' || problem === 'path' ? `T:${form.position?.track_id} ✗` : undefined}>
              <NumberInput id="loco-track" min={0} emptyValue={-1} value={form.position?.track_id ?? -1} testId="loco-track" onValidityChange={report('track')} onChange={typeTrack} />
            </Field>
            <Field label={t('locomotive.position')} htmlFor="loco-abscissa" error={problem === 'abscissa' ? `0 – ${usableLength(paths, form.position)} mm` : undefined}>
              <NumberInput id="loco-abscissa" float min={0} value={form.position ? Math.round(form.position.abscissa * 10) / 10 : 0} disabled={!form.position} testId="loco-abscissa" onValidityChange={report('abscissa')} onChange={(abscissa) => typed({ abscissa })} />
            </Field>
          </FieldRow>
          {trackPaths && trackPaths.length > 1 && form.position ? (
            <Field label={t('locomotive.path')} htmlFor="loco-path">
              <ChevronSelect id="loco-path" testId="loco-path" options={trackPaths.map((path) => ({ value: String(path.id), label: path.label }))} value={String(form.position.path_id)} onChange={(path) => typed({ path_id: Number(path) })} />
            </Field>
          ) : null}
          <Field label={t('locomotive.orientation')}>
            <Segmented<'f' | 'b'>
              label={t('locomotive.orientation')}
              options={[
                { value: 'f', label: t('locomotive.forward') },
                { value: 'b', label: t('locomotive.backward') },
              ]}
              value={form.forward ? 'f' : 'b'}
              onChange={(value) => update({ forward: value === 'f' })}
            />
          </Field>
        </>
      ) : (
        <dl className="fvu-loco-facts" data-testid="loco-position">
          <dt>{t('locomotive.status')}</dt>
          <dd data-testid="loco-editor-status">{statusText(record?.status, t)}</dd>
          {position ? (
            <>
              <dt>{t('common.network.track_id')}</dt>
              <dd data-testid="loco-editor-track">{position.track_id}</dd>
              <dt>{t('common.network.pos')}</dt>
              <dd data-testid="loco-editor-abscissa">{position.abscissa} mm</dd>
              <dt>{t('locomotive.orientation')}</dt>
              <dd>{forward ? t('locomotive.forward') : t('locomotive.backward')}</dd>
            </>
          ) : null}
        </dl>
      )}
      <div className="fvu-loco-place">
        {appMode === 'Auto' ? (
          <>
            <button
              type="button"
              className="fvu-button"
              aria-pressed={assigning}
              disabled={editingId === null || travelling}
              data-testid="loco-assign"
              data-assist="loco-place"
              data-assist-loco={editingId ?? undefined}
              onClick={() => setAssigningLocoId(assigning ? null : editingId)}
            >
              <Icon name="target" />
              {assigning ? t('locomotive.cancel_selection') : t('locomotive.assign')}
            </button>
            {travelling ? <div className="fvu-hint">{t('locomotive.cannot_assign_during_travel')}</div> : null}
          </>
        ) : isEdit || editingId !== null ? (
          <button
            type="button"
            className="fvu-button"
            aria-pressed={placing}
            data-testid="loco-select-from-view"
            data-assist="loco-place"
            data-assist-loco={editingId ?? undefined}
            onClick={() => (placing ? stopPlacing() : startPlacing(editingId === null, { forward }))}
          >
            <Icon name="target" />
            {placing ? t('locomotive.cancel_selection') : t('locomotive.select_from_view')}
          </button>
        ) : null}
        {placing ? <div className="fvu-hint">{t('locomotive.place_locomotive_hint')}</div> : null}
      </div>
    </>
  );
}

function usableLength(paths: PathChoice[] | null, position: NetworkPosition | null): string {
  const length = paths?.find((path) => path.id === position?.path_id)?.length;
  return length === undefined ? '?' : String(Math.round(length * 10) / 10);
}

function statusText(status: LocoRecord['status'], t: Translate): string {
  if (status === 'OffNetwork' || status === undefined) return t('locomotive.off_network_short');
  if (status === 'Running') return t('locomotive.moving');
  if (status === 'Stopped') return t('locomotive.stopped');
  return t('locomotive.derailed');
}

function trainOf(state: MirrorState, locoId: number): { id: number; overhangs_block?: boolean; status?: unknown } | undefined {
  for (const value of Object.values(state.trains.entities as Record<string, { id: number; composition?: { type?: string; id?: number }[] }>)) {
    if (value?.composition?.some((vehicle) => vehicle?.type === 'Locomotive' && vehicle.id === locoId)) return value;
  }
  return undefined;
}

function travelOf(state: MirrorState, locoId: number): boolean {
  const active = state.travels.active.entities;
  const train = trainOf(state, locoId);
  return Object.hasOwn(active, String(locoId)) || (train !== undefined && Object.hasOwn(active, String(train.id)));
}

function overhangsOf(state: MirrorState, locoId: number): boolean {
  const train = trainOf(state, locoId);
  return train?.overhangs_block === true && train.status !== 'Running';
}

// ---------------------------------------------------------------- functions

interface FunctionDraft {
  num: number;
  label: string;
  type: 'Toggle' | 'Momentary';
  icon: string;
  showNumber: boolean;
}

function FunctionsFields({ t, form, editingId, record, isEdit, update }: FormViewProps) {
  const [editing, setEditing] = useState<number | null>(null);
  const blank = (): FunctionDraft => ({ num: nextFunctionNumber(form.functions), label: '', type: 'Toggle', icon: 'Lightbulb', showNumber: true });
  const [draft, setDraft] = useState<FunctionDraft>(blank);
  const [numValid, setNumValid] = useState(true);
  // The list as the user left it; a row keeps its key while it moves.
  const ids = form.functions.map((fn) => `f${fn.f_num}`);
  const active = new Set(Array.isArray(record?.active_functions) ? record.active_functions : []);
  const problem = numValid ? functionNumberProblem(draft.num, form.functions, editing) : 'locomotive.func_num_invalid';

  const commit = () => {
    if (problem) return;
    const entry: FunctionEntry = { f_num: draft.num, label: draft.label.trim(), func_type: draft.type, icon: draft.icon, show_number: draft.showNumber };
    const functions = withFunction(form.functions, entry, editing);
    update({ functions });
    setEditing(null);
    setDraft({ ...blank(), num: nextFunctionNumber(functions) });
  };
  const edit = (index: number) => {
    const fn = form.functions[index];
    setEditing(index);
    setNumValid(true);
    setDraft({ num: fn.f_num, label: fn.label, type: fn.func_type, icon: fn.icon, showNumber: fn.show_number });
  };
  const remove = (index: number) => {
    const functions = form.functions.filter((_, i) => i !== index);
    update({ functions });
    if (editing === index) {
      setEditing(null);
      setDraft({ ...blank(), num: nextFunctionNumber(functions) });
    } else if (editing !== null && editing > index) setEditing(editing - 1);
  };
  return (
    <>
      {form.functions.length === 0 ? <div className="fvu-hint">{t('locomotive.no_functions')}</div> : null}
      <div className="fvu-edit-rows" data-testid="loco-functions">
        <SortableRows ids={ids} disabled={!isEdit} onMove={(from, to) => update({ functions: movedFunction(form.functions, from, to) })}>
          {form.functions.map((fn, index) => (
            <SortableRow key={ids[index]} id={ids[index]} sortable={isEdit} testId={`loco-function-row-${fn.f_num}`}>
              <FunctionKey locoId={editingId} fn={fn} active={active.has(fn.f_num)} t={t} />
              <FunctionIcon name={fn.icon} size={16} />
              <span className="fvu-edit-row-text">{fn.label || `F${fn.f_num}`}</span>
              <span className="fvu-hint">{t(fn.func_type === 'Momentary' ? 'locomotive.func_type_momentary' : 'locomotive.func_type_toggle')}</span>
              {isEdit ? (
                <>
                  <button type="button" className="fvu-icon-button" title={t('locomotive.edit_function', { num: fn.f_num })} data-testid={`loco-function-edit-${fn.f_num}`} onClick={() => edit(index)}>
                    <Icon name="edit" />
                  </button>
                  <button type="button" className="fvu-icon-button" title={t('locomotive.delete_function', { num: fn.f_num })} data-testid={`loco-function-delete-${fn.f_num}`} onClick={() => remove(index)}>
                    <Icon name="bin" />
                  </button>
                </>
              ) : null}
            </SortableRow>
          ))}
        </SortableRows>
      </div>
      {isEdit ? (
        <div className="fvu-edit-subform" data-testid="loco-function-form">
          <FieldRow>
            <Field label={t('locomotive.func_number')} error={problem ? t(problem) : undefined}>
              <NumberInput min={0} max={MAX_FUNCTION_NUMBER} rejectOutOfRange value={draft.num} testId="loco-function-number" onValidityChange={setNumValid} onChange={(num) => setDraft({ ...draft, num })} />
            </Field>
            <Field label={t('locomotive.func_type')}>
              <ChevronSelect<'Toggle' | 'Momentary'>
                testId="loco-function-type"
                options={[
                  { value: 'Toggle', label: t('locomotive.func_type_toggle') },
                  { value: 'Momentary', label: t('locomotive.func_type_momentary') },
                ]}
                value={draft.type}
                onChange={(type) => setDraft({ ...draft, type })}
              />
            </Field>
          </FieldRow>
          <FieldRow>
            <Field label={t('locomotive.func_label')}>
              <input className="fvu-input" value={draft.label} placeholder={t('locomotive.func_label_placeholder')} data-testid="loco-function-label" onChange={(event) => setDraft({ ...draft, label: event.target.value })} />
            </Field>
            <Field label={t('locomotive.icon')}>
              <ChevronSelect testId="loco-function-icon" options={FUNCTION_ICON_NAMES.map((name) => ({ value: name, label: t(`locomotive.icon_${name.toLowerCase()}`) }))} value={draft.icon} onChange={(icon) => setDraft({ ...draft, icon })} />
            </Field>
          </FieldRow>
          <Toggle label={t('locomotive.show_number_row')} checked={draft.showNumber} onChange={(showNumber) => setDraft({ ...draft, showNumber })} />
          <div className="fvu-edit-subform-actions">
            {editing !== null ? (
              <button type="button" className="fvu-button" onClick={() => (setEditing(null), setDraft(blank()))}>
                {t('locomotive.cancel_edit')}
              </button>
            ) : null}
            <button type="button" className="fvu-button" disabled={problem !== null} data-testid="loco-function-commit" onClick={commit}>
              <Icon name={editing === null ? 'add' : 'check'} />
              {editing === null ? t('locomotive.add_function') : t('locomotive.update_function')}
            </button>
          </div>
        </div>
      ) : null}
    </>
  );
}

/**
 * A function's test key, lit from the mirrored locomotive as the throttle
 * cards are. A toggle click asks for the other state; a momentary function is
 * on while pressed and goes off on release, on leaving the key, on a cancelled
 * pointer and when the window loses the focus.
 */
function FunctionKey({ locoId, fn, active, t }: { locoId: number | null; fn: FunctionEntry; active: boolean; t: Translate }) {
  const held = useRef(false);
  const on = (event: PadEvent) => {
    if (locoId === null) return;
    const step = functionPress(fn.func_type, event, active, held.current);
    held.current = step.held;
    if (step.send !== null) void setLocomotiveFunction(locoId, fn.f_num, step.send);
  };
  useEffect(() => {
    if (fn.func_type !== 'Momentary') return;
    const blur = () => on('blur');
    window.addEventListener('blur', blur);
    return () => window.removeEventListener('blur', blur);
  });
  return (
    <button
      type="button"
      className="fvu-loco-fkey"
      data-active={active || undefined}
      disabled={locoId === null}
      title={t('locomotive.test_function')}
      data-testid={`loco-editor-fkey-${fn.f_num}`}
      onClick={() => on('click')}
      onPointerDown={() => on('down')}
      onPointerUp={() => on('up')}
      onPointerLeave={() => on('leave')}
      onPointerCancel={() => on('cancel')}
    >
      F{fn.f_num}
    </button>
  );
}

// ---------------------------------------------------------------- driving

function DrivingFields({ t, form, isEdit, metadata, update, report }: WithReport) {
  const drive = realSpeedUnit(metadata);
  const context = { scale: form.scale };
  return (
    <>
      <Field label={t('locomotive.speed_steps')}>
        {isEdit ? (
          <Segmented<number> label={t('locomotive.speed_steps')} options={SPEED_STEP_CHOICES.map((steps) => ({ value: steps, label: String(steps) }))} value={form.speedSteps} onChange={(speedSteps) => update({ speedSteps })} />
        ) : (
          <ReadOnlyValue>{form.speedSteps}</ReadOnlyValue>
        )}
      </Field>
      <Field label={t('locomotive.speed_max')} htmlFor="loco-max-speed">
        <WithUnit unit={realSpeedLabel(drive)}>
          <NumberInput
            id="loco-max-speed"
            float
            min={1}
            rejectOutOfRange
            disabled={!isEdit}
            value={Math.round(toDisplaySpeed(form.maxSpeed, drive, context))}
            testId="loco-max-speed"
            onValidityChange={report('maxSpeed')}
            onChange={(shown) => update({ maxSpeed: fromDisplaySpeed(shown, drive, context) })}
          />
        </WithUnit>
      </Field>
      <Toggle label={t('locomotive.decoder_reversed')} info={t('locomotive.decoder_reversed_help')} checked={form.decoderReversed} disabled={!isEdit} onChange={(decoderReversed) => update({ decoderReversed })} />
      <Field label={t('locomotive.grade_sensitivity')} info={t('locomotive.grade_sensitivity_help')} htmlFor="loco-grade">
        <WithUnit unit="%">
          <NumberInput id="loco-grade" float min={0} max={MAX_GRADE_SENSITIVITY} rejectOutOfRange step={0.5} disabled={!isEdit} value={form.gradeSensitivity} testId="loco-grade" onValidityChange={report('grade')} onChange={(gradeSensitivity) => update({ gradeSensitivity })} />
        </WithUnit>
      </Field>
    </>
  );
}

// ---------------------------------------------------------------- calibration

function CalibrationFields({ t, form, metadata, update }: FormViewProps) {
  const { i18n } = useTranslation();
  const unit = calibrationUnit(metadata);
  const context = speedContext(form);
  const top = topSpeedStep(form.speedSteps);
  const [step, setStep] = useState(1);
  const [speed, setSpeed] = useState(0);
  const [error, setError] = useState<{ key: string; params?: Record<string, unknown> } | null>(null);
  const invalid = new Set(invalidCalibrationSteps(form.calibration, form.speedSteps));
  const add = () => {
    const result = withCalibration(form.calibration, step, speed, unit, context, form.speedSteps);
    if ('error' in result) return setError({ key: result.error, params: result.params });
    setError(null);
    update({ calibration: result.table });
  };
  return (
    <>
      {form.calibration.length === 0 ? <div className="fvu-hint">{t('locomotive.no_calibration_data')}</div> : null}
      <div className="fvu-edit-rows" data-testid="loco-calibration">
        {form.calibration.map((entry) => (
          <div key={entry.dcc_step} className="fvu-edit-row" data-invalid={invalid.has(entry.dcc_step) || undefined} data-testid={`loco-calibration-row-${entry.dcc_step}`}>
            <span className="fvu-edit-row-key">{entry.dcc_step}</span>
            <span className="fvu-edit-row-text">
              {formatNumber(shownCalibrationSpeed(entry.mm_s, unit, context), 1, i18n.language)} {calibrationUnitLabel(unit)}
            </span>
            {invalid.has(entry.dcc_step) ? <Icon name="warning" /> : null}
            <button type="button" className="fvu-icon-button" title={t('locomotive.delete_calibration', { step: entry.dcc_step })} onClick={() => update({ calibration: form.calibration.filter((e) => e.dcc_step !== entry.dcc_step) })}>
              <Icon name="bin" />
            </button>
          </div>
        ))}
      </div>
      {invalid.size > 0 ? <div className="fvu-field-error" data-testid="loco-calibration-invalid">{t('locomotive.dcc_step_exceeds_max', { max: top })}</div> : null}
      <FieldRow>
        <Field label={t('locomotive.dcc_step')}>
          <NumberInput min={0} value={step} testId="loco-calibration-step" onChange={setStep} />
        </Field>
        <Field label={t('locomotive.speed')}>
          <WithUnit unit={calibrationUnitLabel(unit)}>
            <NumberInput float min={0} step={0.1} value={speed} testId="loco-calibration-speed" onChange={setSpeed} />
          </WithUnit>
        </Field>
      </FieldRow>
      {error ? <div className="fvu-field-error" data-testid="loco-calibration-error">{t(error.key, error.params)}</div> : null}
      <button type="button" className="fvu-button" data-testid="loco-calibration-add" onClick={add}>
        <Icon name="add" />
        {t('locomotive.add_calibration')}
      </button>
    </>
  );
}
