// The real length of several tracks together: shown when every selected track
// is a plain single-path piece; the total is shared among them by the back end.

import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { setTracksRealLength } from '../../actions/trackProperties';
import type { TrackInstance } from '../../bridge/types';
import { formatNumber } from '../../lib/format';
import { selectionLengths } from '../../lib/trackProperties';
import { useCatalogueView } from '../../stores/catalogue';
import { useEditStore } from '../../stores/editStore';
import { useProjectStore } from '../../stores/projectStore';
import { STORAGE_KEYS } from '../../stores/storageKeys';
import { CollapsibleSection, Field, NumberInput, ReadOnlyValue, WithUnit } from '../kit/controls';

export function LengthSection({ ids }: { ids: readonly number[] }) {
  const { t, i18n } = useTranslation();
  const tracks = useProjectStore((state) => state.infra.tracks.entities) as Record<string, TrackInstance>;
  const infra = useCatalogueView();
  const edit = useEditStore((state) => state.appMode === 'Edit');
  const lengths = useMemo(() => selectionLengths(ids, tracks, infra), [ids, tracks, infra]);
  const [total, setTotal] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  if (!lengths) return null;
  const shown = total ?? Math.max(1, Math.round(lengths.real ?? lengths.usable));
  const number = (value: number) => formatNumber(value, 1, i18n.language);
  const send = async (value: number | null) => {
    setError(await setTracksRealLength(ids, value));
    setTotal(null);
  };
  return (
    <CollapsibleSection title={t('track.length')} meta={`${Math.round(lengths.real ?? lengths.usable)} mm`} storageKey={STORAGE_KEYS.tracksSectionLength}>
      <div data-testid="tracks-length">
        <Field label={t('track.screen_length')}>
          <ReadOnlyValue testId="tracks-screen-length">{number(lengths.usable)} mm</ReadOnlyValue>
        </Field>
        {lengths.real !== null ? (
          <Field label={t('track.real_length')}>
            <ReadOnlyValue testId="tracks-real-length">{number(lengths.real)} mm</ReadOnlyValue>
          </Field>
        ) : null}
        <Field label={t('tracks_selection.real_length_total')} info={t('tracks_selection.real_length_hint')} error={error ?? undefined}>
          <WithUnit unit="mm">
            <NumberInput min={1} step={1} value={shown} disabled={!edit} testId="tracks-real-total" onChange={setTotal} />
          </WithUnit>
        </Field>
        <div className="fvu-settings-row">
          <button type="button" className="fvu-button fvu-button--primary" disabled={!edit} data-testid="tracks-real-apply" onClick={() => void send(shown)}>
            {t('tracks_selection.real_length_apply')}
          </button>
          <button type="button" className="fvu-button" disabled={!edit || lengths.real === null} data-testid="tracks-real-clear" onClick={() => void send(null)}>
            {t('tracks_selection.real_length_clear')}
          </button>
        </div>
      </div>
    </CollapsibleSection>
  );
}
