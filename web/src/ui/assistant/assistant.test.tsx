// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import i18next from 'i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fitFrameTask, greetNewProject, openTopicLink } from '../../actions/assistant';
import { setTransport } from '../../bridge';
import { flushPromises, MockTransport } from '../../bridge/mock';
import '../../i18n';
import { factsWith } from '../../lib/assistant/fixtures';
import { assistantStore, initialAssistantState, useAssistantStore } from '../../stores/assistantStore';
import { initialEditState, useEditStore } from '../../stores/editStore';
import { initialMirror, projectStore } from '../../stores/projectStore';
import { useSidebarStore } from '../../stores/sidebarStore';
import { AssistantItem } from './AssistantItem';

let mock: MockTransport;

const FACTS = factsWith({ projectId: 'p', tracks: 3 });

const LINK = { id: 'tutorial_frame', kind: 'tutorial', fr: 'cadre-du-reseau', en: 'baseboard' } as const;

const withScale = (scale: string | null) =>
  useEditStore.setState({ projectMetadata: { ...(useEditStore.getState().projectMetadata ?? {}), scale } as never });

const bubble = () => useAssistantStore.getState().bubble;

beforeEach(() => {
  projectStore.store.setState(initialMirror(), true);
  useEditStore.setState(initialEditState(), true);
  useAssistantStore.setState({ ...initialAssistantState(), facts: FACTS }, true);
  mock = new MockTransport();
  setTransport(mock);
});

afterEach(() => {
  cleanup();
  setTransport(null);
  vi.useRealTimers();
});

describe('fitting the baseboard', () => {
  it.each([
    { name: 'without a project scale', scale: null, refuse: false, sent: 0 },
    { name: 'refused by the back end', scale: 'HO', refuse: true, sent: 1 },
  ])('$name: only the "task_failed" cheer, the panel stays', async ({ scale, refuse, sent }) => {
    withScale(scale);
    if (refuse) mock.fail('set_baseboard', 'the board is refused');
    else mock.on('set_baseboard', null);
    assistantStore.openTopic('frame');
    render(<AssistantItem />);
    await userEvent.setup().click(screen.getByTestId('assistant-do-it'));
    await act(flushPromises);
    expect(mock.calls.filter((call) => call.command === 'set_baseboard')).toHaveLength(sent);
    expect(bubble()).toEqual({ kind: 'cheer', id: 'task_failed' });
    expect(useAssistantStore.getState().open).toBe(true);
    const shown = screen.getByTestId('assistant-bubble');
    expect(shown.dataset.cheer).toBe('task_failed');
    expect(shown.dataset.success).toBeUndefined();
  });

  it('sends a rectangle round the tracks, closes the panel, reveals the baseboard and cheers', async () => {
    withScale('N');
    mock.on('set_baseboard', null);
    useSidebarStore.setState({ collapsed: true });
    assistantStore.openTopic('frame');
    render(<AssistantItem />);
    await act(() => fitFrameTask());
    const [call] = mock.calls.filter((c) => c.command === 'set_baseboard');
    const board = (call.args as { baseboard: { outline: unknown[]; template: { type: string } } }).baseboard;
    expect(board.template.type).toBe('Rectangle');
    expect(board.outline).toHaveLength(4);
    expect(useAssistantStore.getState().open).toBe(false);
    expect(useSidebarStore.getState().collapsed).toBe(false);
    expect(useSidebarStore.getState().items.find((item) => item.id === 'baseboard')?.isExpanded).toBe(true);
    expect(screen.getByTestId('assistant-bubble').dataset.success).toBe('true');
    expect(bubble()).toEqual({ kind: 'cheer', id: 'frame_fitted' });
  });
});

describe('tutorial links', () => {
  it('opens the address through the shell', async () => {
    mock.on('shell:open_url', null);
    expect(await openTopicLink(LINK, 'fr-FR')).toBe(true);
    const [call] = mock.calls;
    expect(call.command).toBe('shell:open_url');
    expect(String(call.args.url)).toMatch(/^https:\/\/.+\/fr\/tutoriels\/cadre-du-reseau$/);
    expect(bubble()).toBeNull();
  });

  it('a refused opening cheers "link_failed"', async () => {
    mock.fail('shell:open_url', 'no browser');
    assistantStore.openTopic('frame');
    render(<AssistantItem />);
    await userEvent.setup().click(screen.getByTestId('assistant-link-tutorial_frame'));
    await act(flushPromises);
    expect(bubble()).toEqual({ kind: 'cheer', id: 'link_failed' });
    expect(screen.getByTestId('assistant-bubble').dataset.cheer).toBe('link_failed');
  });
});

describe('the bubble', () => {
  it('an offer folds after 14 s, but not while the pointer is over it; folded, it leaves a dot on the button', async () => {
    vi.useFakeTimers();
    render(<AssistantItem />);
    act(() => assistantStore.say({ kind: 'offer', id: 'frame_fit', folded: false }));
    const shown = screen.getByTestId('assistant-bubble');
    act(() => shown.dispatchEvent(new PointerEvent('pointerover', { bubbles: true })));
    await act(() => vi.advanceTimersByTimeAsync(15000));
    expect(bubble()).toEqual({ kind: 'offer', id: 'frame_fit', folded: false });
    act(() => shown.dispatchEvent(new PointerEvent('pointerout', { bubbles: true })));
    expect(bubble()).toEqual({ kind: 'offer', id: 'frame_fit', folded: true });
    expect(screen.queryByTestId('assistant-bubble')).toBeNull();
    expect(screen.getByTestId('assistant-dot')).toBeTruthy();
    expect(screen.getByTestId('assistant-button').title).toBe(i18next.t('assistant.button_waiting_tt'));
  });

  it('a cheer goes after 9 s; the close button removes a bubble at once', async () => {
    vi.useFakeTimers();
    render(<AssistantItem />);
    act(() => assistantStore.say({ kind: 'cheer', id: 'rolling' }));
    await act(() => vi.advanceTimersByTimeAsync(8900));
    expect(bubble()).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(bubble()).toBeNull();
    act(() => assistantStore.say({ kind: 'offer', id: 'frame_fit', folded: false }));
    act(() => screen.getByTestId('assistant-dismiss').click());
    expect(bubble()).toBeNull();
  });
});

describe('the panel', () => {
  it('Escape only closes it: other listeners never see the key', async () => {
    const user = userEvent.setup();
    const seen = vi.fn();
    window.addEventListener('keydown', seen);
    render(<AssistantItem />);
    await user.click(screen.getByTestId('assistant-button'));
    expect(screen.getByTestId('assistant-panel')).toBeTruthy();
    await user.keyboard('{Escape}');
    expect(screen.queryByTestId('assistant-panel')).toBeNull();
    expect(seen).not.toHaveBeenCalled();
    await user.keyboard('{Escape}');
    expect(seen).toHaveBeenCalledTimes(1);
    window.removeEventListener('keydown', seen);
  });

  it('a press outside closes it; a press inside does not', async () => {
    const user = userEvent.setup();
    render(
      <>
        <button type="button">elsewhere</button>
        <AssistantItem />
      </>,
    );
    await user.click(screen.getByTestId('assistant-button'));
    await user.click(screen.getByTestId('assistant-panel'));
    expect(useAssistantStore.getState().open).toBe(true);
    await user.click(screen.getByText('elsewhere'));
    expect(useAssistantStore.getState().open).toBe(false);
  });

  it('closes when the hand leaves "none"', async () => {
    render(<AssistantItem />);
    act(() => assistantStore.show());
    act(() => useAssistantStore.setState({ facts: { ...FACTS, hand: 'piece' } }));
    await flushPromises();
    expect(useAssistantStore.getState().open).toBe(false);
  });

  it.each([
    { muted: false, open: true },
    { muted: true, open: false },
  ])('a new project opens the home view unless muted ($muted)', ({ muted, open }) => {
    useAssistantStore.setState({ global: { introduced: true, muted }, topic: 'rolling' });
    greetNewProject();
    expect(useAssistantStore.getState().open).toBe(open);
    if (open) expect(useAssistantStore.getState().topic).toBeNull();
  });
});
