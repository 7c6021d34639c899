// The voice command's screens: the microphone button of the header, the dialog
// that listens, shows what it understood and counts down, and the dialog that
// installs the voice model from its archive.

import { useTranslation } from 'react-i18next';
import { openLink } from '../../actions/program';
import {
  MODEL_MISSING,
  cancelVoice,
  chooseVoiceArchive,
  closeVoiceInstall,
  pressMicrophone,
  retryVoice,
  runVoiceCommand,
} from '../../actions/voice';
import { MAKER } from '../../lib/maker';
import { VOICE_ARCHIVE, isRunnable, orderText } from '../../lib/voice';
import { useVoiceStore } from '../../stores/voiceStore';
import { Dialog } from '../kit/Dialog';
import { Icon } from '../kit/Icon';
import '../program/program.css';

export function VoiceButton() {
  const state = useVoiceStore((store) => store.state);
  return (
    <button
      type="button"
      className="fvu-icon-button fvu-header-icon fvp-mic-button"
      title="Commande vocale"
      aria-label="Commande vocale"
      aria-pressed={state !== 'OFF'}
      data-state={state}
      data-testid="voice-button"
      onClick={() => void pressMicrophone()}
    >
      <Icon name="mic" size={16} />
    </button>
  );
}

const TITLES = { recording: 'voice.dialog.recording', parsing: 'voice.dialog.parsing', ready: 'voice.dialog.ready' } as const;

const EXAMPLES = ['start', 'stop', 'speed', 'travel', 'toggle'] as const;

export function VoicePanel() {
  const state = useVoiceStore((store) => store.state);
  const command = useVoiceStore((store) => store.command);
  if (state === 'OFF') return null;
  if (command?.error === MODEL_MISSING) return <VoiceInstallDialog />;
  return <VoiceDialog />;
}

function VoiceDialog() {
  const { t } = useTranslation();
  const state = useVoiceStore((store) => store.state);
  const transcript = useVoiceStore((store) => store.transcript);
  const command = useVoiceStore((store) => store.command);
  const countdown = useVoiceStore((store) => store.countdown);
  const ready = state === 'ready';
  const failed = ready && Boolean(command?.error);
  const order = ready && command ? orderText(command) : null;
  const title = state === 'OFF' ? 'voice.dialog.default_title' : TITLES[state];
  return (
    <Dialog
      title={t(title)}
      tone={failed ? 'warning' : 'neutral'}
      icon={failed ? 'warning' : 'mic'}
      onClose={cancelVoice}
      dismissOnBackdrop={false}
      modal={false}
      testId="voice-dialog"
      actions={
        <>
          <button type="button" className="fvu-button" data-testid="voice-cancel" onClick={cancelVoice}>
            {t('common.cancel')}
          </button>
          {ready ? (
            <button type="button" className="fvu-button" data-testid="voice-retry" onClick={() => void retryVoice()}>
              {t('voice.actions.retry')}
            </button>
          ) : null}
          <button
            type="button"
            className="fvu-button fvu-button--primary"
            disabled={!ready || !isRunnable(command)}
            data-autofocus
            data-testid="voice-validate"
            onClick={() => void runVoiceCommand()}
          >
            {t('common.validate')}
            {countdown !== null ? ` (${countdown}s)` : ''}
          </button>
        </>
      }
    >
      <div className="fvp-voice" data-state={state} data-testid="voice-body">
        <span className="fvp-voice-mic" data-state={state} aria-hidden="true">
          <Icon name="mic" size={22} />
        </span>
        <div className="fvp-voice-text">
          {state === 'recording' && transcript === '' ? (
            <>
              <div className="fvp-voice-heading">{t('voice.dialog.instructions_title')}</div>
              <ul className="fvp-voice-examples">
                {EXAMPLES.map((name) => (
                  <li key={name}>“{t(`voice.dialog.instruction_${name}`)}”</li>
                ))}
              </ul>
            </>
          ) : null}
          {transcript !== '' ? (
            <div className="fvp-voice-heard" data-testid="voice-transcript">
              “{transcript}”
            </div>
          ) : null}
          {state === 'parsing' ? <div className="fvp-dots" aria-hidden="true" /> : null}
          {order ? (
            <div className="fvp-voice-order" data-testid="voice-order">
              {t(order.key, order.params)}
            </div>
          ) : null}
          {ready && command?.error ? (
            <div className="fvp-voice-error" data-testid="voice-error">
              {t(command.error, { defaultValue: command.error })}
            </div>
          ) : null}
        </div>
      </div>
    </Dialog>
  );
}

function VoiceInstallDialog() {
  const { t } = useTranslation();
  const install = useVoiceStore((store) => store.install);
  const hover = useVoiceStore((store) => store.dropHover);
  const busy = install.kind === 'installing';
  const address = `${MAKER.voiceDownloads}/downloads/${VOICE_ARCHIVE}`;
  return (
    <Dialog
      title={t('voice.error.model_missing_title')}
      icon="mic"
      size="md"
      dismissOnBackdrop={false}
      onClose={() => !busy && closeVoiceInstall()}
      testId="voice-install"
      actions={
        <button
          type="button"
          className={install.kind === 'installed' ? 'fvu-button fvu-button--primary' : 'fvu-button'}
          disabled={busy}
          data-testid="voice-install-close"
          onClick={closeVoiceInstall}
        >
          {t('common.close')}
        </button>
      }
    >
      {install.kind === 'installed' ? (
        <p className="fvp-status" data-tone="success" data-testid="voice-install-status">
          {t('voice.install.installed')}
        </p>
      ) : (
        <>
          <p className="fvp-paragraph">{t('voice.error.model_missing_desc')}</p>
          <ol className="fvp-steps">
            <li>
              <span>{t('voice.install.step_download')} </span>
              <a
                href={address}
                className="fvp-link"
                data-testid="voice-archive-link"
                onClick={(event) => {
                  event.preventDefault();
                  void openLink(address);
                }}
              >
                {VOICE_ARCHIVE}
              </a>
            </li>
            <li>
              <span>{t('voice.install.step_give')}</span>
              <button
                type="button"
                className="fvp-drop-zone"
                data-hover={hover || undefined}
                disabled={busy}
                data-testid="voice-drop-zone"
                onClick={() => void chooseVoiceArchive()}
              >
                {busy ? (
                  <span>
                    {t('voice.error.decompressing')}
                    <span className="fvp-dots" aria-hidden="true" />
                  </span>
                ) : (
                  <>
                    <Icon name="download" size={22} />
                    <strong>{t('voice.install.drop_zone', { name: VOICE_ARCHIVE })}</strong>
                    <span className="fvp-secondary">{t('voice.install.or_choose')}</span>
                  </>
                )}
              </button>
            </li>
          </ol>
          <p className="fvu-hint">{t('voice.install.hint')}</p>
          {install.kind === 'error' ? (
            <p className="fvp-status" data-tone="error" role="alert" data-testid="voice-install-status">
              {t(install.key, install.params)}
            </p>
          ) : null}
        </>
      )}
    </Dialog>
  );
}
