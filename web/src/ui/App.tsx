import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { startPage } from '../actions/startup';
import { useEditStore } from '../stores/editStore';
import { useProjectStore } from '../stores/projectStore';
import { RootErrorToast } from './ErrorToast';

export function App() {
  const { t } = useTranslation();
  useEffect(() => startPage(), []);
  const projectName = useEditStore((state) => state.projectMetadata?.name);
  const appMode = useEditStore((state) => state.appMode);
  const snapshotVersion = useProjectStore((state) => state.snapshotVersion ?? 0);
  return (
    <div className="fvu-app" data-snapshot-version={snapshotVersion} data-app-mode={appMode}>
      <header className="fvu-app-header">
        {t('window.title')}
        {projectName ? ` — ${projectName}` : ''}
      </header>
      <RootErrorToast />
    </div>
  );
}
