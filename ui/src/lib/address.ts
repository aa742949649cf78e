// Turns what the user typed into the address box into the address to open:
// a full address is normalised by the page's own URL parser (the same one the
// engine uses), something that looks like a host gets "https://", and anything
// else becomes a web search.

export const SEARCH_PREFIX = 'https://www.bing.com/search?q=';

const SCHEME = /^https?:\/\//i;

// Labels of anything but white space and URL delimiters, each followed by a dot,
// then a last label of two or more letters in any script, an optional port of
// 1–5 digits and an optional path, query or fragment without white space.
const DOTTED_HOST = /^(?:[^\s/?#:.]+\.)+\p{L}{2,}(?::\d{1,5})?(?:[/?#]\S*)?$/u;
const IPV4_HOST = /^\d{1,3}(?:\.\d{1,3}){3}(?::\d{1,5})?(?:[/?#]\S*)?$/;

export function searchAddress(text: string): string {
  return SEARCH_PREFIX + encodeURIComponent(text);
}

function parse(text: string): string | null {
  try {
    return new URL(text).href;
  } catch {
    return null;
  }
}

/** The address to open for the typed text, or "" when nothing was typed. */
export function normalizeAddress(input: string): string {
  const text = input.trim();
  if (!text) return '';
  if (SCHEME.test(text)) return parse(text) ?? searchAddress(text);
  if (DOTTED_HOST.test(text) || IPV4_HOST.test(text)) {
    return parse('https://' + text) ?? searchAddress(text);
  }
  return searchAddress(text);
}
