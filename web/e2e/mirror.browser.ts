// The mirror against the real back end: it fills from the full read and follows
// a pushed change of the interaction mode; prints how long the start-up read took.

import { CATALOGUE_COMMANDS, COMMANDS, FULL_READ_COMMANDS as FULL_READ } from '../src/bridge/commands';
import { expect, test } from './harness';

// What the page's start-up and this test call.
const REQUIRED_COMMANDS = [...FULL_READ, ...CATALOGUE_COMMANDS, 'set_interaction_mode', 'set_locale'];

test('the mirror fills from the full read and follows a pushed interaction mode', async ({ app, host, page }) => {
  // Empty arguments: a command that needs some refuses them (400) without running.
  const missing: string[] = [];
  for (const command of REQUIRED_COMMANDS) {
    if ((await host.invoke(command, {})).status === 404) missing.push(command);
  }
  expect(missing, 'commands the back end lacks').toEqual([]);

  const eventsOpen = page.waitForResponse((response) => response.url().endsWith('/events'));
  const replies = new Map<string, number>();
  const batches: Promise<void>[] = [];
  page.on('response', (response) => {
    const match = /\/invoke\/(\w+)$/.exec(response.url());
    if (match && !replies.has(match[1])) replies.set(match[1], response.status());
    // Calls sent together: each with its own status in the reply.
    if (new URL(response.url()).pathname === '/invoke') {
      const calls = JSON.parse(response.request().postData() ?? '[]') as [string, unknown][];
      batches.push(
        response.json().then((answers: [number, unknown][]) =>
          calls.forEach(([command], i) => {
            if (!replies.has(command)) replies.set(command, answers[i][0]);
          }),
        ),
      );
    }
  });
  await app.open();

  // The full read: applied once, with the default project's metadata, every
  // read issued in its order and answered.
  const issued = app.calls.map((call) => call.command).filter((command) => FULL_READ.includes(command));
  expect(issued).toEqual([...FULL_READ]);
  const unknown = app.calls.map((call) => call.command).filter((command) => !command.startsWith('shell:') && !Object.hasOwn(COMMANDS, command));
  expect(unknown, 'calls outside the page command list').toEqual([]);

  // The start-up read: the 28 reads and the catalogue, side by side.
  const startup = await app.waitForStartupRead();
  await expect(page.locator('.fvu-error-toast')).toHaveCount(0);
  await Promise.all(batches);
  for (const command of FULL_READ) expect(replies.get(command), `${command} answered`).toBe(200);
  const count = (command: string) => app.callsOf(command).length;
  const definitions = await host.invoke('get_track_definitions');
  expect(count('get_track_definition')).toBe((definitions.value as unknown[]).length);
  const catalogueCalls = CATALOGUE_COMMANDS.reduce((sum, command) => sum + count(command), 0);
  console.log(
    `e2e start-up read: ${startup.toFixed(1)} ms for ${FULL_READ.length} reads and the catalogue ` +
      `(${count('get_track_definition')} definitions, ${count('get_path')} paths, ${count('get_port')} ports: ` +
      `${catalogueCalls} calls)`,
  );

  const metadata = (await host.invoke('get_project_metadata')).value as { name: string };
  await expect(page.locator('.fvu-app')).toHaveAttribute('data-project-name', metadata.name);
  const mode = (await host.invoke('get_interaction_mode')).value as string;
  await expect(page.locator('.fvu-app')).toHaveAttribute('data-app-mode', mode);

  // A pushed change: the page sends set_interaction_mode on its own origin and
  // session, and the back end's "interaction_mode" update reaches the mirror
  // through the event stream, not through another full read. The call goes
  // around the page's own mode action on purpose: that action shows the new
  // mode before the back end confirms it.
  await eventsOpen;
  const target = mode === 'Manual' ? 'Auto' : 'Manual';
  const set = await page.evaluate(async (next) => {
    const response = await fetch('/invoke/set_interaction_mode', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ mode: next }),
      credentials: 'same-origin',
    });
    return { status: response.status, text: await response.text() };
  }, target);
  expect(set).toEqual({ status: 200, text: 'null' });
  await expect(page.locator('.fvu-app')).toHaveAttribute('data-app-mode', target);
  expect(await app.snapshotVersion(), 'the mode came with a push, not a refetch').toBe(1);
  expect((await host.invoke('get_interaction_mode')).value).toBe(target);

  await app.shot('e2e-mirror');
});
