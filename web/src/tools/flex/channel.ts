// The page's one channel of flexible-track shapes to the back end.

import { invoke } from '../../bridge';
import { FlexUpdates } from './updates';

const nextFrame = (run: () => void) => {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(run);
  else setTimeout(run, 16);
};

export const flexUpdates = new FlexUpdates((id, path, commit) => invoke('update_flexible_track_path', { id, path, commit }), nextFrame);
