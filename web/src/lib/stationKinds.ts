// The command-station kinds the project settings offer, in the selector's order.

export type StationKind = 'Z21' | 'ECoS' | 'Lenz';

export interface StationKindInfo {
  kind: StationKind;
  label: string;
  defaultId: string;
  /** None for a serial station. */
  defaultPort: number | null;
  transport: 'UDP' | 'TCP' | 'USB';
}

export const STATION_KINDS: readonly StationKindInfo[] = [
  { kind: 'Z21', label: 'Z21', defaultId: 'z21', defaultPort: 21105, transport: 'UDP' },
  { kind: 'ECoS', label: 'ECoS', defaultId: 'ecos', defaultPort: 15471, transport: 'TCP' },
  { kind: 'Lenz', label: 'Lenz LZV200 (USB)', defaultId: 'lenz', defaultPort: null, transport: 'USB' },
];

/** The factory address of a network station, the first host offered. */
export const DEFAULT_STATION_HOST = '192.168.0.111';

export function stationKindInfo(kind: unknown): StationKindInfo | undefined {
  return STATION_KINDS.find((info) => info.kind === kind);
}

/** A kind's label; an unknown kind shows as it is, none as "". */
export function stationKindLabel(kind: unknown): string {
  if (typeof kind !== 'string') return '';
  return stationKindInfo(kind)?.label ?? kind;
}
