// The number input's rules, apart from React: what a typed text means, and
// what the field shows when the user leaves it.

export interface NumberRules {
  float?: boolean;
  min?: number;
  max?: number;
  rejectOutOfRange?: boolean;
  /** The value shown as an empty field (and passed when the field is emptied). */
  emptyValue?: number;
}

export type Parsed = { valid: false } | { valid: true; value: number };

function parse(text: string, float: boolean): number {
  const trimmed = text.trim();
  // Number() would take "0x10" and "1e3"; a person types digits, a sign and a point.
  if (!/^[+-]?(\d+([.,]\d*)?|[.,]\d+)$/.test(trimmed)) return Number.NaN;
  const value = Number.parseFloat(trimmed.replace(',', '.'));
  return float ? value : Math.trunc(value);
}

function outside(value: number, rules: NumberRules): boolean {
  return (rules.min !== undefined && value < rules.min) || (rules.max !== undefined && value > rules.max);
}

export function clamp(value: number, rules: NumberRules): number {
  let result = value;
  if (rules.min !== undefined) result = Math.max(rules.min, result);
  if (rules.max !== undefined) result = Math.min(rules.max, result);
  return result;
}

/** A text as typed: invalid, or the value to pass on. */
export function parseTyped(text: string, rules: NumberRules): Parsed {
  if (text.trim() === '' && rules.emptyValue !== undefined) return { valid: true, value: rules.emptyValue };
  const value = parse(text, rules.float ?? false);
  if (!Number.isFinite(value)) return { valid: false };
  if (rules.rejectOutOfRange && outside(value, rules)) return { valid: false };
  return { valid: true, value: clamp(value, rules) };
}

export function formatValue(value: number, rules: NumberRules): string {
  if (rules.emptyValue !== undefined && value === rules.emptyValue) return '';
  return Number.isFinite(value) ? String(value) : '';
}

/** On leaving the field: the text it then shows and whether it is valid. */
export function leaveField(text: string, current: number, rules: NumberRules): { text: string; valid: boolean } {
  if (text.trim() === '' && rules.emptyValue !== undefined) return { text: '', valid: true };
  const value = parse(text, rules.float ?? false);
  if (!Number.isFinite(value)) return { text: formatValue(current, rules), valid: true };
  if (rules.rejectOutOfRange && outside(value, rules)) return { text, valid: false };
  return { text: formatValue(clamp(value, rules), rules), valid: true };
}
