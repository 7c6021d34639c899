// The panel of several selected tracks: its sections one under the other.

import { useEditStore } from '../../stores/editStore';
import { TracksHeightSection } from './TracksHeightSection';

export function TracksSelection() {
  const ids = useEditStore((state) => state.selectedTrackIds);
  return (
    <div className="fvu-tracks-selection" data-testid="tracks-selection">
      <TracksHeightSection ids={ids} />
    </div>
  );
}
