// The panel of several selected tracks: a plain list of sections, each of
// which shows only when it applies to the whole selection.

import { useEditStore } from '../../stores/editStore';
import { LengthSection } from './TracksLengthSection';
import './properties.css';

export function TracksSelection() {
  const ids = useEditStore((state) => state.selectedTrackIds);
  return (
    <div className="fvu-tracks-selection" data-testid="tracks-selection">
      <LengthSection ids={ids} />
    </div>
  );
}
