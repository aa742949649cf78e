/** Our own texts are Chinese; anything else came from the engine or the system underneath. */
const OWN_TEXT = /[\u3400-\u9fff]/;

export const FALLBACK_ERROR = '出错了，请重试。';

function rawText(e: unknown): string | null {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && typeof (e as { message?: unknown }).message === 'string') {
    return (e as { message: string }).message;
  }
  return null;
}

/**
 * Text to show for a failed call: the host's own sentence when it sent one. An engine's or a
 * system's English message ("Failed to construct 'URL': …") is not shown; `fallback` is, and the
 * original goes to the page's console.
 */
export function errorText(e: unknown, fallback = FALLBACK_ERROR): string {
  const text = rawText(e);
  if (text && OWN_TEXT.test(text)) return text;
  if (text) console.warn('[workbench] failure shown as', JSON.stringify(fallback) + ':', text);
  return fallback;
}
