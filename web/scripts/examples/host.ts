// A headless host of the generator's own, on a fresh data folder, and the
// commands sent to it as the page sends them (POST /invoke/<name>). A refused
// command throws with its name, its arguments and the back end's text.

/// <reference types="node" />

import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { CommandArgList, CommandName, CommandReply } from '../../src/bridge/commands';

const START_TIMEOUT_MS = 60_000;

export class Host {
  private constructor(
    private readonly child: ChildProcess,
    private readonly origin: string,
    private readonly token: string,
    readonly dataDir: string,
  ) {}

  static start(executable: string): Promise<Host> {
    const dataDir = mkdtempSync(join(tmpdir(), 'ferrovanta-examples-'));
    return new Promise((resolve, reject) => {
      const child = spawn(executable, ['--port', '0', '--sensor-node-port', '0'], {
        env: { ...process.env, FERROVANTA_DATA_DIR: dataDir, GSETTINGS_BACKEND: 'memory' },
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      let stdout = '';
      let stderr = '';
      const timer = setTimeout(() => reject(new Error(`the host did not start within ${START_TIMEOUT_MS} ms\n${stderr}`)), START_TIMEOUT_MS);
      child.stdout!.on('data', (chunk) => {
        stdout += chunk;
        const match = /listening (http:\/\/127\.0\.0\.1:\d+) token=(\S+)/.exec(stdout);
        if (match) {
          clearTimeout(timer);
          resolve(new Host(child, match[1], match[2], dataDir));
        }
      });
      child.stderr!.on('data', (chunk) => (stderr += chunk));
      child.on('error', (error) => {
        clearTimeout(timer);
        reject(error);
      });
      child.on('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`the host exited (${code}) before listening\n${stderr}`));
      });
    });
  }

  async invoke<C extends CommandName>(command: C, ...rest: CommandArgList<C>): Promise<CommandReply<C>> {
    const args = rest[0] ?? {};
    const response = await fetch(`${this.origin}/invoke/${command}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Ferrovanta-Token': this.token },
      body: JSON.stringify(args),
    });
    const text = await response.text();
    let value: unknown = null;
    if (text !== '') {
      try {
        value = JSON.parse(text);
      } catch {
        value = text;
      }
    }
    if (response.status !== 200) {
      const said = typeof value === 'string' ? value : JSON.stringify(value);
      throw new Error(`${command} was refused: ${said}\narguments: ${JSON.stringify(args)}`);
    }
    return value as CommandReply<C>;
  }

  stop(): Promise<void> {
    return new Promise((resolve) => {
      const done = () => {
        rmSync(this.dataDir, { recursive: true, force: true });
        resolve();
      };
      if (this.child.exitCode !== null || this.child.signalCode !== null) return done();
      this.child.removeAllListeners('exit');
      this.child.once('exit', done);
      this.child.kill('SIGTERM');
    });
  }
}
