// Update ranges folded together before they go up: each range is a buffer
// call of its own, and a call costs more than copying the few kilobytes of
// unchanged items that lie between two nearby ranges. Hundreds of tracks
// raised at once move thousands of joint markers spread over one buffer.

/** Items of unchanged data (16 KB of 32-bit values) worth uploading to spare a buffer call. */
export const UPLOAD_GAP = 4096;

interface Ranged {
  updateRanges: { start: number; count: number }[];
}

/** Sorts an attribute's update ranges and folds those less than `gap` items apart into one. */
export function coalesceRanges(attribute: Ranged, gap = UPLOAD_GAP): void {
  const ranges = attribute.updateRanges;
  if (ranges.length < 2) return;
  ranges.sort((a, b) => a.start - b.start);
  let k = 0;
  for (let i = 1; i < ranges.length; i += 1) {
    const last = ranges[k];
    const range = ranges[i];
    if (range.start <= last.start + last.count + gap) last.count = Math.max(last.count, range.start + range.count - last.start);
    else ranges[++k] = range;
  }
  ranges.length = k + 1;
}
