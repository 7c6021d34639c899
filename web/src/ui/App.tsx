import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { startPage } from '../actions/startup';
import { selectCreationMode, useEditStore } from '../stores/editStore';
import { useProjectStore } from '../stores/projectStore';
import { LayoutView } from '../scene/LayoutView';
import { RootErrorToast } from './ErrorToast';
import { DialogProvider } from './kit/DialogHost';
import { IconSprite } from './kit/Icon';
import { PropertiesPanel } from './PropertiesPanel';
import { Sidebar } from './sidebar/Sidebar';

// The page's frame: the side bar, the main column (header, view area, status
// bar) with the properties panel over its right edge, and the layers above.
export function App() {
  const { t } = useTranslation();
  useEffect(() => startPage(), []);
  const projectName = useEditStore((state) => state.projectMetadata?.name);
  const appMode = useEditStore((state) => state.appMode);
  const snapshotVersion = useProjectStore((state) => state.snapshotVersion ?? 0);
  const creationMode = useEditStore(selectCreationMode);
  return (
    <DialogProvider>
      <IconSprite />
      <div className="fvu-app" data-snapshot-version={snapshotVersion} data-app-mode={appMode} data-creation-mode={creationMode ?? undefined}>
        <Sidebar />
        <main className="fvu-main">
          <header className="fvu-app-header">
            {t('window.title')}
            {projectName ? ` — ${projectName}` : ''}
          </header>
          <div className="fvu-view-area" data-testid="track-view-container">
            <LayoutView />
          </div>
          <footer className="fvu-status-bar" />
          <PropertiesPanel />
        </main>
      </div>
      <RootErrorToast />
    </DialogProvider>
  );
}
