// Every user action the page offers, registered once by name, so that a menu
// item, a keyboard shortcut, a button and the assistant all perform the same
// action. Components look actions up here (or import the action object) and
// never call the bridge themselves.

export interface Action<Args = void> {
  /** Unique, snake_case: "undo", "save_project", "set_interaction_mode". */
  readonly name: string;
  perform(args: Args): unknown;
  /** Shortcuts such as "Mod+Z" or "Mod+Shift+S"; Mod is Ctrl, or Cmd on a Mac keyboard. */
  readonly keys?: readonly string[];
}

// The registry holds actions of every argument type; callers that know the
// action's type use the object they registered.
type AnyAction = Action<any>;

const actions = new Map<string, AnyAction>();

/** Adds an action; a second action of the same name is a programming error. */
export function registerAction<Args = void>(action: Action<Args>): Action<Args> {
  // The development server re-runs a changed module, which registers its actions again.
  if (actions.has(action.name) && !import.meta.hot) throw new Error(`action "${action.name}" is registered twice`);
  actions.set(action.name, action);
  return action;
}

export function findAction(name: string): AnyAction | undefined {
  return actions.get(name);
}

export function registeredActions(): AnyAction[] {
  return [...actions.values()];
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

/** "Mod+Shift+Z" for a press; letters in lower case, so Shift does not change the letter. */
export function shortcutOf(press: KeyPress): string {
  const parts: string[] = [];
  if (press.ctrlKey || press.metaKey) parts.push('Mod');
  if (press.altKey) parts.push('Alt');
  if (press.shiftKey) parts.push('Shift');
  parts.push(press.key.length === 1 ? press.key.toLowerCase() : press.key);
  return parts.join('+');
}

function normalise(shortcut: string): string {
  const parts = shortcut.split('+');
  const key = parts.pop()!;
  return [...parts, key.length === 1 ? key.toLowerCase() : key].join('+');
}

/** The action a key press performs, if any. */
export function actionForKey(press: KeyPress): AnyAction | undefined {
  const pressed = shortcutOf(press);
  return registeredActions().find((action) => action.keys?.some((keys) => normalise(keys) === pressed));
}
