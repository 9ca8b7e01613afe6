export const gateQueueLimit = 500;

export interface Gate {
  /** Runs the handler now when open, else queues it, dropping the oldest beyond the limit. */
  runWhenReady(handler: () => void): void;
  /** Runs what waited, in order, then lets handlers through. */
  open(): void;
  /** Holds handlers from now on and forgets those waiting. */
  close(): void;
  isOpen(): boolean;
}

function runQuietly(handler: () => void): void {
  try {
    handler();
  } catch {
    // One failing event must not stop the ones after it.
  }
}

export function createGate(limit = gateQueueLimit): Gate {
  let open = false;
  let draining = false;
  let queue: (() => void)[] = [];

  return {
    runWhenReady(handler) {
      // While the queue drains, a new handler waits its turn behind those already queued.
      if (open && !draining) {
        runQuietly(handler);
        return;
      }
      queue.push(handler);
      if (queue.length > limit) queue.shift();
    },
    open() {
      if (open) return;
      open = true;
      // Opened again by a handler after closing: the drain already running carries on.
      if (draining) return;
      draining = true;
      try {
        // A handler may close the gate again (sign-out); what is left then is dropped.
        while (open && queue.length > 0) runQuietly(queue.shift() as () => void);
      } finally {
        draining = false;
      }
    },
    close() {
      open = false;
      queue = [];
    },
    isOpen: () => open,
  };
}
