// The tab list is one stop of the Tab key; inside it the arrow keys move between the tabs
// (round at the ends), Home and End go to the first and last.

/** The index the keyboard moves to from `at` among `count` tabs, or null when the key is not ours. */
export function rovingTarget(key: string, at: number, count: number): number | null {
  if (count < 1) return null;
  const from = Math.min(Math.max(at, 0), count - 1);
  switch (key) {
    case 'ArrowRight':
      return (from + 1) % count;
    case 'ArrowLeft':
      return (from - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}
