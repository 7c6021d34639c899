// The status bar's clock: what it shows and when it next changes.

/** Milliseconds from `now` (ms since 1970) to the next change of a clock showing seconds, or only minutes. */
export function msToNextTick(now: number, withSeconds: boolean): number {
  const period = withSeconds ? 1000 : 60_000;
  // Time zones are whole minutes away from UTC: a local minute starts with a UTC one.
  return period - (((now % period) + period) % period);
}

const formats = new Map<string, Intl.DateTimeFormat>();

/** The local time of day in the page's locale, with or without seconds. */
export function formatClock(now: number, withSeconds: boolean, locale?: string): string {
  // Making the format is the slow part (tens of milliseconds on a busy
  // machine), and the clock asks for the same one every second.
  const key = `${locale ?? ''}|${withSeconds}`;
  let format = formats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, { hour: 'numeric', minute: '2-digit', ...(withSeconds ? { second: '2-digit' } : {}) });
    formats.set(key, format);
  }
  return format.format(now);
}
