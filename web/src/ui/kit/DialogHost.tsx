// Shows the head of the dialog queue: confirms and alerts are answered one at
// a time, in the order asked.

import { useRef, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { messageText } from '../../lib/messages';
import {
  alert,
  answerDialog,
  confirm,
  confirmDelete,
  useDialogStore,
  type DialogRequest,
} from '../../stores/dialogStore';
import { Dialog } from './Dialog';

/** The queued dialogs (confirm, alert, confirmDelete), each resolving when the user answers. */
export function useDialog() {
  return DIALOG_API;
}

const DIALOG_API = { confirm, alert, confirmDelete };

export function DialogProvider({ children }: { children?: ReactNode }) {
  const head = useDialogStore((state) => state.queue[0]);
  return (
    <>
      {children}
      {head ? <QueuedDialog key={head.id} request={head} /> : null}
    </>
  );
}

function QueuedDialog({ request }: { request: DialogRequest }) {
  const { t } = useTranslation();
  const cancelRef = useRef<HTMLButtonElement>(null);
  const confirmRef = useRef<HTMLButtonElement>(null);
  const tone = request.tone ?? 'neutral';
  const isConfirm = request.kind === 'confirm';
  // A danger question starts on the safe answer.
  const focusCancel = isConfirm && tone === 'danger';
  const answer = (value: boolean | 'dismiss') => answerDialog(request.id, value);
  const text = (value: string | undefined, fallback: string) => (value ? t(value, { defaultValue: value }) : t(fallback));
  const message =
    typeof request.message === 'string' ? t(request.message, { ...request.params, defaultValue: request.message }) : messageText(request.message, t);
  return (
    <Dialog
      title={t(request.title, { ...request.params, defaultValue: request.title })}
      tone={tone}
      size="sm"
      initialFocus={focusCancel ? cancelRef : confirmRef}
      onClose={() => answer('dismiss')}
      actions={
        <>
          {isConfirm ? (
            <button ref={cancelRef} type="button" className="fvu-button" data-testid="dialog-cancel" onClick={() => answer(false)}>
              {text(request.cancelLabel, 'common.cancel')}
            </button>
          ) : null}
          <button
            ref={confirmRef}
            type="button"
            className={focusCancel ? 'fvu-button fvu-button--danger' : 'fvu-button fvu-button--primary'}
            data-testid="dialog-confirm"
            onClick={() => answer(true)}
          >
            {isConfirm ? text(request.confirmLabel, 'common.ok') : text(request.okLabel, 'common.ok')}
          </button>
        </>
      }
    >
      {request.literal !== undefined ? (
        <p className="fvd-literal" data-testid="dialog-literal">
          {request.literal}
        </p>
      ) : null}
      {message ? <p className="fvd-message">{message}</p> : null}
      {request.note ? <p className="fvd-message fvd-note">{t(request.note)}</p> : null}
    </Dialog>
  );
}
