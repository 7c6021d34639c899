// The warning shown when the command station does not know some of the
// project's locomotives: again whenever one not shown yet goes missing.

import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { MissingLocomotivesTracker, missingLocomotiveList } from '../../lib/projectFiles';
import { configuredStations } from '../../lib/stations';
import { stationKindLabel } from '../../lib/stationKinds';
import { useProjectStore } from '../../stores/projectStore';
import { Dialog } from '../kit/Dialog';

export function MissingLocomotivesDialog() {
  const { t } = useTranslation();
  const value = useProjectStore((state) => (state as { missingLocomotives?: unknown }).missingLocomotives);
  const hardware = useProjectStore((state) => (state as { hardware?: unknown }).hardware);
  const tracker = useRef(new MissingLocomotivesTracker());
  const [open, setOpen] = useState(false);
  const list = missingLocomotiveList(value);
  const ids = list.map((entry) => entry.id).join(',');

  useEffect(() => {
    const current = ids === '' ? [] : ids.split(',').map(Number);
    const fresh = tracker.current.update(current);
    if (current.length === 0) setOpen(false);
    else if (fresh) setOpen(true);
  }, [ids]);

  if (!open || list.length === 0) return null;
  const station = stationKindLabel(configuredStations(hardware)[0]?.kind);
  const close = () => setOpen(false);
  return (
    <Dialog
      title={t('missing_locomotives.title')}
      tone="warning"
      size="sm"
      testId="missing-locomotives"
      onClose={close}
      actions={
        <button type="button" className="fvu-button fvu-button--primary" data-autofocus onClick={close}>
          {t('common.ok')}
        </button>
      }
    >
      <p className="fvd-message">{t('missing_locomotives.message', { station })}</p>
      <ul className="fvd-list">
        {list.map((entry) => (
          <li key={entry.id}>{t('missing_locomotives.item', { name: entry.name, address: entry.address })}</li>
        ))}
      </ul>
      <p className="fvd-message">{t('missing_locomotives.hint')}</p>
    </Dialog>
  );
}
