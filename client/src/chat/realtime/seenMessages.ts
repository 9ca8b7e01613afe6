/** The ids of the last `limit` created messages handled: a message delivered twice is handled once. */
export function createSeenMessages(limit = 1000) {
  const seen = new Set<number>();
  return {
    /** True the first time an id is offered; the oldest id is forgotten past the limit. */
    firstTime(id: number): boolean {
      if (seen.has(id)) return false;
      seen.add(id);
      if (seen.size > limit) {
        const oldest = seen.values().next().value;
        if (oldest !== undefined) seen.delete(oldest);
      }
      return true;
    },
  };
}
