export function BlockEditor(_: { blockId: number | null }) {
  return null;
}
