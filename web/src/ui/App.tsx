import { useEffect } from 'react';
import { startPage } from '../actions/startup';
import { startAssistant } from '../lib/assistant/runtime';
import { selectCreationMode, useEditStore } from '../stores/editStore';
import { useProjectStore } from '../stores/projectStore';
import { LayoutView } from '../scene/LayoutView';
import { RootErrorToast } from './ErrorToast';
import { PowerAlert, StatusBar } from './header/StatusBar';
import { ViewHeader } from './header/ViewHeader';
import { DialogProvider } from './kit/DialogHost';
import { IconSprite } from './kit/Icon';
import { ConsoleArea } from './console/LogConsole';
import { MissingLocomotivesDialog } from './files/MissingLocomotives';
import { FloatingThrottles } from './locomotives/FloatingThrottles';
import { PropertiesPanel } from './PropertiesPanel';
import { ProgramDialogs } from './program/ProgramDialogs';
import { PrintScreens } from './printing/PrintScreens';
import { LevelPicker } from './levels/LevelPicker';
import { Sidebar } from './sidebar/Sidebar';
import { TourLayer } from './assistant/TourLayer';

// The page's frame: the side bar, the main column (header, view area, status
// bar) with the properties panel over its right edge, and the layers above.
export function App() {
  useEffect(() => startPage(), []);
  useEffect(() => startAssistant(), []);
  const projectName = useEditStore((state) => state.projectMetadata?.name);
  const appMode = useEditStore((state) => state.appMode);
  const snapshotVersion = useProjectStore((state) => state.snapshotVersion ?? 0);
  const creationMode = useEditStore(selectCreationMode);
  return (
    <DialogProvider>
      <IconSprite />
      <div className="fvu-app" data-snapshot-version={snapshotVersion} data-app-mode={appMode} data-creation-mode={creationMode ?? undefined} data-project-name={projectName ?? undefined}>
        <Sidebar />
        <main className="fvu-main">
          <ViewHeader />
          <div className="fvu-view-area" data-testid="track-view-container">
            <LayoutView />
            <PowerAlert />
            <LevelPicker />
          </div>
          <ConsoleArea />
          <StatusBar />
          <PropertiesPanel />
        </main>
      </div>
      <FloatingThrottles />
      <TourLayer />
      <MissingLocomotivesDialog />
      <ProgramDialogs />
      <PrintScreens />
      <RootErrorToast />
    </DialogProvider>
  );
}
