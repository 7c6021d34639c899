// A speed in decoder steps, asked of the back end: one call per distinct
// value, at most one in flight per card; the latest value wanted is asked
// next. A failure shows 0 steps.

import { useEffect, useRef, useState } from 'react';
import { speedInSteps } from '../../actions/speed';

export function useSpeedSteps(locomotiveId: number, mms: number, enabled: boolean): number {
  const [known, setKnown] = useState<{ mms: number; steps: number } | null>(null);
  const pump = useRef({ inFlight: false, asked: Number.NaN, wanted: mms, alive: true });

  useEffect(() => {
    const state = pump.current;
    state.alive = true;
    return () => {
      state.alive = false;
    };
  }, []);

  useEffect(() => {
    if (!enabled) return;
    const state = pump.current;
    state.wanted = mms;
    const next = () => {
      if (state.inFlight || !state.alive || Object.is(state.wanted, state.asked)) return;
      const value = state.wanted;
      state.asked = value;
      state.inFlight = true;
      void speedInSteps(locomotiveId, value).then((steps) => {
        state.inFlight = false;
        if (!state.alive) return;
        setKnown({ mms: value, steps });
        next();
      });
    };
    next();
  }, [locomotiveId, mms, enabled]);

  return known?.steps ?? 0;
}
