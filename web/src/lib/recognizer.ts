// Speech recognition behind a small interface: the web view's own, when it has
// one, set for French single utterances with interim results. The browser
// tests put a scripted one in its place.

export interface RecognitionEvents {
  /** The latest transcript; `final` once the utterance is over. */
  result(transcript: string, final: boolean): void;
  error(error: string): void;
  end(): void;
}

export interface Recognizer {
  start(): void;
  stop(): void;
}

/** A recogniser reporting to `events`, or null when the web view has none. */
export type RecognizerFactory = (events: RecognitionEvents) => Recognizer | null;

interface SpeechResultList {
  length: number;
  [index: number]: { isFinal: boolean; 0: { transcript: string } };
}

interface SpeechRecognitionLike {
  lang: string;
  continuous: boolean;
  interimResults: boolean;
  onresult: ((event: { results: SpeechResultList }) => void) | null;
  onerror: ((event: { error: string }) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
}

export const webSpeechRecognizer: RecognizerFactory = (events) => {
  const scope = globalThis as unknown as Record<string, unknown>;
  const Speech = (scope.SpeechRecognition ?? scope.webkitSpeechRecognition) as (new () => SpeechRecognitionLike) | undefined;
  if (typeof Speech !== 'function') return null;
  const recognition = new Speech();
  recognition.lang = 'fr-FR';
  recognition.continuous = false;
  recognition.interimResults = true;
  recognition.onresult = (event) => {
    const last = event.results[event.results.length - 1];
    if (last) events.result(last[0].transcript, last.isFinal);
  };
  recognition.onerror = (event) => events.error(event.error);
  recognition.onend = () => events.end();
  return {
    start: () => recognition.start(),
    stop: () => {
      try {
        recognition.stop();
      } catch {
        // Not started: nothing to stop.
      }
    },
  };
};

let factory: RecognizerFactory = webSpeechRecognizer;
let version = 0;

export function setRecognizerFactory(next: RecognizerFactory): void {
  factory = next;
  version += 1;
}

/** Grows with each new factory, so a recogniser made by the previous one is made again. */
export function recognizerVersion(): number {
  return version;
}

export function createRecognizer(events: RecognitionEvents): Recognizer | null {
  return factory(events);
}

/** What the scripted stand-in says once started: an interim text, then a final one, or an error. */
export interface RecognitionScript {
  interim?: string;
  final?: string;
  error?: string;
}

/**
 * A recogniser that plays `script()` on each start, a moment apart, as the
 * web view's would; stopping reports "aborted" and the end, as it does.
 */
export function scriptedRecognizer(script: () => RecognitionScript): RecognizerFactory {
  return (events) => {
    let timers: ReturnType<typeof setTimeout>[] = [];
    const later = (ms: number, run: () => void) => timers.push(setTimeout(run, ms));
    return {
      start() {
        const { interim, final, error } = script();
        if (interim !== undefined) later(50, () => events.result(interim, false));
        if (final !== undefined) later(150, () => events.result(final, true));
        if (error !== undefined) later(150, () => events.error(error));
      },
      stop() {
        timers.forEach(clearTimeout);
        timers = [];
        events.error('aborted');
        events.end();
      },
    };
  };
}
