import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { clearError, useErrorStore } from '../stores/errorStore';
import { messageText } from '../lib/messages';

export const ERROR_TOAST_MS = 8000;

export function ErrorToast({ message, onClose }: { message: unknown; onClose: () => void }) {
  const { t } = useTranslation();
  useEffect(() => {
    const timer = setTimeout(onClose, ERROR_TOAST_MS);
    return () => clearTimeout(timer);
  }, [message, onClose]);
  return (
    <div className="fvu-error-toast" role="alert">
      <span className="fvu-error-toast-prefix">{t('common.error').toUpperCase()}:</span>{' '}
      <span className="fvu-error-toast-text">{messageText(message, t)}</span>
      <button type="button" className="fvu-error-toast-close" title={t('common.close')} onClick={onClose}>
        ×
      </button>
    </div>
  );
}

/** The root's single error slot. */
export function RootErrorToast() {
  const error = useErrorStore((state) => state.error);
  const serial = useErrorStore((state) => state.serial);
  if (error === null || error === undefined) return null;
  return <ErrorToast key={serial} message={error} onClose={clearError} />;
}
