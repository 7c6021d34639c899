// The status bar's clock, its own component. It wakes at the next second (or
// minute) rather than on a fixed interval, so it never lags a whole period
// behind. A tick writes the new time into its text alone: React renders the
// clock once, so a second passing costs no render or commit of the page's root.

import { useEffect, useRef, useState } from 'react';
import { formatClock, msToNextTick } from '../../lib/clock';

export function StatusClock({ withSeconds = true }: { withSeconds?: boolean }) {
  // The time shown when rendered (mounted, or the setting changed); the ticks after it write the text themselves.
  const [start] = useState(() => Date.now());
  const text = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout>;
    const tick = (now: number) => {
      const shown = formatClock(now, withSeconds);
      const node = text.current;
      if (node && node.textContent !== shown) node.textContent = shown;
      timer = setTimeout(() => tick(Date.now()), msToNextTick(now, withSeconds));
    };
    tick(Date.now());
    return () => clearTimeout(timer);
  }, [withSeconds]);
  return (
    <span ref={text} className="fvu-status-clock" data-testid="status-clock">
      {formatClock(start, withSeconds)}
    </span>
  );
}
