// Tabs scrolled out of the list: how many lie past each edge, so the bar can say so.

export interface Span {
  left: number;
  right: number;
}

export interface Overflow {
  before: number;
  after: number;
}

/**
 * Counts the tabs not wholly inside [viewLeft, viewRight] on each side. A tab cut by an edge
 * counts: its title is not readable either. Half a pixel of rounding is forgiven.
 */
export function hiddenTabs(tabs: Span[], viewLeft: number, viewRight: number): Overflow {
  let before = 0;
  let after = 0;
  for (const t of tabs) {
    if (t.left < viewLeft - 0.5) before++;
    else if (t.right > viewRight + 0.5) after++;
  }
  return { before, after };
}
