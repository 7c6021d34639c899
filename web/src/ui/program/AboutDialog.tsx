// The about dialog: the program's name and version, what it is, its makers.

import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { closeProgramDialog, openLink } from '../../actions/program';
import { appVersion } from '../../bridge';
import { MAKER } from '../../lib/maker';
import { Dialog, DialogSpacer } from '../kit/Dialog';
import './program.css';

export function AboutDialog() {
  const { t } = useTranslation();
  const [version, setVersion] = useState<string>('...');
  useEffect(() => {
    let live = true;
    appVersion().then(
      (value) => live && setVersion(value),
      () => live && setVersion('Unknown'),
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <Dialog
      title={t('about.title')}
      subtitle={
        <span data-testid="about-version">
          Ferrovanta {version}
        </span>
      }
      icon="logo"
      size="md"
      closable
      onClose={closeProgramDialog}
      testId="about-dialog"
      actions={
        <>
          <span className="fvp-rights">{t('about.copyright')}</span>
          <DialogSpacer />
          <button type="button" className="fvu-button fvu-button--primary" data-autofocus data-testid="about-website" onClick={() => void openLink(MAKER.website)}>
            {t('about.website')}
          </button>
        </>
      }
    >
      <p className="fvp-paragraph">{t('about.description')}</p>
      <p className="fvp-paragraph fvp-secondary">{t('about.subtitle')}</p>
      <p className="fvp-paragraph fvp-secondary">{t('about.authors')}</p>
    </Dialog>
  );
}
