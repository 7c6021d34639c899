// The sensor panel: the two-step guide while its ends are picked in the view,
// then its address, its block and the stretch it covers.

import { useCallback, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { cancelPick, deleteSensor, redefineSensor, saveSensor } from '../../actions/blocks';
import { clearSelection, setSelectionDirty } from '../../actions/edit';
import type { Block, NetworkPosition, SensorAddress } from '../../bridge/types';
import { sensorDirty } from '../../lib/blocks';
import { useEditStore } from '../../stores/editStore';
import { projectStore, useProjectStore } from '../../stores/projectStore';
import { defaultSensorAddress } from '../../stores/sensorAddress';
import { STORAGE_KEYS } from '../../stores/storageKeys';
import { ActionsFooter, CollapsibleSection, Field, PickGuide, ReadOnlyValue } from '../kit/controls';
import { SensorAddressEditor } from './SensorAddressEditor';
import './properties.css';

interface StoredSensor {
  id: number;
  address: SensorAddress;
  is_inverted?: boolean;
  from: NetworkPosition;
  to: NetworkPosition;
  block_id?: number | null;
}

export function SensorEditor({ sensorId }: { sensorId: number | null }) {
  const { t } = useTranslation();
  const flow = useEditStore((state) => state.flow);
  const sensor = useProjectStore((state) => (sensorId === null ? undefined : state.infra.sensors.entities[String(sensorId)])) as StoredSensor | undefined;
  if (flow?.kind === 'sensorCreation' && flow.boundaries === null) {
    const redefining = flow.redefining !== null;
    return (
      <div data-testid="pick-guide">
        <PickGuide
          title={redefining ? t('sensor.redefining') : t('sensor.create_sensor_title')}
          text={flow.start === null ? t('sensor.click_start') : t('sensor.click_end')}
          steps={2}
          done={flow.start === null ? 0 : 1}
          stepLabel={t('common.step_of', { step: flow.start === null ? 1 : 2, count: 2 })}
          onCancel={() => void cancelPick()}
          cancelLabel={redefining ? t('sensor.cancel_redefinition') : t('sensor.cancel_creation')}
        />
      </div>
    );
  }
  if (sensorId !== null && !sensor) return <div className="fvu-empty">{t('sensor.not_found')}</div>;
  const pending = flow?.kind === 'sensorCreation' || flow?.kind === 'sensorEdit' ? flow.boundaries : null;
  return <SensorForm key={sensorId ?? 'new'} sensor={sensor ?? null} pending={pending} />;
}

function SensorForm({ sensor, pending }: { sensor: StoredSensor | null; pending: { from: NetworkPosition; to: NetworkPosition } | null }) {
  const { t } = useTranslation();
  const edit = useEditStore((state) => state.appMode === 'Edit');
  const blocks = useProjectStore((state) => state.infra.blocks.entities) as Record<string, Block>;
  const initialAddress = useMemo(() => sensor?.address ?? defaultSensorAddress(projectStore.store.getState().infra.sensors.entities), [sensor]);
  const [address, setAddress] = useState<SensorAddress | null>(initialAddress);
  const [inverted, setInverted] = useState(sensor?.is_inverted === true);
  const [blockId, setBlockId] = useState<number | null>(sensor?.block_id ?? null);
  const [valid, setValid] = useState(initialAddress !== null);
  const onValidity = useCallback((v: boolean) => setValid(v), []);

  const stored = sensor ? { address: sensor.address, inverted: sensor.is_inverted === true, blockId: sensor.block_id ?? null } : null;
  const dirty = sensorDirty({ address, inverted, blockId, pending }, stored);
  useEffect(() => setSelectionDirty(dirty), [dirty]);
  const limits = pending ?? (sensor ? { from: sensor.from, to: sensor.to } : null);
  const canSave = edit && dirty && valid && address !== null && limits !== null;

  const sorted = Object.values(blocks)
    .filter((b) => typeof b?.id === 'number')
    .map((b) => ({ id: b.id, label: b.name || t('block.default_name', { id: b.id }) }))
    .sort((a, b) => a.label.localeCompare(b.label));
  // A block deleted under the sensor stays named by its id until changed.
  if (blockId !== null && !blocks[String(blockId)]) sorted.push({ id: blockId, label: `#${blockId}` });
  const at = (position: NetworkPosition) => t('common.network.track_at', { track: position.track_id, pos: Math.round(position.abscissa) });
  const covered = limits && limits.from.track_id === limits.to.track_id ? `${Math.round(Math.abs(limits.to.abscissa - limits.from.abscissa))} mm` : undefined;

  const save = () => {
    if (!canSave) return;
    void saveSensor(sensor?.id ?? null, { address: address!, isInverted: inverted, from: limits!.from, to: limits!.to, blockId });
  };

  return (
    <div className="fvu-settings" data-testid="sensor-panel">
      <CollapsibleSection title={t('sensor.section_address')} storageKey={STORAGE_KEYS.sensorSectionAddress} holds={['sensor-bus']}>
        <SensorAddressEditor testId="sensor-address" address={address} inverted={inverted} disabled={!edit} onChange={setAddress} onInverted={setInverted} onValidity={onValidity} />
      </CollapsibleSection>
      <CollapsibleSection title={t('sensor.section_block')} storageKey={STORAGE_KEYS.sensorSectionBlock} holds={['sensor-block']}>
        <Field label={t('sensor.associated_block')} htmlFor="sensor-block">
          <select
            id="sensor-block"
            className="fvu-input"
            value={blockId === null ? '' : String(blockId)}
            disabled={!edit}
            data-testid="sensor-block"
            data-assist="sensor-block"
            onChange={(event) => setBlockId(event.target.value === '' ? null : Number(event.target.value))}
          >
            <option value="">{t('common.none')}</option>
            {sorted.map((b) => (
              <option key={b.id} value={String(b.id)}>
                {b.label}
              </option>
            ))}
          </select>
        </Field>
      </CollapsibleSection>
      <CollapsibleSection title={t('sensor.coverage')} meta={covered} storageKey={STORAGE_KEYS.sensorSectionCoverage}>
        {limits ? (
          <>
            <Field label={t('block.start_label')}>
              <ReadOnlyValue testId="sensor-start">{at(limits.from)}</ReadOnlyValue>
            </Field>
            <Field label={t('block.end_label')}>
              <ReadOnlyValue testId="sensor-end">{at(limits.to)}</ReadOnlyValue>
            </Field>
          </>
        ) : null}
        {edit && sensor ? (
          <button type="button" className="fvu-button" data-testid="sensor-redefine" onClick={() => void redefineSensor(sensor.id)}>
            {t('sensor.redefine_limits')}
          </button>
        ) : null}
      </CollapsibleSection>
      <ActionsFooter dirty={dirty} onDelete={edit && sensor ? () => void deleteSensor(sensor.id) : undefined}>
        <button
          type="button"
          className="fvu-button"
          data-testid="sensor-cancel"
          onClick={() => {
            setSelectionDirty(false);
            void clearSelection();
          }}
        >
          {t('common.cancel')}
        </button>
        <button type="button" className="fvu-button fvu-button--primary" data-testid="sensor-save" disabled={!canSave} onClick={save}>
          {sensor ? t('common.validate') : t('sensor.create')}
        </button>
      </ActionsFooter>
    </div>
  );
}
