// Changes to the mirror arrive as (dotted path, value) pairs. Every segment is an
// object key, ids included: the back end never addresses a list element.

const FORBIDDEN_SEGMENTS = new Set(['__proto__', 'constructor', 'prototype']);

export function isForbiddenPath(path: string): boolean {
  return path.split('.').some((segment) => FORBIDDEN_SEGMENTS.has(segment));
}

function isContainer(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object';
}

/**
 * Sets (or with null, deletes) the value at `path` inside `root`, creating
 * missing intermediate objects. A path that could reach an object's prototype
 * changes nothing.
 */
export function applyPath(root: Record<string, unknown>, path: string, value: unknown): void {
  const keys = path.split('.');
  if (keys.some((segment) => FORBIDDEN_SEGMENTS.has(segment))) return;
  const last = keys.pop()!;
  let node = root;
  const deleting = value === null || value === undefined;
  for (const key of keys) {
    const next = Object.hasOwn(node, key) ? node[key] : undefined;
    if (isContainer(next)) {
      node = next;
    } else if (deleting) {
      return;
    } else {
      const created: Record<string, unknown> = {};
      node[key] = created;
      node = created;
    }
  }
  if (deleting) {
    if (Object.hasOwn(node, last)) delete node[last];
  } else {
    node[last] = value;
  }
}

/** The value at `path`, or undefined. */
export function readPath(root: unknown, path: string): unknown {
  let node = root;
  for (const key of path.split('.')) {
    if (!isContainer(node) || !Object.hasOwn(node, key)) return undefined;
    node = node[key];
  }
  return node;
}
