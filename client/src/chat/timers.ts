/** Timers a store is given, so tests can drive time with fake timers. */
export interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

// Looked up on each call rather than captured, so timers faked after start-up still apply.
export const globalTimers: Timers = {
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** The longest wait a browser timer takes before it fires at once instead. */
export const maxTimerDelay = 2_147_483_647;
