// Rise-in and shrink-out of tabs: width grows from nothing so the neighbours
// make room smoothly. No motion when the system asks for reduced motion.

import { cubicOut } from 'svelte/easing';
import type { TransitionConfig } from 'svelte/transition';
import { prefersReducedMotion } from '../lib/motion';

export function tabMotion(node: HTMLElement, opts: { enabled: boolean }): TransitionConfig {
  if (!opts.enabled || prefersReducedMotion()) return { duration: 0 };
  const width = node.getBoundingClientRect().width;
  return {
    duration: 180,
    easing: cubicOut,
    css: (t) =>
      `min-width:0;max-width:${t * width}px;opacity:${t};transform:translateY(${(1 - t) * 6}px)`,
  };
}
