// The train panel: its name, its composition (front first; reordered by
// dragging, wagons duplicated, vehicles added and removed), its cruise speed
// for automatic travels with the reason the back end drives it slower, and the
// way to its lead locomotive. Name and composition change in Edit mode only;
// while the composition differs from the stored one the view shows where the
// new train would stand.

import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { setSelection, setSelectionDirty, updateDraft } from '../../actions/edit';
import { previewComposition, saveTrain } from '../../actions/trainEditor';
import type { AutoSpeed, Block, TrainView, Vehicle } from '../../bridge/types';
import { RichText } from '../../i18n/RichText';
import { MM_PER_INCH, fromDisplayLength, lengthUnit, realSpeedLabel, realSpeedUnit, toDisplayLength } from '../../lib/format';
import { messageText } from '../../lib/messages';
import { autoSpeedNote } from '../../lib/sidebarText';
import {
  CompositionPreview,
  canRemove,
  canSaveTrain,
  compositionSummary,
  cruisePlaceholder,
  keyed,
  locoName,
  locoSpeedNote,
  newWagon,
  offeredLocomotives,
  parseCruise,
  sharedAddresses,
  trainDirty,
  trainSaveCommands,
  trainScale,
  trainValues,
  withDuplicate,
  type Entry,
  type Locos,
  type TrainCommand,
  type TrainValues,
} from '../../lib/trainEditor';
import { movedFunction } from '../../lib/locoEditor';
import { useEditStore } from '../../stores/editStore';
import { useProjectStore, useRecord, type MirrorState } from '../../stores/projectStore';
import { STORAGE_KEYS } from '../../stores/storageKeys';
import { ActionsFooter, Chip, CollapsibleSection, Field, NumberInput, Select, Toggle, WithUnit } from '../kit/controls';
import { Icon } from '../kit/Icon';
import { editorRenders } from './LocomotiveEditor';
import { SortableRow, SortableRows } from './SortableRows';
import './editors.css';

const TRAINS = (state: MirrorState) => state.trains.entities;
const LOCOS = (state: MirrorState) => state.locomotives.entities as Locos;

interface Form {
  name: string;
  entries: Entry[];
  cruiseText: string;
}

const valuesOf = (form: Form): TrainValues => ({ name: form.name, composition: form.entries.map((entry) => entry.vehicle), cruiseText: form.cruiseText });

export function TrainEditor({ id }: { id: number }) {
  editorRenders.count += 1;
  const { t, i18n } = useTranslation();
  const train = useRecord<TrainView>(TRAINS, id);
  const locos = useProjectStore(LOCOS);
  const metadata = useEditStore((state) => state.projectMetadata);
  const isEdit = useEditStore((state) => state.appMode === 'Edit');
  const autoSpeed = useProjectStore((state) => (state.autoSpeeds as Record<string, AutoSpeed> | undefined)?.[String(id)]);
  const unit = lengthUnit(metadata);

  const mirrored = useMemo(() => (train ? trainValues(train, metadata) : null), [train, metadata]);
  const [stored, setStored] = useState<TrainValues | null>(mirrored);
  const [form, setForm] = useState<Form | null>(() => (mirrored ? { name: mirrored.name, entries: mirrored.composition.map(keyed), cruiseText: mirrored.cruiseText } : null));
  const [busy, setBusy] = useState(false);
  const [saveError, setSaveError] = useState<unknown>(null);
  const [previewError, setPreviewError] = useState<unknown>(null);
  const saving = useRef(false);

  // The form follows the mirror, except while a save runs; a field the user
  // changed keeps their value.
  const storedRef = useRef(stored);
  const keepStored = (next: TrainValues) => {
    storedRef.current = next;
    setStored(next);
  };
  useEffect(() => {
    if (!mirrored || saving.current) return;
    const was = storedRef.current;
    setForm((current) => {
      if (!current || !was) return { name: mirrored.name, entries: mirrored.composition.map(keyed), cruiseText: mirrored.cruiseText };
      const values = valuesOf(current);
      return {
        name: values.name === was.name ? mirrored.name : current.name,
        entries: JSON.stringify(values.composition) === JSON.stringify(was.composition) ? mirrored.composition.map(keyed) : current.entries,
        cruiseText: values.cruiseText === was.cruiseText ? mirrored.cruiseText : current.cruiseText,
      };
    });
    keepStored(mirrored);
  }, [mirrored]);

  const values = form ? valuesOf(form) : null;
  const dirty = values !== null && stored !== null && trainDirty(values, stored, isEdit);
  useEffect(() => setSelectionDirty(dirty), [dirty]);

  // The preview follows the composition while it differs from the stored one in Edit mode.
  const preview = useMemo(
    () =>
      new CompositionPreview(
        (composition) => previewComposition(id, composition),
        (view, error) => {
          updateDraft({ trainPreview: view });
          setPreviewError(error);
        },
      ),
    [id],
  );
  const compositionText = values ? JSON.stringify(values.composition) : '';
  const storedText = stored ? JSON.stringify(stored.composition) : '';
  useEffect(() => {
    preview.change(isEdit && compositionText !== storedText && compositionText !== '' ? (JSON.parse(compositionText) as Vehicle[]) : null);
  }, [preview, isEdit, compositionText, storedText]);
  useEffect(() => () => preview.change(null), [preview]);

  // The same functions at every draw, so that a row whose vehicle did not change is not drawn again.
  const rowActions = useMemo(() => {
    const entries = (change: (entries: Entry[]) => Entry[]) => setForm((was) => (was ? { ...was, entries: change(was.entries) } : was));
    return {
      change: (index: number, vehicle: Vehicle) => entries((list) => list.map((entry, i) => (i === index ? { ...entry, vehicle } : entry))),
      duplicate: (index: number) => entries((list) => withDuplicate(list, index)),
      remove: (index: number) => entries((list) => list.filter((_, i) => i !== index)),
    };
  }, []);

  if (!train || !form || !stored || !values) return <div className="fvu-field-error">{t('train.error.train_not_found')}</div>;

  const composition = values.composition;
  const scale = trainScale(composition, locos, metadata);
  const summary = compositionSummary(composition, locos, unit, i18n.language);
  const cruise = parseCruise(form.cruiseText, metadata);
  const drive = realSpeedLabel(realSpeedUnit(metadata));
  const setEntries = (entries: Entry[]) => setForm({ ...form, entries });
  const offered = offeredLocomotives(composition, locos);
  const firstLoco = composition.find((vehicle) => vehicle.type === 'Locomotive');

  const save = async () => {
    if (!canSaveTrain(values, stored, isEdit, busy, metadata)) return;
    const commands = trainSaveCommands(id, values, stored, isEdit, metadata);
    saving.current = true;
    setBusy(true);
    setSaveError(null);
    const sent = (step: TrainCommand) => {
      const was = storedRef.current;
      if (!was) return;
      if (step.command === 'set_train_name') keepStored({ ...was, name: step.args.name });
      else if (step.command === 'set_train_composition') keepStored({ ...was, composition: step.args.composition });
      else keepStored({ ...was, cruiseText: form.cruiseText.trim() });
    };
    const outcome = await saveTrain(commands, sent);
    saving.current = false;
    setBusy(false);
    if (!outcome.ok) setSaveError(outcome.error);
  };

  return (
    <div className="fvu-settings fvu-train-editor" data-testid="train-editor">
      <CollapsibleSection title={t('train.section_identity')} storageKey={STORAGE_KEYS.trainSectionIdentity}>
        <Field label={t('train.name')} htmlFor="train-name">
          <input id="train-name" className="fvu-input" value={form.name} disabled={!isEdit} placeholder={t('train.title_default', { id })} data-testid="train-name" onChange={(event) => setForm({ ...form, name: event.target.value })} />
        </Field>
      </CollapsibleSection>

      <CollapsibleSection title={t('train.composition.title')} meta={t('train.composition.summary', summary)} storageKey={STORAGE_KEYS.trainSectionComposition}>
        <div className="fvu-hint">{t(isEdit ? 'train.composition.locomotive_leaves_its_train' : 'train.composition.edit_mode_only')}</div>
        <div className="fvu-edit-rows" data-testid="train-composition">
          <SortableRows ids={form.entries.map((entry) => entry.key)} disabled={!isEdit} onMove={(from, to) => setEntries(movedFunction(form.entries, from, to))}>
            {form.entries.map((entry, index) => (
              <SortableRow key={entry.key} id={entry.key} sortable={isEdit} testId={`train-vehicle-${index}`}>
                <span className="fvu-edit-row-key">{index + 1}</span>
                <VehicleRow
                  vehicle={entry.vehicle}
                  locos={locos}
                  isEdit={isEdit}
                  unit={unit}
                  index={index}
                  removable={canRemove(composition, index)}
                  onChange={rowActions.change}
                  onDuplicate={rowActions.duplicate}
                  onRemove={rowActions.remove}
                />
              </SortableRow>
            ))}
          </SortableRows>
        </div>
        {sharedAddresses(composition, locos).map((group) => (
          <div key={group.address} className="fvu-warning-line" data-testid="train-shared-address">
            {t('train.composition.shared_address', { names: group.names.join(', '), address: group.address, lead: group.lead })}
            {group.direction ? <div data-testid="train-shared-direction">{t('train.composition.shared_address_direction')}</div> : null}
            {group.speed ? <div data-testid="train-shared-speed">{t('train.composition.shared_address_speed', { lead: group.lead })}</div> : null}
          </div>
        ))}
        {previewError ? (
          <div className="fvu-field-error" data-testid="train-preview-error">
            {messageText(previewError, t)}
          </div>
        ) : null}
        {isEdit ? (
          <div className="fvu-train-add">
            <button type="button" className="fvu-button fvu-button--small" data-testid="train-add-wagon" title={t('train.composition.add_wagon')} onClick={() => setEntries([...form.entries, keyed(newWagon(scale))])}>
              <Icon name="add" />
              {t('train.composition.add_wagon_short')}
            </button>
            <Select<number>
              testId="train-add-locomotive"
              placeholder={t('train.composition.add_locomotive')}
              options={offered.map((loco) => ({ value: loco.id, label: locoName(loco.id, locos) }))}
              value={null}
              onChange={(locoId) => setEntries([...form.entries, keyed({ type: 'Locomotive', id: locoId, reversed: false })])}
            />
          </div>
        ) : null}
      </CollapsibleSection>

      <CollapsibleSection title={t('train.section_driving')} storageKey={STORAGE_KEYS.trainSectionDriving}>
        <Field
          label={t('train.auto_speed.title')}
          info={t('train.auto_speed.help', { project: cruisePlaceholder(metadata), unit: drive })}
          htmlFor="train-cruise"
          error={cruise.valid ? undefined : t('common.positive_speed')}
        >
          <WithUnit unit={drive}>
            <input id="train-cruise" className="fvu-input" inputMode="decimal" value={form.cruiseText} placeholder={cruisePlaceholder(metadata)} data-testid="train-cruise" onChange={(event) => setForm({ ...form, cruiseText: event.target.value })} />
          </WithUnit>
        </Field>
        <SpeedExplanation autoSpeed={autoSpeed} locos={locos} />
      </CollapsibleSection>

      <CollapsibleSection title={t('train.section_position')} storageKey={STORAGE_KEYS.trainSectionPosition}>
        <div className="fvu-hint">{t('train.place_hint')}</div>
        {train.status === 'OffNetwork' ? (
          <div className="fvu-loco-chips">
            <Chip tone="warning">{t('train.off_network')}</Chip>
          </div>
        ) : null}
        {firstLoco?.type === 'Locomotive' ? (
          <button type="button" className="fvu-button" data-testid="train-open-lead" onClick={() => void setSelection({ type: 'locomotive', id: firstLoco.id })}>
            {t('train.open_lead')}
          </button>
        ) : null}
      </CollapsibleSection>

      {saveError !== null ? (
        <div className="fvu-field-error" role="alert" data-testid="train-save-error">
          {messageText(saveError, t)}
        </div>
      ) : null}
      <ActionsFooter dirty={dirty}>
        <button type="button" className="fvu-button fvu-button--primary" disabled={!canSaveTrain(values, stored, isEdit, busy, metadata)} data-testid="train-save" onClick={() => void save()}>
          {t('common.validate')}
        </button>
      </ActionsFooter>
    </div>
  );
}

const VehicleRow = memo(function VehicleRow({
  vehicle,
  locos,
  isEdit,
  unit,
  index,
  removable,
  onChange,
  onDuplicate,
  onRemove,
}: {
  vehicle: Vehicle;
  locos: Locos;
  isEdit: boolean;
  unit: 'mm' | 'in';
  index: number;
  removable: boolean;
  onChange: (index: number, vehicle: Vehicle) => void;
  onDuplicate: (index: number) => void;
  onRemove: (index: number) => void;
}) {
  const { t } = useTranslation();
  const wagon = vehicle.type === 'Wagon' ? vehicle : null;
  const colour = wagon?.representation.type === 'Default' ? wagon.representation.color : '#8b5e3c';
  return (
    <div className="fvu-train-vehicle">
      <div className="fvu-train-vehicle-head">
        <Icon name={wagon ? 'train' : 'locomotive'} />
        <span className="fvu-edit-row-text">{vehicle.type === 'Locomotive' ? locoName(vehicle.id, locos) : t('train.composition.generic_wagon')}</span>
        {isEdit && wagon ? (
          <button type="button" className="fvu-icon-button" title={t('train.composition.duplicate')} data-testid={`train-duplicate-${index}`} onClick={() => onDuplicate(index)}>
            <Icon name="duplicate" />
          </button>
        ) : null}
        {isEdit && removable ? (
          <button type="button" className="fvu-icon-button" title={t('train.composition.remove')} data-testid={`train-remove-${index}`} onClick={() => onRemove(index)}>
            <Icon name="bin" />
          </button>
        ) : null}
      </div>
      {wagon ? (
        <div className="fvu-train-vehicle-settings">
          <input type="color" className="fvu-colour-swatch" value={colour} disabled={!isEdit} aria-label={t('train.composition.color')} onChange={(event) => onChange(index, { ...wagon, representation: { type: 'Default', color: event.target.value } })} />
          <input className="fvu-input" value={colour} disabled={!isEdit} aria-label={t('train.composition.color')} data-testid={`train-wagon-colour-${index}`} onChange={(event) => onChange(index, { ...wagon, representation: { type: 'Default', color: event.target.value } })} />
          <WithUnit unit={unit}>
            <NumberInput
              float
              min={unit === 'in' ? 1 / MM_PER_INCH : 1}
              disabled={!isEdit}
              value={toDisplayLength(wagon.length_mm, unit, unit === 'in' ? 2 : 0)}
              testId={`train-wagon-length-${index}`}
              onChange={(shown) => onChange(index, { ...wagon, length_mm: fromDisplayLength(shown, unit) })}
            />
          </WithUnit>
          <Toggle label={t('train.composition.detected')} info={t('train.composition.detected_help')} checked={wagon.triggers_sensors} disabled={!isEdit} onChange={(triggers_sensors) => onChange(index, { ...wagon, triggers_sensors })} />
        </div>
      ) : vehicle.type === 'Locomotive' ? (
        <div className="fvu-train-vehicle-settings" data-testid={`train-reversed-${index}`}>
          <Toggle label={t('train.composition.reversed')} info={t('train.composition.reversed_help')} checked={vehicle.reversed} disabled={!isEdit} onChange={(reversed) => onChange(index, { ...vehicle, reversed })} />
        </div>
      ) : null}
    </div>
  );
});

/** Why the train runs below its cruise speed: a limit of the network (with a link to it) or a locomotive. */
function SpeedExplanation({ autoSpeed, locos }: { autoSpeed: AutoSpeed | undefined; locos: Locos }) {
  const metadata = useEditStore((state) => state.projectMetadata);
  const source = autoSpeed?.cause?.type === 'Limit' ? autoSpeed.cause.source : null;
  const block = useRecord<Block>((state) => state.infra.blocks.entities, source?.type === 'Block' ? source.id : null);
  const limit = autoSpeedNote(autoSpeed, metadata, block ? { [String(block.id)]: block } : {});
  const loco = locoSpeedNote(autoSpeed, metadata, locos);
  if (limit) {
    return (
      <div className="fvu-note" data-testid="train-speed-note">
        <RichText i18nKey={limit.key} values={limit.values} components={{ place: <button type="button" className="fvu-link" onClick={() => void setSelection({ type: limit.place.type, id: limit.place.id })} /> }} />
      </div>
    );
  }
  if (loco) {
    return (
      <div className="fvu-note" data-testid="train-speed-note">
        <RichText i18nKey={loco.key} values={loco.values} components={{ loco: <button type="button" className="fvu-link" onClick={() => void setSelection({ type: 'locomotive', id: loco.locoId })} /> }} />
      </div>
    );
  }
  return null;
}
