// The structures' outlines of one look drawn as one fat line: every outline's
// segments one after another in one geometry, each outline's dashes running
// on from its own start (not from the end of the one before it), as they
// would on a line of its own.

/** One fat line's segments (start and end, x y z each) and the distance along its own outline at each end. */
export interface MergedOutlines {
  segments: Float32Array;
  distances: Float32Array;
}

/**
 * The segments between the consecutive points of each outline (x, y, z
 * triples, the closing point included), and their distances as a line of
 * their own counts them: from 0 at the outline's first point, summed in
 * single precision over the points as stored.
 */
export function mergeOutlines(parts: readonly (readonly number[])[]): MergedOutlines {
  let count = 0;
  for (const points of parts) count += Math.max(0, points.length / 3 - 1);
  const segments = new Float32Array(6 * count);
  const distances = new Float32Array(2 * count);
  let s = 0;
  let j = 0;
  for (const points of parts) {
    const first = j;
    for (let i = 0; i + 3 < points.length; i += 3) {
      for (let k = 0; k < 6; k += 1) segments[s + k] = points[i + k];
      const dx = segments[s] - segments[s + 3];
      const dy = segments[s + 1] - segments[s + 4];
      const dz = segments[s + 2] - segments[s + 5];
      distances[j] = j === first ? 0 : distances[j - 1];
      distances[j + 1] = distances[j] + Math.sqrt(dx * dx + dy * dy + dz * dz);
      s += 6;
      j += 2;
    }
  }
  return { segments, distances };
}

/**
 * A merge that stays the same while its outlines are the same arrays in the
 * same order: a rebuild that moved none of them hands the line nothing new to
 * upload.
 */
export function keptMerge(): (parts: readonly (readonly number[])[]) => MergedOutlines {
  let last: { parts: readonly (readonly number[])[]; merged: MergedOutlines } | null = null;
  return (parts) => {
    if (last && last.parts.length === parts.length && last.parts.every((p, i) => p === parts[i])) return last.merged;
    last = { parts: [...parts], merged: mergeOutlines(parts) };
    return last.merged;
  };
}
