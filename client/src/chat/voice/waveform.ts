// Levels to the stored waveform, and a stored waveform to bars for drawing. Both read waveforms
// from other members, so any number may arrive.

const clean = (v: number) => (Number.isFinite(v) && v > 0 ? v : 0);

/** Up to n values 0..100, each the square root of its bucket's loudest level against the loudest of all. */
export function waveformOf(levels: readonly number[], n = 64): number[] {
  const L = levels.length;
  const buckets = Math.min(Math.max(0, Math.floor(n)), L);
  if (buckets === 0) return [];
  const peaks: number[] = [];
  for (let f = 0; f < buckets; f++) {
    const start = Math.floor((f * L) / buckets);
    const end = Math.max(start + 1, Math.floor(((f + 1) * L) / buckets));
    let peak = 0;
    for (let i = start; i < end && i < L; i++) peak = Math.max(peak, clean(levels[i]));
    peaks.push(peak);
  }
  const m = Math.max(...peaks);
  if (m === 0) return peaks.map(() => 0);
  return peaks.map((v) => Math.min(100, Math.max(0, Math.round(Math.sqrt(v / m) * 100))));
}

/** Bar heights 0..1: each bar averages its share of the waveform. */
export function barsOf(waveform: readonly number[], bars: number): number[] {
  const count = Math.max(0, Math.floor(bars));
  const L = waveform.length;
  if (L === 0) return new Array(count).fill(0);
  const at = (i: number) => {
    const v = waveform[Math.min(i, L - 1)];
    return Number.isFinite(v) ? Math.min(100, Math.max(0, v)) / 100 : 0;
  };
  const out: number[] = [];
  for (let k = 0; k < count; k++) {
    const start = Math.floor((k * L) / count);
    const end = Math.max(start + 1, Math.ceil(((k + 1) * L) / count));
    let sum = 0;
    for (let i = start; i < end; i++) sum += at(i);
    out.push(sum / (end - start));
  }
  return out;
}
