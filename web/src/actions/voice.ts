// The voice command from the microphone button to the command it runs: listen,
// send the sentence to the back end's model, resolve the names, count down
// five seconds, run. And the install of the voice model from its archive.

import i18n from '../i18n';
import { downloadsFolder, invoke, openFileDialog } from '../bridge';
import type { LogEntry } from '../bridge/types';
import { errorAsText, messageText } from '../lib/messages';
import { createRecognizer, recognizerVersion, type Recognizer } from '../lib/recognizer';
import {
  VOICE_ARCHIVE,
  commandFromReply,
  extractReply,
  installErrorText,
  isRunnable,
  normaliseSentence,
  speedValue,
  type VoiceCommand,
  type VoiceMirror,
} from '../lib/voice';
import { showError } from '../stores/errorStore';
import { projectStore } from '../stores/projectStore';
import { useVoiceStore } from '../stores/voiceStore';
import { pageLog } from './pageLog';

export const COUNTDOWN_S = 5;
export const RETRY_DELAY_MS = 100;
export const START_SPEED_MMS = 100;
export const MODEL_MISSING = 'voice.error.model_missing';

const store = useVoiceStore;
let recognizer: Recognizer | null = null;
let recognizerMadeAt = -1;
let notSupportedLogged = false;
let countdownTimer: ReturnType<typeof setInterval> | undefined;
let retryTimer: ReturnType<typeof setTimeout> | undefined;

function voiceLog(severity: LogEntry['severity'], key: string, params: Record<string, string> = {}): void {
  pageLog({ severity, key: 'voice.command', params, message: i18n.t(key, params), source: 'Voice' });
}

function mirror(): VoiceMirror {
  const state = projectStore.store.getState();
  return {
    locomotives: state.locomotives.entities as VoiceMirror['locomotives'],
    blocks: state.infra.blocks.entities as VoiceMirror['blocks'],
    actuators: state.infra.actuators.entities as VoiceMirror['actuators'],
  };
}

function stopCountdown(): void {
  clearInterval(countdownTimer);
  countdownTimer = undefined;
  if (store.getState().countdown !== null) store.setState({ countdown: null });
}

function stopRecognition(): void {
  clearTimeout(retryTimer);
  recognizer?.stop();
}

function clear(): void {
  stopCountdown();
  store.setState({ command: null, transcript: '' });
}

/** The recogniser of this page, made once; null when the web view has none (logged once, a toast each time). */
function recognition(): Recognizer | null {
  if (recognizerMadeAt !== recognizerVersion()) {
    recognizerMadeAt = recognizerVersion();
    recognizer = createRecognizer({ result: onResult, error: onError, end: onEnd });
  }
  if (recognizer) return recognizer;
  if (!notSupportedLogged) {
    notSupportedLogged = true;
    pageLog({ severity: 'Error', key: 'voice.logs.not_supported', params: {}, source: 'Voice' });
  }
  showError('voice.logs.not_supported');
  return null;
}

/** Asks whether the model is there; false opens the install dialog. A failed check lets recording go on. */
async function modelReady(): Promise<boolean> {
  try {
    if ((await invoke('check_voice_model_status')) === false) {
      store.setState({ command: { action: 'UNKNOWN', originalText: '', error: MODEL_MISSING }, state: 'ready', install: { kind: 'idle' } });
      return false;
    }
  } catch (error) {
    console.warn('the voice model check failed', error);
  }
  return true;
}

/** The microphone button: stops while busy, else listens once the model is known to be there. */
export async function pressMicrophone(): Promise<void> {
  if (store.getState().state !== 'OFF') {
    stopRecognition();
    clear();
    store.setState({ state: 'OFF' });
    return;
  }
  clear();
  if (!(await modelReady())) return;
  const listener = recognition();
  if (!listener) return;
  store.setState({ state: 'recording' });
  listener.start();
}

export function cancelVoice(): void {
  stopRecognition();
  clear();
  store.setState({ state: 'OFF' });
}

/** Listens again, a moment after the previous recognition has let go of the microphone. */
export async function retryVoice(): Promise<void> {
  clear();
  if (!(await modelReady())) return;
  const listener = recognition();
  if (!listener) return;
  store.setState({ state: 'recording' });
  clearTimeout(retryTimer);
  retryTimer = setTimeout(() => listener.start(), RETRY_DELAY_MS);
}

function onResult(transcript: string, final: boolean): void {
  if (store.getState().state !== 'recording') return;
  store.setState({ transcript });
  if (final) void parseSentence(transcript);
}

function onError(error: string): void {
  if (error === 'aborted') return;
  voiceLog('Error', 'voice.logs.recognition_error', { error });
  stopCountdown();
  store.setState({ state: 'OFF' });
}

function onEnd(): void {
  // An utterance that ended without a sentence leaves nothing to wait for.
  if (store.getState().state === 'recording' && store.getState().transcript === '') store.setState({ state: 'OFF' });
}

export async function parseSentence(sentence: string): Promise<void> {
  store.setState({ state: 'parsing' });
  let command: VoiceCommand;
  try {
    const reply = await invoke('parse_voice_command', { text: normaliseSentence(sentence) });
    command = commandFromReply(extractReply(typeof reply === 'string' ? reply : ''), sentence, mirror());
    if (command.action === 'UNKNOWN') voiceLog('Warning', 'voice.logs.unrecognized', { text: sentence });
  } catch (error) {
    const text = errorAsText(error);
    voiceLog('Error', 'voice.logs.parsing_error', { error: text });
    command = { action: 'UNKNOWN', originalText: sentence, error: text };
  }
  // Cancelled while the model thought.
  if (store.getState().state !== 'parsing') return;
  store.setState({ command, state: 'ready' });
  if (isRunnable(command)) startCountdown();
}

function startCountdown(): void {
  stopCountdown();
  store.setState({ countdown: COUNTDOWN_S });
  countdownTimer = setInterval(() => {
    const { countdown, state, command } = store.getState();
    if (countdown === null || state !== 'ready' || !isRunnable(command)) return stopCountdown();
    if (countdown > 1) return store.setState({ countdown: countdown - 1 });
    stopCountdown();
    void runVoiceCommand();
  }, 1000);
}

// Any change that leaves no runnable order stops the countdown at once.
store.subscribe((state) => {
  if (countdownTimer !== undefined && (state.state !== 'ready' || !isRunnable(state.command))) stopCountdown();
});

/** Runs the understood order (validate, or the end of the countdown). */
export async function runVoiceCommand(): Promise<void> {
  const { command } = store.getState();
  if (!command || !isRunnable(command)) return;
  stopCountdown();
  try {
    const loco = command.locomotive;
    switch (command.action) {
      case 'START':
        await invoke('set_locomotive_speed', { id: loco!.id!, speed: START_SPEED_MMS });
        voiceLog('Info', 'voice.logs.loco_started', { name: loco!.name });
        break;
      case 'STOP':
        await invoke('set_locomotive_speed', { id: loco!.id!, speed: 0 });
        voiceLog('Info', 'voice.logs.loco_stopped', { name: loco!.name });
        break;
      case 'SPEED': {
        const speed = speedValue(command.speed);
        if (speed === null) throw new Error('Vitesse non spécifiée.');
        await invoke('set_locomotive_speed', { id: loco!.id!, speed });
        voiceLog('Info', 'voice.logs.speed_set', { loco: loco!.name, speed: String(speed) });
        break;
      }
      case 'TOGGLE':
        await invoke('activate_track_next_path', { id: command.turnout!.id! });
        voiceLog('Info', 'voice.logs.turnout_toggled', { name: command.turnout!.name });
        break;
      case 'TRAVEL': {
        const id = await invoke('create_travel_request', { locomotiveId: loco!.id!, targetBlockId: command.block!.id!, exitSide: null, targetSide: null });
        await invoke('goto', { id });
        voiceLog('Info', 'voice.logs.travel_started', { loco: loco!.name, block: command.block!.name });
        break;
      }
    }
    clear();
    store.setState({ state: 'OFF' });
  } catch (error) {
    const text = messageText(error, (key, params) => i18n.t(key, params));
    voiceLog('Error', 'voice.execution_error', { error: text });
    store.setState({ command: { ...command, error: text } });
  }
}

/** The open dialog for the archive, in the downloads folder when there is one. */
export async function chooseVoiceArchive(): Promise<void> {
  if (store.getState().install.kind === 'installing') return;
  const folder = await downloadsFolder().catch(() => null);
  const path = await openFileDialog({
    title: i18n.t('voice.install.choose_title'),
    ...(folder ? { defaultPath: folder } : {}),
    multiple: false,
    filters: [{ name: 'Zip', extensions: ['zip'] }],
  });
  if (typeof path === 'string') await installVoiceModel(path);
}

export async function installVoiceModel(path: string): Promise<void> {
  if (store.getState().install.kind === 'installing') return;
  store.setState({ install: { kind: 'installing' }, dropHover: false });
  try {
    await invoke('install_voice_model', { path });
    store.setState({ install: { kind: 'installed' } });
  } catch (error) {
    const { key, params } = installErrorText(errorAsText(error), VOICE_ARCHIVE);
    store.setState({ install: { kind: 'error', key, params } });
  }
}

/** Files dragged over the window (the shell's drop events). */
export function fileDrop(kind: 'enter' | 'over' | 'leave' | 'drop', paths: string[] = []): void {
  const { install, state, command } = store.getState();
  const open = state === 'ready' && command?.error === MODEL_MISSING;
  if (!open || install.kind === 'installing') return;
  if (kind === 'enter' || kind === 'over') store.setState({ dropHover: true });
  else if (kind === 'leave') store.setState({ dropHover: false });
  else if (kind === 'drop' && paths.length > 0) void installVoiceModel(paths[0]);
  else if (kind === 'drop') store.setState({ dropHover: false });
}

/** Closes the install dialog with the panel. */
export function closeVoiceInstall(): void {
  cancelVoice();
  store.setState({ install: { kind: 'idle' }, dropHover: false });
}
