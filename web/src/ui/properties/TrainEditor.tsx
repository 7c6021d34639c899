export function TrainEditor(_: { id: number }) { return null; }
