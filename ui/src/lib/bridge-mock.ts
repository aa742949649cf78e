// In-memory stand-in for the host bridge, for unit and component tests. It
// records every call, answers from per-command handlers (null by default) and
// lets a test push events the way the host does.

import type { CommandArgs, CommandName, CommandResult, EventMap, QuillbeamHost } from './bridge';
import { isHostFailure } from './errors';

type Handler<K extends CommandName> = (
  args: CommandArgs<K>,
) => CommandResult<K> | Promise<CommandResult<K>>;

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

export class MockBridge implements QuillbeamHost {
  calls: RecordedCall[] = [];
  private handlers = new Map<string, (args: never) => unknown>();
  private listeners = new Map<string, Set<(payload: unknown) => void>>();

  /**
   * Answers `cmd` with `fn`. A thrown text becomes a failure with the code "failed", as the
   * host's own command failures arrive; anything else thrown ({code, text}, or an engine's
   * Error) is the rejection as it is.
   */
  on<K extends CommandName>(cmd: K, fn: Handler<K>): this {
    this.handlers.set(cmd, fn as (args: never) => unknown);
    return this;
  }

  request(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ cmd, args });
    const fn = this.handlers.get(cmd);
    if (!fn) return Promise.resolve(null);
    const failure = (e: unknown) => Promise.reject(typeof e === 'string' ? { code: 'failed', text: e } : e);
    try {
      return Promise.resolve(fn(args as never)).catch(failure);
    } catch (e) {
      return failure(e);
    }
  }

  invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    return this.request(cmd, args).catch((e) => Promise.reject(isHostFailure(e) ? e.text : e));
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    return Promise.resolve(() => {
      set.delete(handler);
    });
  }

  emit<E extends keyof EventMap>(event: E, payload: EventMap[E]): void {
    for (const h of [...(this.listeners.get(event) ?? [])]) h(payload);
  }

  listenerCount(event: keyof EventMap): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  callsOf(cmd: CommandName): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }
}

/** Installs a fresh mock as `window.quillbeam` and returns it. */
export function installMockBridge(): MockBridge {
  const mock = new MockBridge();
  window.quillbeam = mock;
  return mock;
}

/** Lets pending promise callbacks (and the state changes they make) run. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}
