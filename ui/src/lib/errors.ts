/**
 * A failed host call: the host's code (what a page decides by) and its text, a short Chinese
 * sentence for the person. Anything else a promise rejects with (an engine's or the system's
 * own error, in English) is not ours to show.
 */
export interface HostFailure {
  code: string;
  text: string;
}

export const FALLBACK_ERROR = '出错了，请重试。';

export function isHostFailure(e: unknown): e is HostFailure {
  return (
    !!e &&
    typeof e === 'object' &&
    typeof (e as HostFailure).code === 'string' &&
    typeof (e as HostFailure).text === 'string'
  );
}

/**
 * Text to show for a failed call: the host's own sentence when the host failed it. An engine's
 * or a system's message ("Failed to construct 'URL': …") is not shown; `fallback` is, and the
 * original goes to the page's console.
 */
export function errorText(e: unknown, fallback = FALLBACK_ERROR): string {
  if (isHostFailure(e)) return e.text;
  console.warn('[workbench] failure shown as', JSON.stringify(fallback) + ':', e);
  return fallback;
}
