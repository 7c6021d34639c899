// A sensor's address on one of the four buses: the bus, its two numbers
// (integers within their ranges, each remembered for the next sensor) and
// whether the detector reports the wrong way round.

import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { SensorAddress } from '../../bridge/types';
import { addressFields, busLabel, parseField, SENSOR_BUSES } from '../../lib/blocks';
import { lastAddressOnBus, rememberAddress, type SensorBus } from '../../stores/sensorAddress';
import { Field, FieldRow, Toggle } from '../kit/controls';

export function SensorAddressEditor({
  address,
  inverted,
  disabled,
  testId,
  onChange,
  onInverted,
  onValidity,
}: {
  address: SensorAddress | null;
  inverted: boolean;
  disabled?: boolean;
  testId: string;
  onChange: (address: SensorAddress) => void;
  onInverted: (inverted: boolean) => void;
  onValidity: (valid: boolean) => void;
}) {
  const { t } = useTranslation();
  const bus = address?.type ?? null;
  const values = (address ?? {}) as Record<string, number>;
  const fields = bus ? addressFields(bus) : null;
  const [texts, setTexts] = useState<string[]>(() => (fields ? fields.map((f) => String(values[f.name] ?? '')) : ['', '']));
  // An address set from outside (the start address followed by the end one) shows in the fields.
  const key = JSON.stringify(address);
  useEffect(() => {
    if (!fields) return;
    setTexts((was) => fields.map((f, i) => (parseField(was[i], f) === values[f.name] ? was[i] : String(values[f.name] ?? ''))));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  const invalid = fields ? fields.map((f, i) => parseField(texts[i], f) === null) : [false, false];
  const valid = bus !== null && !invalid.some(Boolean);
  useEffect(() => onValidity(valid), [valid, onValidity]);

  const chooseBus = (next: SensorBus) => {
    const fresh = lastAddressOnBus(next);
    const nextFields = addressFields(next);
    setTexts(nextFields.map((f) => String((fresh as unknown as Record<string, number>)[f.name])));
    onChange(fresh);
  };
  const type = (index: number, text: string) => {
    if (!fields || !address) return;
    const next = [...texts];
    next[index] = text;
    setTexts(next);
    const value = parseField(text, fields[index]);
    if (value === null) return;
    const changed = { ...address, [fields[index].name]: value } as SensorAddress;
    rememberAddress(changed);
    onChange(changed);
  };

  return (
    <div className="fvu-sensor-address" data-testid={testId}>
      <Field label={t('sensor.source')} htmlFor={`${testId}-bus`} error={bus === null ? t('sensor.source_required') : undefined}>
        <select
          id={`${testId}-bus`}
          className="fvu-input"
          value={bus ?? ''}
          disabled={disabled}
          data-testid={`${testId}-bus`}
          data-assist="sensor-bus"
          onChange={(event) => chooseBus(event.target.value as SensorBus)}
        >
          {bus === null ? <option value="">{t('sensor.choose_source')}</option> : null}
          {SENSOR_BUSES.map((b) => (
            <option key={b} value={b}>
              {t(busLabel(b))}
            </option>
          ))}
        </select>
      </Field>
      {fields ? (
        <FieldRow>
          {fields.map((field, index) => (
            <Field
              key={`${bus}-${field.name}`}
              label={t(field.label)}
              info={field.hint ? t(field.hint) : undefined}
              htmlFor={`${testId}-${field.name}`}
              error={invalid[index] ? t(field.rangeError, { min: field.min, max: field.max }) : undefined}
            >
              <input
                id={`${testId}-${field.name}`}
                className="fvu-input"
                inputMode="numeric"
                value={texts[index]}
                disabled={disabled}
                data-testid={`${testId}-${field.name}`}
                onChange={(event) => type(index, event.target.value)}
              />
            </Field>
          ))}
        </FieldRow>
      ) : null}
      <Toggle label={t('sensor.is_inverted')} info={t('sensor.is_inverted_hint')} checked={inverted} disabled={disabled} onChange={onInverted} />
    </div>
  );
}
