// The track catalogue's read: the list of definitions, then each definition,
// then each distinct path and port they name: one call per definition and one
// per path and port, each path and port read as soon as the first definition
// naming it arrives. The page runs it on its main thread, or the stream worker
// runs it over HTTP (eventStream.ts), where the page's own work cannot hold up
// its rounds. Inside the desktop window the host gives the same records in one
// reply (get_track_catalogue, see webkit.ts).

import type { Call, Settled } from './transport';
import type { DefinitionPath, DefinitionPort, TrackDefinition } from './types';

/** The catalogue as the mirror keeps it: definitions by id, paths by "definition_path", ports by id. */
export interface CatalogueRecords {
  definitions: Record<string, TrackDefinition>;
  paths: Record<string, DefinitionPath>;
  ports: Record<string, DefinitionPort>;
}

/** One catalogue call; rejects with the back end's error. */
export type CatalogueRead = (command: 'get_track_definitions' | 'get_track_definition' | 'get_path' | 'get_port', args: Record<string, unknown>) => Promise<unknown>;

/** Reads the whole catalogue through `read`; rejects with the first failure. */
export async function readCatalogue(read: CatalogueRead): Promise<CatalogueRecords> {
  const pathReads = new Map<number, Promise<DefinitionPath | null>>();
  const portReads = new Map<number, Promise<DefinitionPort | null>>();
  const once = <T>(reads: Map<number, Promise<T>>, id: number, command: 'get_path' | 'get_port') => {
    let pending = reads.get(id);
    if (!pending) {
      pending = read(command, { id }) as Promise<T>;
      reads.set(id, pending);
    }
    return pending;
  };
  const ids = ((await read('get_track_definitions', {})) ?? []) as number[];
  const pieces = await Promise.all(
    ids.map(async (id) => {
      const definition = (await read('get_track_definition', { id })) as TrackDefinition | null | undefined;
      if (definition === null || definition === undefined) return null;
      const [paths, ports] = await Promise.all([
        Promise.all((definition.paths ?? []).map((pathId) => once(pathReads, pathId, 'get_path'))),
        Promise.all((definition.ports ?? []).map((portId) => once(portReads, portId, 'get_port'))),
      ]);
      return { id, definition, paths, ports };
    }),
  );
  const records: CatalogueRecords = { definitions: {}, paths: {}, ports: {} };
  for (const piece of pieces) {
    if (!piece) continue;
    const { id, definition } = piece;
    records.definitions[String(id)] = definition;
    (definition.paths ?? []).forEach((pathId, i) => {
      const path = piece.paths[i];
      if (path !== null && path !== undefined) records.paths[`${id}_${pathId}`] = path;
    });
    (definition.ports ?? []).forEach((portId, i) => {
      const port = piece.ports[i];
      if (port !== null && port !== undefined) records.ports[String(portId)] = port;
    });
  }
  return records;
}

/**
 * A catalogue read that sends the calls made together (in one task, and in
 * the promise callbacks already queued when the first was made) as one
 * message through `send`, which answers each call in order.
 */
export function gatherCalls(send: (calls: Call[]) => Promise<Settled[]>): CatalogueRead {
  let gathered: { call: Call; resolve: (value: unknown) => void; reject: (error: unknown) => void }[] = [];
  const flush = () => {
    const waiting = gathered;
    gathered = [];
    send(waiting.map(({ call }) => call)).then(
      (settled) =>
        waiting.forEach(({ resolve, reject }, i) => {
          const outcome = settled[i];
          if (outcome?.ok) resolve(outcome.value);
          else reject(outcome ? outcome.error : 'no reply');
        }),
      (error) => waiting.forEach(({ reject }) => reject(error)),
    );
  };
  return (command, args) =>
    new Promise((resolve, reject) => {
      if (gathered.length === 0) queueMicrotask(flush);
      gathered.push({ call: { command, args }, resolve, reject });
    });
}
