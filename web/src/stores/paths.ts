// Changes to the mirror arrive as (dotted path, value) pairs. Every segment is an
// object key, ids included: the back end never addresses a list element.

const FORBIDDEN_SEGMENTS = new Set(['__proto__', 'constructor', 'prototype']);

export interface PathUpdate {
  path: string;
  value: unknown;
}

export function isForbiddenPath(path: string): boolean {
  return path.split('.').some((segment) => FORBIDDEN_SEGMENTS.has(segment));
}

function isContainer(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object';
}

/** The value at `path`, or undefined. Inherited members are never followed. */
export function readPath(root: unknown, path: string): unknown {
  let node = root;
  for (const key of path.split('.')) {
    if (!isContainer(node) || !Object.hasOwn(node, key)) return undefined;
    node = node[key];
  }
  return node;
}

function readKeys(root: unknown, keys: readonly string[]): unknown {
  let node = root;
  for (const key of keys) {
    if (!isContainer(node) || !Object.hasOwn(node, key)) return undefined;
    node = node[key];
  }
  return node;
}

function hasPath(root: unknown, keys: readonly string[]): boolean {
  let node = root;
  for (const key of keys) {
    if (!isContainer(node) || !Object.hasOwn(node, key)) return false;
    node = node[key];
  }
  return true;
}

/** Past this many values looked at, two pushed values count as different: a push is compared with the mirror only when that is cheap. */
const SAME_BUDGET = 4096;

/**
 * Whether two values read from the back end's JSON hold the same: numbers,
 * strings, booleans and null by value, arrays element by element, objects key
 * by key in any order. False once more than `SAME_BUDGET` values were looked
 * at, which only costs the push its render.
 */
export function sameJson(a: unknown, b: unknown): boolean {
  let budget = SAME_BUDGET;
  const same = (x: unknown, y: unknown): boolean => {
    if ((budget -= 1) < 0) return false;
    if (x === y) return true;
    if (!isContainer(x) || !isContainer(y)) return false;
    if (Array.isArray(x)) {
      if (!Array.isArray(y) || x.length !== y.length) return false;
      for (let i = 0; i < x.length; i += 1) if (!same(x[i], y[i])) return false;
      return true;
    }
    if (Array.isArray(y)) return false;
    const keys = Object.keys(x);
    if (keys.length !== Object.keys(y).length) return false;
    for (const key of keys) if (!Object.hasOwn(y, key) || !same(x[key], y[key])) return false;
    return true;
  };
  return same(a, b);
}

/** A key an object keeps among its elements (an array index), as record ids are. */
const INDEX_KEY = /^(0|[1-9]\d{0,8})$/;

// A plain key loop: object spread falls back to a path about twenty times
// slower once the call site has seen objects of different shapes, which made a
// push into a map of 5,000 records cost milliseconds. Maps keyed by ids are
// spread at a site of their own, which sees them alone: objects whose keys
// are all ids share one shape, and their elements are copied in one go. The
// loop there makes a list of the 5,000 keys and grows the copy's elements
// key by key, four times the memory for the collector at every push.
function shallowCopy(value: Record<string, unknown>, byId: boolean): Record<string, unknown> {
  if (Array.isArray(value)) return value.slice() as unknown as Record<string, unknown>;
  if (byId) return copyIdMap(value);
  const copy: Record<string, unknown> = {};
  const keys = Object.keys(value);
  for (let i = 0; i < keys.length; i++) copy[keys[i]] = value[keys[i]];
  return copy;
}

function copyIdMap(value: Record<string, unknown>): Record<string, unknown> {
  return { ...value };
}

/** How many own keys each object made here (or counted once) holds. */
const keyCounts = new WeakMap<object, number>();

/**
 * How many keys an object has: counted once per object, and carried over to
 * the copies `applyPaths` makes of it, with the keys it adds or deletes. A
 * count of 5,000 records, read at every push, lists none of them.
 */
export function keyCount(value: object): number {
  let count = keyCounts.get(value);
  if (count === undefined) {
    count = Object.keys(value).length;
    keyCounts.set(value, count);
  }
  return count;
}

/**
 * Applies the updates in order and returns the new root: null deletes (nothing
 * happens when the key is absent), any other value replaces what was there
 * (nothing happens when what is there holds the same, `sameJson`: a record
 * pushed again as it was re-renders none of its views),
 * missing intermediate objects are created, and a path that could reach an
 * object's prototype changes nothing.
 *
 * Only the objects along the changed paths are copied, each at most once per
 * call, so everything else keeps its identity and its views do not re-render.
 * Nothing is frozen: a push into a map of thousands of records stays cheap.
 * When nothing changes, `root` itself comes back.
 */
export function applyPaths<T extends object>(root: T, updates: readonly PathUpdate[]): T {
  const owned = new WeakSet<object>();
  let result: Record<string, unknown> | null = null;
  for (const { path, value } of updates) {
    const keys = path.split('.');
    if (keys.some((segment) => FORBIDDEN_SEGMENTS.has(segment))) continue;
    const deleting = value === null || value === undefined;
    if (deleting ? !hasPath(result ?? root, keys) : sameJson(readKeys(result ?? root, keys), value)) continue;
    if (result === null) {
      result = shallowCopy(root as Record<string, unknown>, false);
      const count = keyCounts.get(root);
      if (count !== undefined) keyCounts.set(result, count);
      owned.add(result);
    }
    const last = keys.pop()!;
    let node = result;
    for (let i = 0; i < keys.length; i += 1) {
      const key = keys[i];
      const next = Object.hasOwn(node, key) ? node[key] : undefined;
      let child: Record<string, unknown>;
      if (isContainer(next)) {
        if (owned.has(next)) child = next;
        else {
          // Written under an id: a map of records, most likely.
          child = shallowCopy(next, INDEX_KEY.test(i + 1 < keys.length ? keys[i + 1] : last));
          const count = keyCounts.get(next);
          if (count !== undefined) keyCounts.set(child, count);
        }
      } else {
        child = {};
      }
      owned.add(child);
      node[key] = child;
      node = child;
    }
    const had = Object.hasOwn(node, last);
    if (deleting) delete node[last];
    else node[last] = value;
    const count = keyCounts.get(node);
    if (count !== undefined && had === deleting) keyCounts.set(node, count + (deleting ? -1 : 1));
  }
  return (result ?? root) as T;
}
