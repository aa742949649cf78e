// Which page a web view shows is decided by the hash alone: the host opens the
// same index.html in every fixed view with a different "#/…".

export type Route =
  | { name: 'tabs' }
  | { name: 'pane'; slot: number }
  | { name: 'overlay' }
  | { name: 'dock-divider' }
  | { name: 'divider'; slot: number }
  | { name: 'downloads' }
  | { name: 'connect'; hash: string };

export function parseRoute(hash: string): Route {
  if (hash === '#/tabs') return { name: 'tabs' };
  if (hash === '#/overlay') return { name: 'overlay' };
  if (hash === '#/dock-divider') return { name: 'dock-divider' };
  if (hash === '#/downloads') return { name: 'downloads' };
  let m = /^#\/pane\/(\d)$/.exec(hash);
  if (m) return { name: 'pane', slot: Number(m[1]) };
  m = /^#\/divider\/(\d)$/.exec(hash);
  if (m) return { name: 'divider', slot: Number(m[1]) };
  return { name: 'connect', hash };
}

/** Every workbench chrome page is a fixed, non-scrolling strip; only the connect screen is a document. */
export function isChromeRoute(route: Route): boolean {
  return route.name !== 'connect';
}
