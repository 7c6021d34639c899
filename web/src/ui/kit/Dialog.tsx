// The modal dialog every screen uses, on the browser's own <dialog>: it takes
// the page's focus and keys while open and gives the focus back when it closes.

import { useEffect, useLayoutEffect, useRef, type ReactNode, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import type { DialogTone } from '../../stores/dialogStore';
import { Icon, type IconName } from './Icon';

export type DialogSize = 'sm' | 'md' | 'lg' | 'xl';

export interface DialogProps {
  title: ReactNode;
  subtitle?: ReactNode;
  tone?: DialogTone;
  /** "logo": the program's own logo in place of an icon. */
  icon?: IconName | 'logo';
  size?: DialogSize;
  closable?: boolean;
  dismissOnBackdrop?: boolean;
  actions?: ReactNode;
  initialFocus?: RefObject<HTMLElement | null>;
  closeLabel?: string;
  onClose: () => void;
  children?: ReactNode;
  testId?: string;
  /** False: the page behind stays usable (the header's buttons, for one). */
  modal?: boolean;
}

const TONE_ICONS: Record<DialogTone, IconName> = { neutral: 'info', warning: 'warning', danger: 'bin' };

export function Dialog({
  title,
  subtitle,
  tone = 'neutral',
  icon,
  size = 'sm',
  closable = false,
  dismissOnBackdrop = true,
  actions,
  initialFocus,
  closeLabel,
  onClose,
  children,
  testId = 'dialog',
  modal = true,
}: DialogProps) {
  const { t } = useTranslation();
  const ref = useRef<HTMLDialogElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  const dismissRef = useRef(dismissOnBackdrop);
  dismissRef.current = dismissOnBackdrop;

  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    const before = document.activeElement as HTMLElement | null;
    if (!dialog.open) {
      if (!modal && typeof dialog.show === 'function') dialog.show();
      else if (typeof dialog.showModal === 'function') dialog.showModal();
      else dialog.setAttribute('open', '');
    }
    const target = initialFocus?.current ?? dialog.querySelector<HTMLElement>('[data-autofocus]');
    target?.focus();
    return () => {
      if (dialog.open && typeof dialog.close === 'function') dialog.close();
      if (before && before.isConnected && typeof before.focus === 'function') before.focus();
    };
    // Opened once per mount: a new request is a new mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    // Escape: the native closing would leave React's tree believing the dialog is open.
    const onCancel = (event: Event) => {
      event.preventDefault();
      onCloseRef.current();
    };
    // Page shortcuts listen on the window; nothing typed in a dialog reaches them.
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        onCloseRef.current();
      }
      event.stopPropagation();
    };
    // Only a press and a release both on the backdrop dismiss: a drag that
    // starts in the panel (selecting text) and ends outside does not.
    let pressedOnBackdrop = false;
    const onDown = (event: PointerEvent) => {
      pressedOnBackdrop = event.target === dialog && outsidePanel(dialog, event);
    };
    const onClick = (event: MouseEvent) => {
      const onBackdrop = event.target === dialog && outsidePanel(dialog, event);
      if (pressedOnBackdrop && onBackdrop && dismissRef.current) onCloseRef.current();
      pressedOnBackdrop = false;
    };
    dialog.addEventListener('cancel', onCancel);
    dialog.addEventListener('keydown', onKey);
    dialog.addEventListener('keyup', stop);
    dialog.addEventListener('keypress', stop);
    dialog.addEventListener('pointerdown', onDown);
    dialog.addEventListener('click', onClick);
    return () => {
      dialog.removeEventListener('cancel', onCancel);
      dialog.removeEventListener('keydown', onKey);
      dialog.removeEventListener('keyup', stop);
      dialog.removeEventListener('keypress', stop);
      dialog.removeEventListener('pointerdown', onDown);
      dialog.removeEventListener('click', onClick);
    };
  }, []);

  const compact = size === 'sm';
  return (
    <dialog ref={ref} className={`fvd fvd--${size}`} data-tone={tone} data-modeless={modal ? undefined : true} data-testid={testId} aria-labelledby="fvd-title">
      <div className="fvd-panel">
        <div className={compact ? 'fvd-header' : 'fvd-header fvd-header--ruled'}>
          <div className="fvd-icon-tile">
            {icon === 'logo' ? <img className="fvd-logo" src="/logo-circle.png" alt="" width={28} height={28} /> : <Icon name={icon ?? TONE_ICONS[tone]} size={20} />}
          </div>
          <div className="fvd-heading">
            <h2 className="fvd-title" id="fvd-title">
              {title}
            </h2>
            {subtitle ? <div className="fvd-subtitle">{subtitle}</div> : null}
            {compact && children ? <div className="fvd-content">{children}</div> : null}
          </div>
          {closable ? (
            <button type="button" className="fvu-icon-button fvd-close" title={closeLabel ?? t('common.close')} onClick={onClose}>
              <Icon name="close" />
            </button>
          ) : null}
        </div>
        {!compact && children ? <div className="fvd-body">{children}</div> : null}
        {actions ? <div className="fvd-footer">{actions}</div> : null}
      </div>
    </dialog>
  );
}

function stop(event: Event) {
  event.stopPropagation();
}

// A click on the backdrop targets the <dialog> itself; so does one on its own
// padding, which the panel covers, so the position decides.
function outsidePanel(dialog: HTMLDialogElement, event: MouseEvent): boolean {
  const panel = dialog.querySelector('.fvd-panel');
  if (!panel) return true;
  const box = panel.getBoundingClientRect();
  if (box.width === 0 && box.height === 0) return true;
  return event.clientX < box.left || event.clientX > box.right || event.clientY < box.top || event.clientY > box.bottom;
}

/** A flexible gap in a dialog's footer that pushes the buttons after it to the right. */
export function DialogSpacer() {
  return <span className="fvd-spacer" />;
}
