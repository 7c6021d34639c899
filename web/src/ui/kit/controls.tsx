// The form controls every editor uses, with one set of rules: number fields,
// selects, segmented choices, toggles, fields with their tips and errors.

import { autoUpdate, flip, offset, shift, useFloating } from '@floating-ui/react-dom';
import { memo, useCallback, useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { readBoolean, writeStorage } from '../../stores/storage';
import { Icon } from './Icon';
import { useMenuPlacement } from './menuPlacement';
import { formatValue, leaveField, parseTyped, type NumberRules } from './numberInput';

// ---------------------------------------------------------------- number input

export interface NumberInputProps extends NumberRules {
  value: number;
  onChange: (value: number) => void;
  onValidityChange?: (valid: boolean) => void;
  step?: number;
  disabled?: boolean;
  id?: string;
  className?: string;
  testId?: string;
}

export function NumberInput({ value, onChange, onValidityChange, step, disabled, id, className, testId, ...rules }: NumberInputProps) {
  const [text, setText] = useState(() => formatValue(value, rules));
  const focused = useRef(false);
  // While the user types, the value may change under the field (their own
  // changes coming back); the typed text stays as typed.
  useEffect(() => {
    if (!focused.current) setText(formatValue(value, rules));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [value, rules.emptyValue]);
  return (
    <input
      id={id}
      className={`fvu-input ${className ?? ''}`}
      type="text"
      inputMode={rules.float ? 'decimal' : 'numeric'}
      value={text}
      step={step}
      disabled={disabled}
      data-testid={testId}
      onFocus={() => (focused.current = true)}
      onChange={(event) => {
        const typed = event.target.value;
        setText(typed);
        const parsed = parseTyped(typed, rules);
        onValidityChange?.(parsed.valid);
        if (parsed.valid) onChange(parsed.value);
      }}
      onBlur={() => {
        focused.current = false;
        const left = leaveField(text, value, rules);
        setText(left.text);
        onValidityChange?.(left.valid);
      }}
    />
  );
}

// ---------------------------------------------------------------- select

export interface Option<T extends string | number> {
  value: T;
  label: ReactNode;
}

/** The option after (or before) the current one, wrapping. */
export function stepOption<T>(values: readonly T[], current: T, direction: 1 | -1): T | undefined {
  if (values.length === 0) return undefined;
  const index = values.indexOf(current);
  if (index < 0) return direction === 1 ? values[0] : values[values.length - 1];
  return values[(index + direction + values.length) % values.length];
}

export interface SelectProps<T extends string | number> {
  options: Option<T>[];
  value: T | null;
  onChange: (value: T) => void;
  placeholder?: string;
  disabled?: boolean;
  testId?: string;
}

export function Select<T extends string | number>({ options, value, onChange, placeholder, disabled, testId }: SelectProps<T>) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  useMenuPlacement(open, button, list, { matchWidth: true });
  const rootRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!rootRef.current?.contains(target) && !list.current?.contains(target)) setOpen(false);
    };
    document.addEventListener('pointerdown', onPress, true);
    return () => document.removeEventListener('pointerdown', onPress, true);
  }, [open]);
  const current = options.find((option) => option.value === value);
  const onKeyDown = (event: KeyboardEvent) => {
    if (disabled) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      setOpen((was) => !was);
    } else if (event.key === 'Escape' && open) {
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
    } else if (open && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
      event.preventDefault();
      const next = stepOption(
        options.map((option) => option.value),
        value as T,
        event.key === 'ArrowDown' ? 1 : -1,
      );
      if (next !== undefined) onChange(next);
    }
  };
  return (
    <div className="fvu-select" ref={rootRef}>
      <button
        ref={button}
        type="button"
        className="fvu-select-button"
        aria-haspopup="listbox"
        aria-expanded={open}
        disabled={disabled}
        data-testid={testId}
        onClick={() => setOpen((was) => !was)}
        onKeyDown={onKeyDown}
      >
        <span className={current ? '' : 'fvu-placeholder'}>{current ? current.label : (placeholder ?? t('common.select_placeholder'))}</span>
        <Icon name="chevronDown" />
      </button>
      {open ? (
        <ul ref={list} className="fvu-select-list" role="listbox">
          {options.map((option) => (
            <li
              key={String(option.value)}
              role="option"
              aria-selected={option.value === value}
              className="fvu-select-option"
              onClick={() => {
                onChange(option.value);
                setOpen(false);
              }}
            >
              <span>{option.label}</span>
              {option.value === value ? <Icon name="check" /> : null}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

// ---------------------------------------------------------------- segmented choice

export function Segmented<T extends string | number>({
  options,
  value,
  onChange,
  label,
}: {
  options: Option<T>[];
  value: T;
  onChange: (value: T) => void;
  label?: string;
}) {
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  const values = options.map((option) => option.value);
  const choose = (next: T | undefined) => {
    if (next === undefined) return;
    onChange(next);
    refs.current[values.indexOf(next)]?.focus();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    const keys: Record<string, () => T | undefined> = {
      ArrowRight: () => stepOption(values, value, 1),
      ArrowDown: () => stepOption(values, value, 1),
      ArrowLeft: () => stepOption(values, value, -1),
      ArrowUp: () => stepOption(values, value, -1),
      Home: () => values[0],
      End: () => values[values.length - 1],
    };
    const pick = keys[event.key];
    if (!pick) return;
    event.preventDefault();
    choose(pick());
  };
  return (
    <div className="fvu-segmented" role="radiogroup" aria-label={label} onKeyDown={onKeyDown}>
      {options.map((option, index) => (
        <button
          key={String(option.value)}
          ref={(element) => {
            refs.current[index] = element;
          }}
          type="button"
          role="radio"
          aria-checked={option.value === value}
          tabIndex={option.value === value ? 0 : -1}
          className="fvu-segment"
          onClick={() => onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

// ---------------------------------------------------------------- toggle

export function Toggle({
  label,
  info,
  hint,
  checked,
  onChange,
  disabled,
}: {
  label: ReactNode;
  info?: string;
  hint?: ReactNode;
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
}) {
  const id = useId();
  return (
    <div className="fvu-toggle-row">
      <label className="fvu-toggle" htmlFor={id}>
        <input id={id} type="checkbox" role="switch" checked={checked} disabled={disabled} onChange={(event) => onChange(event.target.checked)} />
        <span className="fvu-toggle-track" aria-hidden="true" />
        <span className="fvu-toggle-label">{label}</span>
      </label>
      {info ? <InfoTip label={typeof label === 'string' ? label : ''} text={info} /> : null}
      {hint ? <div className="fvu-hint">{hint}</div> : null}
    </div>
  );
}

// ---------------------------------------------------------------- field

export function Field({
  label,
  info,
  error,
  hint,
  htmlFor,
  children,
}: {
  label: ReactNode;
  info?: string;
  error?: ReactNode;
  hint?: ReactNode;
  htmlFor?: string;
  children: ReactNode;
}) {
  return (
    <div className="fvu-field" data-invalid={error ? true : undefined}>
      <div className="fvu-field-label">
        <label htmlFor={htmlFor}>{label}</label>
        {info ? <InfoTip label={typeof label === 'string' ? label : ''} text={info} /> : null}
      </div>
      {children}
      {error ? <div className="fvu-field-error">{error}</div> : hint ? <div className="fvu-hint">{hint}</div> : null}
    </div>
  );
}

/** A control with its unit after it. */
export function WithUnit({ unit, children }: { unit: string; children: ReactNode }) {
  return (
    <div className="fvu-with-unit">
      {children}
      <span className="fvu-unit">{unit}</span>
    </div>
  );
}

/** A field on one line: its label on the left, the control on the right. */
export function InlineField({
  label,
  info,
  htmlFor,
  children,
}: {
  label: ReactNode;
  info?: string;
  htmlFor?: string;
  children: ReactNode;
}) {
  return (
    <div className="fvu-field fvu-field--inline">
      <div className="fvu-field-label">
        <label htmlFor={htmlFor}>{label}</label>
        {info ? <InfoTip label={typeof label === 'string' ? label : ''} text={info} /> : null}
      </div>
      <div className="fvu-field-control">{children}</div>
    </div>
  );
}

/** Fields side by side, sharing the width. */
export function FieldRow({ children }: { children: ReactNode }) {
  return <div className="fvu-field-row">{children}</div>;
}

/** A heading that opens a group of fields inside a form. */
export function SubHeading({ children }: { children: ReactNode }) {
  return <div className="fvu-subheading">{children}</div>;
}

/** A value shown where a control would be, for what cannot be changed here; it can be selected and copied. */
export function ReadOnlyValue({ children, testId }: { children: ReactNode; testId?: string }) {
  return (
    <div className="fvu-readonly" data-testid={testId}>
      {children}
    </div>
  );
}

/** The browser's own select, drawn like the other controls with a chevron: for short lists in dense forms. */
export function ChevronSelect<T extends string>({
  options,
  value,
  onChange,
  disabled,
  id,
  testId,
}: {
  options: Option<T>[];
  value: T;
  onChange: (value: T) => void;
  disabled?: boolean;
  id?: string;
  testId?: string;
}) {
  return (
    <div className="fvu-chevron-select">
      <select id={id} className="fvu-input" value={value} disabled={disabled} data-testid={testId} onChange={(event) => onChange(event.target.value as T)}>
        {options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
      <Icon name="chevronDown" className="fvu-chevron-select-icon" />
    </div>
  );
}

// ---------------------------------------------------------------- information tip

const TIP_WIDTH_PX = 240;

/** A tooltip button; its texts alone shape it, so a form's render passes it by. */
export const InfoTip = memo(function InfoTip({ label, text }: { label: string; text: string }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement | null>(null);
  // Inside a dialog the bubble stays within it; else within the window.
  const boundary = () => anchor.current?.closest('dialog') ?? undefined;
  const { refs, floatingStyles } = useFloating({
    open,
    placement: 'bottom',
    whileElementsMounted: autoUpdate,
    middleware: [
      offset(6),
      flip({ fallbackPlacements: ['top'], padding: 8, boundary: boundary() ?? 'clippingAncestors' }),
      shift({ padding: 8, boundary: boundary() ?? 'clippingAncestors' }),
    ],
  });
  const setAnchor = useCallback(
    (element: HTMLButtonElement | null) => {
      anchor.current = element;
      refs.setReference(element);
    },
    [refs],
  );
  return (
    <>
      <button
        ref={setAnchor}
        type="button"
        className="fvu-info"
        aria-label={label ? `${t('common.more_info')}: ${label}` : t('common.more_info')}
        onPointerEnter={() => setOpen(true)}
        onPointerLeave={() => setOpen(false)}
        onFocus={() => setOpen(true)}
        onBlur={() => setOpen(false)}
      >
        i
      </button>
      {open ? (
        <div ref={refs.setFloating} style={{ ...floatingStyles, width: TIP_WIDTH_PX }} className="fvu-tip" role="tooltip">
          {text}
        </div>
      ) : null}
    </>
  );
});

// ---------------------------------------------------------------- small parts

export function Chip({ tone = 'neutral', icon, children }: { tone?: string; icon?: ReactNode; children: ReactNode }) {
  return (
    <span className="fvu-chip" data-tone={tone}>
      {icon}
      {children}
    </span>
  );
}

export function EmptyState({ children }: { children: ReactNode }) {
  return <div className="fvu-empty">{children}</div>;
}

/** A form section whose open state is kept in local storage under `storageKey`. */
export function CollapsibleSection({
  title,
  meta,
  storageKey,
  defaultOpen = true,
  holds,
  children,
}: {
  title: ReactNode;
  meta?: ReactNode;
  storageKey?: string;
  defaultOpen?: boolean;
  /** The assistant's markers inside the body: a tour that points at one while the section is folded opens it from the header. */
  holds?: readonly string[];
  children: ReactNode;
}) {
  const [open, setOpen] = useState(() => (storageKey ? readBoolean(storageKey, defaultOpen) : defaultOpen));
  const toggle = () => {
    setOpen((was) => {
      if (storageKey) writeStorage(storageKey, was ? 'false' : 'true');
      return !was;
    });
  };
  return (
    <div className="fvu-collapsible" data-open={open}>
      <button type="button" className="fvu-collapsible-header" aria-expanded={open} data-assist-holds={holds?.length ? holds.join(' ') : undefined} onClick={toggle}>
        <Icon name={open ? 'chevronDown' : 'chevronRight'} />
        <span className="fvu-collapsible-title">{title}</span>
        {meta ? <span className="fvu-collapsible-meta">{meta}</span> : null}
      </button>
      {open ? <div className="fvu-collapsible-body">{children}</div> : null}
    </div>
  );
}

/** The invalid fields of a form: the form is valid while none is. */
export function useValidity(): { valid: boolean; report: (key: string) => (valid: boolean) => void } {
  const [invalid, setInvalid] = useState<ReadonlySet<string>>(() => new Set());
  const report = useCallback(
    (key: string) => (valid: boolean) =>
      setInvalid((was) => {
        if (valid !== was.has(key)) return was;
        const next = new Set(was);
        if (valid) next.delete(key);
        else next.add(key);
        return next;
      }),
    [],
  );
  return { valid: invalid.size === 0, report };
}

/** A form's footer: an optional delete button, a status while the form is dirty, then the actions. */
export function ActionsFooter({
  onDelete,
  dirty,
  status,
  children,
}: {
  onDelete?: () => void;
  dirty?: boolean;
  status?: ReactNode;
  children?: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <div className="fvu-actions-footer">
      {onDelete ? (
        <button type="button" className="fvu-icon-button fvu-delete-button" title={t('common.delete')} onClick={onDelete}>
          <Icon name="bin" />
        </button>
      ) : null}
      {dirty ? (
        <span className="fvu-dirty-status">
          <span className="fvu-dirty-dot" />
          {status ?? t('common.unsaved_short')}
        </span>
      ) : null}
      <span className="fvd-spacer" />
      {children}
    </div>
  );
}

/** Guides a pick in the view: what to do, the steps with the done ones marked, and a way out. */
export function PickGuide({
  title,
  text,
  steps,
  done,
  stepLabel,
  onCancel,
  cancelLabel,
}: {
  title: ReactNode;
  text: ReactNode;
  steps: number;
  done: number;
  stepLabel?: ReactNode;
  onCancel: () => void;
  cancelLabel?: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <div className="fvu-pick-guide">
      <div className="fvu-pick-title">{title}</div>
      <div className="fvu-hint">{text}</div>
      <div className="fvu-pick-steps">
        {Array.from({ length: steps }, (_, index) => (
          <span key={index} className="fvu-pick-dot" data-done={index < done || undefined} />
        ))}
        <span className="fvu-pick-label">{stepLabel ?? t('common.step_of', { step: Math.min(done + 1, steps), count: steps })}</span>
        <span className="fvd-spacer" />
        <button type="button" className="fvu-button" onClick={onCancel}>
          {cancelLabel ?? t('common.cancel')}
        </button>
      </div>
    </div>
  );
}
