// The update dialog in its four states, and the status bar's notice of a
// version the user has not skipped.

import { useTranslation } from 'react-i18next';
import { openLink } from '../../actions/program';
import { siteLanguage } from '../../lib/maker';
import {
  closeUpdateDialog,
  dismissUpdate,
  downloadPageFor,
  noticeVersion,
  notesFor,
  openUpdateDialog,
  releaseDate,
  useUpdateStore,
} from '../../stores/updateStore';
import { Dialog, DialogSpacer } from '../kit/Dialog';
import './program.css';

export function UpdateDialog() {
  const { t, i18n } = useTranslation();
  const dialog = useUpdateStore((state) => state.dialog);
  const update = useUpdateStore((state) => state.update);
  const current = useUpdateStore((state) => state.currentVersion);
  const dismissed = useUpdateStore((state) => state.dismissedVersion);
  const error = useUpdateStore((state) => state.error);
  const language = siteLanguage(i18n.language);
  const close = (
    <button type="button" className="fvu-button fvu-button--primary" data-autofocus data-testid="update-close" onClick={closeUpdateDialog}>
      {t('common.close')}
    </button>
  );

  if (dialog === 'checking') {
    return (
      <Dialog title={t('update.checking')} icon="refresh" onClose={closeUpdateDialog} testId="update-checking" actions={close}>
        {t('update.checking_text')}
      </Dialog>
    );
  }
  if (dialog === 'error') {
    return (
      <Dialog title={t('update.error_title')} tone="warning" onClose={closeUpdateDialog} testId="update-error" actions={close}>
        <p className="fvd-message">{t('update.error_text')}</p>
        <p className="fvd-literal" data-testid="update-error-text">
          {error}
        </p>
      </Dialog>
    );
  }
  if (dialog === 'up_to_date') {
    return (
      <Dialog title={t('update.up_to_date_title')} icon="check" onClose={closeUpdateDialog} testId="update-up-to-date" actions={close}>
        {t('update.up_to_date_text', { version: current ?? '' })}
      </Dialog>
    );
  }
  if (dialog !== 'available' || !update) return null;

  const notes = notesFor(update, language);
  const date = releaseDate(update.pub_date, language);
  const download = () => {
    void openLink(downloadPageFor(update, language));
    closeUpdateDialog();
  };
  return (
    <Dialog
      title={t('update.available_title', { version: update.version })}
      subtitle={current ? t('update.current', { version: current }) : undefined}
      icon="logo"
      size="md"
      closable
      onClose={closeUpdateDialog}
      testId="update-available"
      actions={
        <>
          {update.version !== dismissed ? (
            <button type="button" className="fvu-button" data-testid="update-dismiss" onClick={dismissUpdate}>
              {t('update.dismiss')}
            </button>
          ) : null}
          <DialogSpacer />
          {notes ? (
            <button type="button" className="fvu-button" data-testid="update-notes" onClick={() => void openLink(notes.url)}>
              {t('update.notes')}
            </button>
          ) : null}
          <button type="button" className="fvu-button fvu-button--primary" data-autofocus data-testid="update-download" onClick={download}>
            {t('update.download')}
          </button>
        </>
      }
    >
      {notes?.title ? (
        <p className="fvp-paragraph fvp-notes-title" data-testid="update-notes-title">
          {notes.title}
        </p>
      ) : null}
      {date ? (
        <p className="fvp-paragraph fvp-secondary" data-testid="update-date">
          {t('update.released_on', { date })}
        </p>
      ) : null}
      <p className="fvp-paragraph">{t('update.how_to')}</p>
    </Dialog>
  );
}

/** The status bar's item: a dot and the offered version; a click opens the dialog. */
export function UpdateNotice() {
  const { t } = useTranslation();
  const version = useUpdateStore(noticeVersion);
  if (version === null) return null;
  return (
    <button type="button" className="fvu-status-item fvp-update-notice" title={t('update.status_tt')} data-testid="update-notice" onClick={openUpdateDialog}>
      <span className="fvp-update-dot" aria-hidden="true" />
      {t('update.status', { version })}
    </button>
  );
}
