// The block panel: the two-step guide while its ends are picked in the view,
// then its state, name, speed limit, limits and, for a new block, the sensors
// it is created with.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { cancelPick, createBlock, deleteBlock, forceClearBlock, redefineBlock, saveBlock } from '../../actions/blocks';
import { clearSelection, setSelectionDirty } from '../../actions/edit';
import type { Block, PortReference, SensorAddress, TrackInstance } from '../../bridge/types';
import { blockDirty, defaultBlockName, generatedSensors, type LimitPath, type SensorGeneration } from '../../lib/blocks';
import { realSpeedLabel, realSpeedUnit } from '../../lib/format';
import { parseSpeedText, speedText } from '../../lib/trackProperties';
import { drawnTrack } from '../../scene/drawnTracks';
import { catalogueView } from '../../stores/catalogue';
import { useEditStore } from '../../stores/editStore';
import { projectStore, useProjectStore } from '../../stores/projectStore';
import { defaultSensorAddress } from '../../stores/sensorAddress';
import { readStorage, writeStorage } from '../../stores/storage';
import { STORAGE_KEYS } from '../../stores/storageKeys';
import { ActionsFooter, Chip, CollapsibleSection, Field, PickGuide, ReadOnlyValue, Segmented, WithUnit } from '../kit/controls';
import { SensorAddressEditor } from './SensorAddressEditor';
import './properties.css';

type Records = Record<string, Record<string, unknown>>;

/** The active path of a track, as a block limit is placed on it. */
export function limitPathOf(trackId: number): LimitPath | null {
  const state = projectStore.store.getState();
  const track = state.infra.tracks.entities[String(trackId)] as TrackInstance | undefined;
  const drawn = track ? drawnTrack(track, catalogueView(state)) : null;
  const path = drawn?.paths.find((p) => p.id === track!.active_path_id);
  if (!drawn || !path) return null;
  const length = drawn.shape.flexLength !== null && drawn.shape.flexNodes ? drawn.shape.flexLength : path.length;
  return { track: trackId, pathId: path.id, fromPort: path.from_port, toPort: path.to_port, length, offsets: drawn.shape.portOffsets };
}

function readGeneration(): SensorGeneration {
  const stored = readStorage(STORAGE_KEYS.sensorGenType, { older: true });
  return stored === 'continuous' || stored === 'points' ? stored : 'none';
}

export function BlockEditor({ blockId }: { blockId: number | null }) {
  const { t } = useTranslation();
  const flow = useEditStore((state) => state.flow);
  const picking = flow?.kind === 'blockCreation' && flow.boundaries === null;
  const block = useProjectStore((state) => (blockId === null ? undefined : state.infra.blocks.entities[String(blockId)])) as Block | undefined;
  if (picking) {
    const redefining = flow.redefining !== null;
    return (
      <div data-testid="pick-guide">
        <PickGuide
          title={redefining ? t('block.redefining') : t('block.creation_title')}
          text={flow.start === null ? t('block.click_start') : t('block.click_end')}
          steps={2}
          done={flow.start === null ? 0 : 1}
          stepLabel={t('common.step_of', { step: flow.start === null ? 1 : 2, count: 2 })}
          onCancel={() => void cancelPick()}
          cancelLabel={redefining ? t('block.cancel_redefinition') : t('block.cancel_creation')}
        />
      </div>
    );
  }
  if (blockId !== null && !block) return <div className="fvu-empty">{t('block.not_found')}</div>;
  const pending = flow?.kind === 'blockCreation' || flow?.kind === 'blockEdit' ? flow.boundaries : null;
  return <BlockForm key={blockId ?? 'new'} block={block ?? null} pending={pending} />;
}

function BlockForm({ block, pending }: { block: Block | null; pending: { from: PortReference; to: PortReference } | null }) {
  const { t } = useTranslation();
  const appMode = useEditStore((state) => state.appMode);
  const metadata = useEditStore((state) => state.projectMetadata);
  const limits = useProjectStore((state) => state.infra.speedLimits) as { blocks?: Record<string, number> } | undefined;
  const trains = useProjectStore((state) => state.trains.entities) as Records;
  const locomotives = useProjectStore((state) => state.locomotives.entities) as Records;
  const ports = useProjectStore((state) => state.infra.ports);
  const edit = appMode === 'Edit';
  const speedContext = useMemo(() => ({ unit: realSpeedUnit(metadata), scale: metadata?.scale }), [metadata]);
  const storedSpeed = block ? speedText(limits?.blocks?.[String(block.id)], speedContext) : '';

  const [name, setName] = useState(() => (block ? block.name : defaultBlockName(t, Date.now())));
  const [speed, setSpeed] = useState(storedSpeed);
  const [generation, setGeneration] = useState<SensorGeneration>(readGeneration);
  const initialAddress = useMemo(() => defaultSensorAddress(projectStore.store.getState().infra.sensors.entities), []);
  const [startAddress, setStartAddress] = useState<SensorAddress | null>(initialAddress);
  const [endAddress, setEndAddress] = useState<SensorAddress | null>(null);
  const [startInverted, setStartInverted] = useState(false);
  const [endInverted, setEndInverted] = useState(false);
  const [validity, setValidity] = useState({ start: initialAddress !== null, end: true });
  const onStartValidity = useCallback((start: boolean) => setValidity((was) => ({ ...was, start })), []);
  const onEndValidity = useCallback((end: boolean) => setValidity((was) => ({ ...was, end })), []);
  const nameInput = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (!block) nameInput.current?.focus();
  }, [block]);

  const limitsShown = pending ?? (block ? { from: block.from, to: block.to } : null);
  const stored = { name: block?.name ?? '', speedText: storedSpeed, from: block?.from, to: block?.to };
  const dirty = block ? blockDirty({ name, speedText: speed, pending }, stored) : true;
  useEffect(() => setSelectionDirty(dirty), [dirty]);
  const speedValue = parseSpeedText(speed, speedContext);
  const addressesValid = generation === 'none' || (validity.start && (generation === 'continuous' || validity.end));
  const canSave = edit && dirty && name.trim() !== '' && speedValue !== undefined && (block !== null || (addressesValid && limitsShown !== null));

  const save = async () => {
    if (!canSave) return;
    if (!block) {
      const limits = limitsShown!;
      const sensors = generatedSensors(generation, limits.from, limits.to, limitPathOf).map((sensor) => ({
        sensor,
        address: (sensor.end === 'end' ? (endAddress ?? startAddress) : startAddress)!,
        isInverted: sensor.end === 'end' ? endInverted : startInverted,
      }));
      await createBlock({ name: name.trim(), from: limits.from, to: limits.to, sensors });
      return;
    }
    await saveBlock({
      id: block.id,
      boundaries: pending,
      name: name !== block.name ? name.trim() : null,
      ...(speed.trim() !== storedSpeed ? { speed: speedValue ?? null } : {}),
    });
  };

  const portLabel = (port: PortReference) => t('common.network.track_port', { track: port.track, port: ports?.[String(port.port)]?.label ?? port.port });
  const reservedBy = block?.reserved_by;
  const reservedName =
    reservedBy === null || reservedBy === undefined
      ? ''
      : String(trains[String(reservedBy)]?.name || locomotives[String(reservedBy)]?.name || `#${reservedBy}`);

  return (
    <div className="fvu-settings" data-testid="block-panel">
      {block ? (
        <CollapsibleSection title={t('block.section_state')} storageKey={STORAGE_KEYS.blockSectionState}>
          <div className="fvu-settings-row">
            {block.occupied ? <Chip tone="danger">{t('block.state_occupied')}</Chip> : null}
            {reservedName ? <Chip tone="warning">{t('block.reserved_for', { name: reservedName })}</Chip> : null}
            {!block.occupied && !reservedName ? <Chip tone="success">{t('block.state_free')}</Chip> : null}
            {!edit && block.occupied ? (
              <button type="button" className="fvu-button fvu-button--small" data-testid="block-force-clear" onClick={() => void forceClearBlock(block.id)}>
                {t('block.force_clear')}
              </button>
            ) : null}
          </div>
        </CollapsibleSection>
      ) : null}
      <CollapsibleSection title={t('block.section_identity')} storageKey={STORAGE_KEYS.blockSectionIdentity}>
        <Field label={t('block.name')} htmlFor="block-name">
          <input
            ref={nameInput}
            id="block-name"
            className="fvu-input"
            value={name}
            placeholder={t('block.name_placeholder')}
            disabled={!edit}
            data-testid="block-name"
            onChange={(event) => setName(event.target.value)}
          />
        </Field>
        {block ? (
          <Field label={t('speed_limit.label')} info={t('speed_limit.explain_block')} htmlFor="block-speed" error={speedValue === undefined ? t('common.positive_speed') : undefined}>
            <WithUnit unit={realSpeedLabel(speedContext.unit)}>
              <input id="block-speed" className="fvu-input" inputMode="decimal" value={speed} placeholder={t('speed_limit.none')} disabled={!edit} data-testid="block-speed" onChange={(event) => setSpeed(event.target.value)} />
            </WithUnit>
          </Field>
        ) : null}
      </CollapsibleSection>
      <CollapsibleSection title={t('block.limits')} meta={pending && block ? t('block.new_limits') : undefined} storageKey={STORAGE_KEYS.blockSectionLimits}>
        {limitsShown ? (
          <>
            <Field label={t('block.start_label')}>
              <ReadOnlyValue testId="block-start">{portLabel(limitsShown.from)}</ReadOnlyValue>
            </Field>
            <Field label={t('block.end_label')}>
              <ReadOnlyValue testId="block-end">{portLabel(limitsShown.to)}</ReadOnlyValue>
            </Field>
          </>
        ) : null}
        {edit && block ? (
          <button type="button" className="fvu-button" data-testid="block-redefine" onClick={() => void redefineBlock(block.id)}>
            {t('block.redefine_limits')}
          </button>
        ) : null}
      </CollapsibleSection>
      {!block ? (
        <CollapsibleSection title={t('sensor.associated_sensors')} storageKey={STORAGE_KEYS.blockSectionSensors}>
          <div className="fvu-sensor-gen" data-testid="block-sensor-generation">
            <Field label={t('sensor.generate')}>
              <Segmented<SensorGeneration>
                label={t('sensor.generate')}
                options={[
                  { value: 'none', label: t('common.none') },
                  { value: 'continuous', label: t('sensor.continuous') },
                  { value: 'points', label: t('sensor.points') },
                ]}
                value={generation}
                onChange={(next) => {
                  setGeneration(next);
                  writeStorage(STORAGE_KEYS.sensorGenType, next);
                }}
              />
            </Field>
            <div className="fvu-hint">{t(generation === 'none' ? 'sensor.info_none' : generation === 'continuous' ? 'sensor.info_continuous' : 'sensor.info_points')}</div>
            {generation !== 'none' ? (
              <>
                {generation === 'points' ? <div className="fvu-subheading">{t('sensor.start_sensor')}</div> : null}
                <SensorAddressEditor
                  testId="block-sensor-start"
                  address={startAddress}
                  inverted={startInverted}
                  onChange={setStartAddress}
                  onInverted={setStartInverted}
                  onValidity={onStartValidity}
                />
              </>
            ) : null}
            {generation === 'points' ? (
              <>
                <div className="fvu-subheading">{t('sensor.end_sensor')}</div>
                <SensorAddressEditor
                  testId="block-sensor-end"
                  address={endAddress ?? startAddress}
                  inverted={endInverted}
                  onChange={setEndAddress}
                  onInverted={setEndInverted}
                  onValidity={onEndValidity}
                />
              </>
            ) : null}
          </div>
        </CollapsibleSection>
      ) : null}
      <ActionsFooter dirty={dirty} onDelete={edit && block ? () => void deleteBlock(block.id, block.name) : undefined}>
        <button type="button" className="fvu-button" data-testid="block-cancel" onClick={() => void cancelBlock()}>
          {t('common.cancel')}
        </button>
        <button type="button" className="fvu-button fvu-button--primary" data-testid="block-save" disabled={!canSave} onClick={() => void save()}>
          {block ? t('common.validate') : t('block.create_block')}
        </button>
      </ActionsFooter>
    </div>
  );
}

async function cancelBlock(): Promise<void> {
  setSelectionDirty(false);
  await clearSelection();
}
