// The status bar's clock, its own component: each tick renders the clock alone,
// not the rest of the bar. It wakes at the next second (or minute) rather than
// on a fixed interval, so it never lags a whole period behind.

import { useEffect, useState } from 'react';
import { formatClock, msToNextTick } from '../../lib/clock';

export function StatusClock({ withSeconds = true }: { withSeconds?: boolean }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setTimeout(() => setNow(Date.now()), msToNextTick(now, withSeconds));
    return () => clearTimeout(timer);
  }, [now, withSeconds]);
  return (
    <span className="fvu-status-clock" data-testid="status-clock">
      {formatClock(now, withSeconds)}
    </span>
  );
}
