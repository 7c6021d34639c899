// Speeds shown in decoder steps come from the locomotive's calibration, which
// only the back end knows.

import { invoke } from '../bridge';
import { toDisplaySpeed, type SpeedContext, type SpeedUnit } from '../lib/format';

/** The decoder step for a model speed, with the speed's sign; 0 when it cannot be had. */
export async function speedInSteps(locomotiveId: number, mms: number): Promise<number> {
  try {
    const step = await invoke('get_locomotive_speed_steps', { id: locomotiveId, speedMms: Math.abs(mms) });
    if (typeof step !== 'number' || !Number.isFinite(step)) return 0;
    return mms < 0 ? -step : step;
  } catch {
    return 0;
  }
}

/** A model speed in any display unit, steps included. */
export function displaySpeed(
  mms: number,
  unit: SpeedUnit,
  locomotiveId: number,
  context: SpeedContext = {},
): Promise<number> {
  return unit === 'SpeedSteps' ? speedInSteps(locomotiveId, mms) : Promise.resolve(toDisplaySpeed(mms, unit, context));
}
