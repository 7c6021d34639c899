import { describe, expect, it } from 'vitest';
import { commandFromReply, extractReply, installErrorText, isRunnable, normaliseSentence, orderText, type VoiceMirror } from './voice';

const MIRROR: VoiceMirror = {
  locomotives: { 1: { id: 1, name: 'BB67000' }, 3: { id: 3, name: 'CC 72000' } },
  blocks: { 2: { id: 2, name: 'Gare' }, 5: { id: 5, name: 'Dépôt' } },
  actuators: {
    7: { id: 7, track_id: 40, address: 4 },
    2: { id: 2, track_id: 41, address: 9 },
    9: { id: 9, track_id: 42, address: 9 },
    4: { id: 4, track_id: 43, address: 0 },
  },
};

describe('voice sentences', () => {
  it.each([
    ['Bascule l’aiguillage Quatre', 'bascule l’aiguillage 4'],
    ['vitesse dix pour une BB', 'vitesse 10 pour 1 bb'],
    ['zéro un deux trois cinq six sept huit neuf', '0 1 2 3 5 6 7 8 9'],
    // Whole words only.
    ['la lune et le sixième canton, deuxième', 'la lune et le sixième canton, deuxième'],
    ['aiguillage-trois', 'aiguillage-3'],
  ])('%j normalised', (sentence, normalised) => {
    expect(normaliseSentence(sentence)).toBe(normalised);
  });

  it.each([
    ['JSON', 'Sure: {"action": "STOP", "locomotive": "X1234"} done', { action: 'STOP', locomotive: 'X1234' }],
    ['single quotes', "{'action': 'START', 'locomotive': 'BB67000'}", { action: 'START', locomotive: 'BB67000' }],
    ['bare keys', '{action: "TOGGLE", turnout: "4"}', { action: 'TOGGLE', turnout: '4' }],
    ['key-value text', 'Action: STOP\nlocomotive = 3', { action: 'STOP', locomotive: '3' }],
    ['key-value text in French', 'action=SPEED, target: "BB67000", vitesse: 40', { action: 'SPEED', target: 'BB67000', vitesse: '40' }],
    ['broken braces', '{action: STOP', null],
    ['garbage in braces', '{ this is not JSON at all }', null],
    ['garbage', 'I did not understand.', null],
    ['an array', '[{"action": "STOP"}]', { action: 'STOP' }],
  ])('reads a reply of %s', (_name, reply, fields) => {
    expect(extractReply(reply)).toEqual(fields);
  });
});

describe('voice orders', () => {
  it.each([
    ['start by name, ignoring case', { action: 'start', locomotive: 'bb67000' }, { action: 'START', locomotive: { name: 'BB67000', id: 1 } }],
    ['stop by the id text', { action: 'STOP', locomotive: '3' }, { action: 'STOP', locomotive: { name: 'CC 72000', id: 3 } }],
    ['stop through "target"', { action: 'STOP', target: 'BB67000' }, { locomotive: { name: 'BB67000', id: 1 } }],
    ['an unknown locomotive', { action: 'START', locomotive: 'Z99' }, { error: 'Locomotive "Z99" introuvable.' }],
    ['no locomotive', { action: 'STOP' }, { error: 'Aucune locomotive spécifiée.' }],
    ['travel', { action: 'TRAVEL', locomotive: 'BB67000', destination: 'gare' }, { block: { name: 'Gare', id: 2 } }],
    ['travel to an unknown block', { action: 'TRAVEL', locomotive: 'BB67000', block: 'Port' }, { error: 'Canton "Port" introuvable.' }],
    ['travel without a block', { action: 'TRAVEL', locomotive: 'BB67000' }, { error: 'Aucun canton spécifié.' }],
    ['toggle by address', { action: 'TOGGLE', turnout: '4' }, { turnout: { name: 'Aiguillage 4', id: 40 } }],
    ['toggle through "aiguillage"', { action: 'TOGGLE', aiguillage: '4' }, { turnout: { name: 'Aiguillage 4', id: 40 } }],
    ['toggle of a shared address: the lowest actuator id', { action: 'TOGGLE', target: '9' }, { turnout: { name: 'Aiguillage 9', id: 41 } }],
    ['toggle of address 0', { action: 'TOGGLE', turnout: '0' }, { error: 'Aiguillage "0" introuvable.' }],
    ['toggle of a name', { action: 'TOGGLE', turnout: 'nord' }, { error: 'Aiguillage "nord" introuvable.' }],
    ['toggle without a turnout', { action: 'TOGGLE' }, { error: 'Aucun aiguillage spécifié.' }],
    ['speed', { action: 'SPEED', locomotive: 'BB67000', speed: '40,5' }, { speed: 40.5 }],
    ['speed as "vitesse"', { action: 'SPEED', locomotive: 'BB67000', vitesse: 60 }, { speed: 60 }],
    ['speed missing, over the locomotive error', { action: 'SPEED', locomotive: 'Z99' }, { error: 'Vitesse non spécifiée.' }],
    ['speed that is no number', { action: 'SPEED', locomotive: 'BB67000', speed: 'vite' }, { error: 'Vitesse non spécifiée.' }],
    ['an action it does not know', { action: 'JUMP', locomotive: 'BB67000' }, { action: 'UNKNOWN' }],
    ['no action', { locomotive: 'BB67000' }, { action: 'UNKNOWN' }],
  ])('%s', (_name, fields, expected) => {
    expect(commandFromReply(fields, 'phrase', MIRROR)).toMatchObject({ originalText: 'phrase', ...expected });
  });

  it('an unreadable reply is not understood, and no error is made up', () => {
    const command = commandFromReply(null, 'phrase', MIRROR);
    expect(command).toEqual({ action: 'UNKNOWN', originalText: 'phrase' });
    expect(isRunnable(command)).toBe(false);
    expect(orderText(command)).toEqual({ key: 'voice.command.unrecognized', params: {} });
  });

  it.each([
    [{ action: 'START', locomotive: 'BB67000' }, 'voice.command.start', { loco: 'BB67000' }, true],
    [{ action: 'SPEED', locomotive: 'BB67000' }, 'voice.command.speed', { loco: 'BB67000', speed: '???' }, false],
    [{ action: 'TRAVEL', locomotive: 'BB67000' }, 'voice.command.travel', { loco: 'BB67000', block: '???' }, false],
    [{ action: 'TOGGLE' }, 'voice.command.toggle', { turnout: '???' }, false],
  ])('the order of %j', (fields, key, params, runnable) => {
    const command = commandFromReply(fields, '', MIRROR);
    expect(orderText(command)).toEqual({ key, params });
    expect(isRunnable(command)).toBe(runnable);
  });

  it.each([
    ['voice.error.wrong_archive', { key: 'voice.error.wrong_archive', params: { name: 'voice-command-2.0.1.zip' } }],
    ['voice.error.archive_not_found', { key: 'voice.error.archive_not_found', params: { name: 'voice-command-2.0.1.zip' } }],
    ['No space left on device', { key: 'voice.error.install_failed', params: { error: 'No space left on device' } }],
  ])('install failure %j', (error, expected) => {
    expect(installErrorText(error, 'voice-command-2.0.1.zip')).toEqual(expected);
  });
});
