import { useTranslation } from 'react-i18next';

export function App() {
  const { t } = useTranslation();
  return (
    <div className="fvu-app">
      <header className="fvu-app-header">{t('window.title')}</header>
    </div>
  );
}
