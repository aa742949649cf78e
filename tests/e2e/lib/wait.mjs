// Polling with a deadline: the tests wait on what the program reports, never on a fixed sleep.

export class TimeoutError extends Error {}

/**
 * Calls `probe` until it returns a value other than undefined/false/null, and returns that
 * value. A probe that throws counts as "not yet"; the last error is reported on timeout.
 */
export async function waitFor(probe, { timeout = 10_000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  let lastValue;
  for (;;) {
    try {
      lastValue = await probe();
      if (lastValue !== undefined && lastValue !== false && lastValue !== null) return lastValue;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() >= deadline) {
      const detail = lastError ? `; last error: ${lastError.message ?? lastError}` : `; last value: ${JSON.stringify(lastValue)}`;
      throw new TimeoutError(`timed out after ${timeout} ms waiting for ${what}${detail}`);
    }
    await sleep(interval);
  }
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
