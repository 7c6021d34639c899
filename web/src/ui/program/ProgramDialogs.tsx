// The program's own dialogs, mounted once beside the frame.

import { useProgramDialogs } from '../../actions/program';
import { AboutDialog } from './AboutDialog';
import { FeedbackDialog } from './FeedbackDialog';
import { UpdateDialog } from './UpdateDialog';
import { VoicePanel } from '../voice/VoicePanel';

export function ProgramDialogs() {
  const open = useProgramDialogs((state) => state.open);
  const serial = useProgramDialogs((state) => state.serial);
  return (
    <>
      {open === 'feedback' ? <FeedbackDialog key={serial} /> : null}
      {open === 'about' ? <AboutDialog key={serial} /> : null}
      <UpdateDialog />
      <VoicePanel />
    </>
  );
}
