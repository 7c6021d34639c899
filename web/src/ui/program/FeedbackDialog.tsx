// The feedback dialog: a problem or an idea with the user's contact, sent to
// the maker or saved as a ZIP to mail; after a send, a small dialog says
// whether the report left or waits for the network.

import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { closeProgramDialog, exportFeedback, sendFeedback, useProgramDialogs } from '../../actions/program';
import { feedbackErrors, feedbackInput, hasErrors, readContact, type FeedbackForm, type FeedbackKind } from '../../lib/feedback';
import { MAKER } from '../../lib/maker';
import { useProjectStore } from '../../stores/projectStore';
import { InfoTip, Segmented, Toggle } from '../kit/controls';
import { Dialog, DialogSpacer } from '../kit/Dialog';
import './program.css';

type Status = { tone: 'error' | 'success'; text: string } | null;

export function FeedbackDialog() {
  const { t, i18n } = useTranslation();
  const screenshot = useProgramDialogs((state) => state.screenshot);
  const projectEmpty = useProjectStore(
    (state) => Object.keys(state.infra.tracks.entities).length === 0 && Object.keys(state.locomotives.entities).length === 0,
  );
  const [form, setForm] = useState<FeedbackForm>(() => {
    const contact = readContact();
    return { kind: 'bug', name: contact.name, email: contact.email, message: '', includeProject: true, includeLogs: true, includeScreenshot: true };
  });
  const [startInMessage] = useState(() => form.name !== '');
  const [attempted, setAttempted] = useState(false);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<Status>(null);
  const [done, setDone] = useState<'sent' | 'queued' | null>(null);
  const nameRef = useRef<HTMLInputElement>(null);
  const messageRef = useRef<HTMLTextAreaElement>(null);

  const errors = feedbackErrors(form);
  const shown = attempted ? errors : {};
  const set = (changes: Partial<FeedbackForm>) => setForm((current) => ({ ...current, ...changes }));
  const input = () => feedbackInput(form, { projectEmpty, screenshot, language: i18n.language });

  // Both buttons check the form first; errors show from the first attempt on.
  const ready = () => {
    setAttempted(true);
    return !busy && !hasErrors(errors);
  };
  const send = async () => {
    if (!ready()) return;
    setBusy(true);
    setStatus(null);
    const outcome = await sendFeedback(input());
    setBusy(false);
    if (outcome.kind === 'rejected') setStatus({ tone: 'error', text: t('feedback.rejected', { error: outcome.error }) });
    else setDone(outcome.kind);
  };
  const save = async () => {
    if (!ready()) return;
    setBusy(true);
    setStatus(null);
    const outcome = await exportFeedback(input(), form.kind);
    setBusy(false);
    if (outcome.kind === 'saved') setStatus({ tone: 'success', text: t('feedback.exported', { email: MAKER.contact }) });
    else if (outcome.kind === 'failed') setStatus({ tone: 'error', text: t('feedback.export_error', { error: outcome.error }) });
  };

  if (done) {
    return (
      <Dialog
        title={t(done === 'sent' ? 'feedback.sent_title' : 'feedback.queued_title')}
        icon="check"
        onClose={closeProgramDialog}
        testId="feedback-done"
        actions={
          <button type="button" className="fvu-button fvu-button--primary" data-autofocus data-testid="feedback-done-close" onClick={closeProgramDialog}>
            {t('common.close')}
          </button>
        }
      >
        {t(done === 'sent' ? 'feedback.sent' : 'feedback.queued')}
      </Dialog>
    );
  }

  const hasShot = screenshot !== null;
  return (
    <Dialog
      title={t('feedback.title')}
      subtitle={t('feedback.subtitle')}
      icon="message"
      size="md"
      closable
      dismissOnBackdrop={false}
      initialFocus={startInMessage ? messageRef : nameRef}
      onClose={closeProgramDialog}
      testId="feedback-dialog"
      actions={
        <>
          <button type="button" className="fvu-button" disabled={busy} data-testid="feedback-export" onClick={() => void save()}>
            {t('feedback.export')}
          </button>
          <DialogSpacer />
          <button type="button" className="fvu-button fvu-button--primary" disabled={busy} data-testid="feedback-send" onClick={() => void send()}>
            {t(busy ? 'feedback.sending' : 'feedback.send')}
          </button>
        </>
      }
    >
      <div className="fvp-feedback">
        <Segmented<FeedbackKind>
          label={t('feedback.kind')}
          value={form.kind}
          onChange={(kind) => set({ kind })}
          options={[
            { value: 'bug', label: t('feedback.kind_bug') },
            { value: 'suggestion', label: t('feedback.kind_suggestion') },
          ]}
        />
        <div className="fvu-field-row fvp-contact">
          <div className="fvu-field" data-invalid={shown.name ? true : undefined}>
            <label className="fvu-field-label" htmlFor="feedback-name">
              {t('feedback.name')}
            </label>
            <input ref={nameRef} id="feedback-name" className="fvu-input" value={form.name} data-testid="feedback-name" onChange={(event) => set({ name: event.target.value })} />
            {shown.name ? <div className="fvu-field-error">{t(shown.name)}</div> : null}
          </div>
          <div className="fvu-field" data-invalid={shown.email ? true : undefined}>
            <label className="fvu-field-label" htmlFor="feedback-email">
              {t('feedback.email')}
            </label>
            <input id="feedback-email" type="email" className="fvu-input" value={form.email} data-testid="feedback-email" onChange={(event) => set({ email: event.target.value })} />
            {shown.email ? <div className="fvu-field-error">{t(shown.email)}</div> : null}
          </div>
        </div>
        <div className="fvu-field" data-invalid={shown.message ? true : undefined}>
          <label className="fvu-field-label" htmlFor="feedback-message">
            {t('feedback.message')}
          </label>
          <textarea
            ref={messageRef}
            id="feedback-message"
            className="fvu-input fvp-message"
            rows={7}
            value={form.message}
            placeholder={t(form.kind === 'bug' ? 'feedback.message_placeholder_bug' : 'feedback.message_placeholder_suggestion')}
            data-testid="feedback-message"
            onChange={(event) => set({ message: event.target.value })}
          />
          {shown.message ? <div className="fvu-field-error">{t(shown.message)}</div> : null}
        </div>
        <div className="fvp-extras">
          <div className="fvp-toggles" data-testid="feedback-toggles">
            <Toggle
              label={t('feedback.include_project')}
              info={t('feedback.include_project_info')}
              hint={projectEmpty ? t('feedback.no_project') : undefined}
              checked={form.includeProject && !projectEmpty}
              disabled={projectEmpty}
              onChange={(includeProject) => set({ includeProject })}
            />
            <Toggle label={t('feedback.include_logs')} checked={form.includeLogs} onChange={(includeLogs) => set({ includeLogs })} />
            <Toggle
              label={t('feedback.include_screenshot')}
              hint={hasShot ? undefined : t('feedback.no_screenshot')}
              checked={form.includeScreenshot && hasShot}
              disabled={!hasShot}
              onChange={(includeScreenshot) => set({ includeScreenshot })}
            />
            <div className="fvp-also-sent">
              <span>{t('feedback.also_sent')}</span>
              <InfoTip label={t('feedback.also_sent')} text={t('feedback.also_sent_info')} />
            </div>
          </div>
          {hasShot && form.includeScreenshot ? <img className="fvp-preview" src={screenshot} alt="" data-testid="feedback-preview" /> : null}
        </div>
        {status ? (
          <div className="fvp-status" data-tone={status.tone} role={status.tone === 'error' ? 'alert' : 'status'} data-testid="feedback-status">
            {status.text}
          </div>
        ) : null}
      </div>
    </Dialog>
  );
}
