// Where a project's own view choices are kept in local storage. Nearly every
// project carries the id "default-id" (new projects, files without metadata),
// so that id alone would mix the choices of unrelated projects: such a
// project is told apart by its file, and without a file it has no key at all
// (its choices stay in memory until it is saved).

export const DEFAULT_PROJECT_ID = 'default-id';

/** The storage key under `prefix` of the project with this id and file; null when it has none. */
export function projectStorageKey(prefix: string, id: string | null | undefined, path: string | null | undefined): string | null {
  if (typeof id !== 'string' || id === '') return null;
  if (id !== DEFAULT_PROJECT_ID) return prefix + id;
  if (typeof path !== 'string' || path === '') return null;
  return `${prefix}${id}:${path}`;
}
