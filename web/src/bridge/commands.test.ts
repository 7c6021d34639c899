import { describe, expect, it } from 'vitest';
import backEndTable from '../../../src/commands/command_table.cpp?raw';
import { COMMAND_NAMES, COMMANDS, FULL_READ_COMMANDS, type CommandRuns } from './commands';

// The back end's table as written in its source: each row a quoted name and
// where the command runs.
function backEndRows(source: string): { name: string; runs: CommandRuns }[] {
  return [...source.matchAll(/"([a-z_][a-z0-9_]*)"\s*,\s*CommandRuns::(Main|Task)\b/g)].map((m) => ({
    name: m[1],
    runs: m[2] === 'Task' ? 'task' : 'main',
  }));
}

/** Names the back end has and the page lacks, and the other way round. */
function drift(source: string): { missing: string[]; extra: string[] } {
  const page = new Set<string>(COMMAND_NAMES);
  const backEnd = new Set(backEndRows(source).map((row) => row.name));
  return {
    missing: [...backEnd].filter((name) => !page.has(name)),
    extra: [...page].filter((name) => !backEnd.has(name)),
  };
}

describe('command list', () => {
  const rows = backEndRows(backEndTable);

  it('reads the back end\'s table', () => {
    // Zero rows would mean the table's form changed and this test checks nothing.
    expect(rows.length).toBeGreaterThan(100);
  });

  it('names exactly the back end\'s commands, in its order, each once', () => {
    expect(drift(backEndTable)).toEqual({ missing: [], extra: [] });
    expect(COMMAND_NAMES).toEqual(rows.map((row) => row.name));
  });

  it('runs each command where the back end does', () => {
    expect(COMMAND_NAMES.map((name) => [name, COMMANDS[name].runs])).toEqual(rows.map((row) => [row.name, row.runs]));
  });

  it('reports a command the back end drops or adds', () => {
    const dropped = backEndTable.replace('{"greet", CommandRuns::Main},', '');
    expect(drift(dropped)).toEqual({ missing: [], extra: ['greet'] });
    const added = backEndTable.replace('{"greet", CommandRuns::Main},', '{"greet", CommandRuns::Main},\n    {"get_weather", CommandRuns::Task},');
    expect(drift(added)).toEqual({ missing: ['get_weather'], extra: [] });
  });

  it('has the 28 reads of the full read, all known', () => {
    expect(FULL_READ_COMMANDS).toHaveLength(28);
    expect(FULL_READ_COMMANDS.every((name) => Object.hasOwn(COMMANDS, name))).toBe(true);
  });
});
