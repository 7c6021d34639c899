// The project settings form in the properties panel: name, units, speeds,
// grade limits, the minimum flexible radius and the first command station.

import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { setSelectionDirty } from '../../actions/edit';
import { closeProjectSettings, listSerialPorts, saveProjectSettings } from '../../actions/projectSettings';
import type { Scale } from '../../bridge/types';
import { realSpeedLabel } from '../../lib/format';
import {
  LENGTH_UNITS,
  MIN_GRADE,
  MIN_RADIUS,
  SCALES,
  SPEED_UNITS,
  addressOutOfRange,
  canSave,
  changeUnits,
  driveUnit,
  formChanged,
  formProblems,
  layoutScales,
  loadForm,
  radiusAtScale,
  radiusFromField,
  saveCommands,
  switchKind,
  type SettingsForm,
  type StationForm,
} from '../../lib/projectSettings';
import { DEFAULT_STATION_HOST, STATION_KINDS, stationKindInfo, type StationKind } from '../../lib/stationKinds';
import { useEditStore } from '../../stores/editStore';
import { useProjectStore } from '../../stores/projectStore';
import { STORAGE_KEYS } from '../../stores/storageKeys';
import { ActionsFooter, ChevronSelect, CollapsibleSection, Field, NumberInput, WithUnit } from '../kit/controls';
import { Icon } from '../kit/Icon';

type Port = { path: string; description: string };

export function ProjectSettings() {
  const { t } = useTranslation();
  const metadata = useEditStore((state) => state.projectMetadata);
  const hardware = useProjectStore((state) => state.hardware);
  const tracks = useProjectStore((state) => state.infra.tracks.entities);
  const definitions = useProjectStore((state) => state.infra.definitions);
  const stationDetails = useProjectStore((state) => state.stationDetails);

  const initial = useMemo(() => loadForm(metadata, hardware), [metadata, hardware]);
  const [form, setForm] = useState<SettingsForm>(initial);
  // The fields follow the project when it changes in the mirror.
  useEffect(() => setForm(initial), [initial]);

  const dirty = formChanged(form, initial);
  useEffect(() => setSelectionDirty(dirty), [dirty]);

  const problems = formProblems(form);
  const drive = driveUnit(form.unit, form.speedUnit);
  const speedUnit = realSpeedLabel(drive);
  const scales = useMemo(() => layoutScales(tracks, definitions, form.scale), [tracks, definitions, form.scale]);

  const update = (changes: Partial<SettingsForm>) => setForm((was) => ({ ...was, ...changes }));
  const updateUnits = (changes: Partial<Pick<SettingsForm, 'scale' | 'unit' | 'speedUnit'>>) => setForm((was) => changeUnits(was, changes, metadata));
  const updateStation = (changes: Partial<StationForm>) => setForm((was) => (was.station ? { ...was, station: { ...was.station, ...changes } } : was));

  const save = () => {
    if (!canSave(form, initial)) return;
    void saveProjectSettings(saveCommands(form, { initial, metadata, hardware }));
  };

  return (
    <div className="fvu-settings" data-testid="settings-form">
      <CollapsibleSection title={t('project.section_project')} storageKey={STORAGE_KEYS.projectSectionProject}>
        <Field label={t('project.name')} htmlFor="settings-name" error={problems.name ? t('locomotive.name_required') : undefined}>
          <input
            id="settings-name"
            className="fvu-input"
            value={form.name}
            placeholder={t('project.name_placeholder')}
            data-testid="settings-name"
            onChange={(event) => update({ name: event.target.value })}
          />
        </Field>
        <Field label={t('project.scale')} htmlFor="settings-scale">
          <ChevronSelect<Scale> id="settings-scale" testId="settings-scale" options={SCALES.map((s) => ({ value: s.value, label: s.label }))} value={form.scale} onChange={(scale) => updateUnits({ scale })} />
        </Field>
        <Field label={t('project.length_unit')} htmlFor="settings-unit">
          <ChevronSelect id="settings-unit" testId="settings-unit" options={LENGTH_UNITS.map((u) => ({ value: u.value, label: t(u.label) }))} value={form.unit} onChange={(unit) => updateUnits({ unit })} />
        </Field>
        <Field label={t('project.speed_unit')} htmlFor="settings-speed-unit">
          <ChevronSelect
            id="settings-speed-unit"
            testId="settings-speed-unit"
            options={SPEED_UNITS.map((u) => ({ value: u.value, label: t(u.label) }))}
            value={SPEED_UNITS.some((u) => u.value === form.speedUnit) ? form.speedUnit : 'Percent'}
            onChange={(speedUnit) => updateUnits({ speedUnit })}
          />
        </Field>
      </CollapsibleSection>

      <CollapsibleSection title={t('project.section_auto')} storageKey={STORAGE_KEYS.projectSectionAuto}>
        <Field label={t('project.auto_speed')} info={t('project.auto_speed_help')} htmlFor="settings-auto-speed" error={problems.autoSpeed ? t('common.positive_speed') : undefined}>
          <WithUnit unit={speedUnit}>
            <input
              id="settings-auto-speed"
              className="fvu-input"
              inputMode="decimal"
              value={form.autoSpeedText}
              data-testid="settings-auto-speed"
              onChange={(event) => update({ autoSpeedText: event.target.value, autoTyped: true })}
            />
          </WithUnit>
        </Field>
        <Field label={t('project.diverging_speed')} info={t('project.diverging_speed_help')} htmlFor="settings-diverging-speed" error={problems.divergingSpeed ? t('common.positive_speed') : undefined}>
          <WithUnit unit={speedUnit}>
            <input
              id="settings-diverging-speed"
              className="fvu-input"
              inputMode="decimal"
              value={form.divergingText}
              placeholder={t('speed_limit.none')}
              data-testid="settings-diverging-speed"
              onChange={(event) => update({ divergingText: event.target.value, divergingTyped: true })}
            />
          </WithUnit>
        </Field>
      </CollapsibleSection>

      <CollapsibleSection title={t('levels.grade_limits')} storageKey={STORAGE_KEYS.projectSectionGrades}>
        <Field label={t('levels.max_grade')} info={t('levels.max_grade_help')}>
          <NumberInput float min={MIN_GRADE} step={0.1} value={form.maxGrade} testId="settings-max-grade" onChange={(maxGrade) => update({ maxGrade })} />
        </Field>
        <Field label={t('levels.max_grade_change')} info={t('levels.max_grade_change_help')}>
          <NumberInput float min={MIN_GRADE} step={0.1} value={form.maxGradeChange} testId="settings-max-grade-change" onChange={(maxGradeChange) => update({ maxGradeChange })} />
        </Field>
      </CollapsibleSection>

      <CollapsibleSection title={t('project.flex_radius_section')} storageKey={STORAGE_KEYS.projectSectionFlexRadius}>
        <Field label={t('project.min_flex_radius')} info={t('project.min_flex_radius_help')}>
          <WithUnit unit="m">
            <NumberInput float min={MIN_RADIUS} step={0.5} value={Math.round(form.minFlexRadius * 10) / 10} testId="settings-min-radius" onChange={(minFlexRadius) => update({ minFlexRadius })} />
          </WithUnit>
        </Field>
        {scales.map((scale) => {
          const field = radiusAtScale(form.minFlexRadius, scale, form.unit);
          return (
            <Field key={scale} label={t('project.min_flex_radius_at_scale', { scale })}>
              <WithUnit unit={field.unit}>
                <NumberInput
                  float={field.unit === 'in'}
                  min={field.min}
                  step={field.step}
                  value={field.value}
                  testId={`settings-min-radius-${scale}`}
                  onChange={(value) => update({ minFlexRadius: radiusFromField(value, scale, form.unit) })}
                />
              </WithUnit>
            </Field>
          );
        })}
      </CollapsibleSection>

      {form.station ? (
        <CollapsibleSection title={t('project.command_station')} storageKey={STORAGE_KEYS.projectSectionStation}>
          <StationFields station={form.station} details={stationDetails} onChange={updateStation} onKind={(kind) => setForm((was) => (was.station ? { ...was, station: switchKind(was.station, kind) } : was))} />
        </CollapsibleSection>
      ) : null}

      <ActionsFooter dirty={dirty}>
        <button type="button" className="fvu-button" data-testid="settings-cancel" onClick={() => void closeProjectSettings()}>
          {t('common.cancel')}
        </button>
        <button type="button" className="fvu-button fvu-button--primary" data-testid="settings-save" disabled={!canSave(form, initial)} onClick={save}>
          {t('common.validate')}
        </button>
      </ActionsFooter>
    </div>
  );
}

function StationFields({
  station,
  details,
  onChange,
  onKind,
}: {
  station: StationForm;
  details: unknown;
  onChange: (changes: Partial<StationForm>) => void;
  onKind: (kind: StationKind) => void;
}) {
  const { t } = useTranslation();
  const lenz = station.kind === 'Lenz';
  const info = stationKindInfo(station.kind);
  const [ports, setPorts] = useState<Port[] | null>(null);
  const [listing, setListing] = useState(0);

  useEffect(() => {
    if (!lenz) return;
    let live = true;
    setPorts(null);
    void listSerialPorts().then((list) => {
      if (live) setPorts(list);
    });
    return () => {
      live = false;
    };
  }, [lenz, listing]);

  const portsPlaceholder = ports === null ? 'project.serial_port_listing' : ports.length > 0 ? 'project.serial_port_choose' : 'project.serial_port_none';
  const read = (details as Record<string, { interface_address?: unknown }> | null | undefined)?.[station.id]?.interface_address;
  const readAddress = typeof read === 'string' || typeof read === 'number' ? String(read) : null;
  const configured = station.address.trim();
  const addressNote =
    readAddress === null || readAddress === ''
      ? t('project.xpressnet_address_unknown')
      : configured !== '' && configured !== readAddress
        ? t('project.xpressnet_address_kept', { address: readAddress })
        : t('project.xpressnet_address_read', { address: readAddress });
  const hostInvalid = station.host.trim() === '' || /\s/.test(station.host.trim());
  const portNumber = Number(station.port.trim());
  const portInvalid = !/^\d+$/.test(station.port.trim()) || portNumber < 1 || portNumber > 65535;

  return (
    <div data-testid="settings-station">
      <Field label={t('project.command_station_kind')} htmlFor="settings-station-kind">
        <ChevronSelect<StationKind>
          id="settings-station-kind"
          testId="settings-station-kind"
          options={STATION_KINDS.map((kind) => ({ value: kind.kind, label: `${kind.label} · ${kind.transport}` }))}
          value={station.kind}
          onChange={onKind}
        />
      </Field>
      <Field label="ID" htmlFor="settings-station-id">
        <input id="settings-station-id" className="fvu-input" value={station.id} data-testid="settings-station-id" onChange={(event) => onChange({ id: event.target.value })} />
      </Field>
      {lenz ? (
        <>
          <Field label={t('project.command_station_serial_port')} info={t('project.serial_port_hint')} htmlFor="settings-serial-port">
            <div className="fvu-settings-row">
              <select
                className="fvu-input"
                value=""
                disabled={ports === null || ports.length === 0}
                data-testid="settings-serial-ports"
                onChange={(event) => {
                  if (event.target.value) onChange({ serialPort: event.target.value });
                }}
              >
                <option value="">{t(portsPlaceholder)}</option>
                {(ports ?? []).map((port) => (
                  <option key={port.path} value={port.path}>
                    {port.description ? `${port.path} (${port.description})` : port.path}
                  </option>
                ))}
              </select>
              <button type="button" className="fvu-icon-button" title={t('project.serial_port_refresh')} data-testid="settings-serial-refresh" onClick={() => setListing((n) => n + 1)}>
                <Icon name="refresh" />
              </button>
            </div>
            <input
              id="settings-serial-port"
              className="fvu-input"
              value={station.serialPort}
              placeholder={t('project.serial_port_placeholder')}
              data-testid="settings-serial-port"
              onChange={(event) => onChange({ serialPort: event.target.value })}
            />
          </Field>
          <Field
            label={t('project.command_station_xpressnet_address')}
            htmlFor="settings-xpressnet"
            error={addressOutOfRange(station.address) ? t('project.xpressnet_address_range') : undefined}
            hint={t('project.xpressnet_address_hint')}
          >
            <input
              id="settings-xpressnet"
              className="fvu-input"
              inputMode="numeric"
              value={station.address}
              placeholder={t('project.xpressnet_address_placeholder')}
              data-testid="settings-xpressnet"
              onChange={(event) => onChange({ address: event.target.value })}
            />
            <div className="fvu-hint" data-testid="settings-xpressnet-read">
              {addressNote}
            </div>
          </Field>
        </>
      ) : (
        <>
          <Field label={t('project.command_station_host')} htmlFor="settings-host" error={hostInvalid ? ' ' : undefined}>
            <input id="settings-host" className="fvu-input" value={station.host} placeholder={DEFAULT_STATION_HOST} data-testid="settings-host" onChange={(event) => onChange({ host: event.target.value })} />
          </Field>
          <Field label={`${t('project.command_station_port')} (${info?.transport ?? ''})`} htmlFor="settings-port" error={portInvalid ? ' ' : undefined}>
            <input id="settings-port" className="fvu-input" inputMode="numeric" value={station.port} data-testid="settings-port" onChange={(event) => onChange({ port: event.target.value })} />
          </Field>
        </>
      )}
    </div>
  );
}
