// Per-message change counters: an optimistic change applies its late answer, or rolls back, only
// while no newer change (a realtime edit, a deletion) has touched the message since.

export function createVersions() {
  const versions = new Map<number, number>();
  const deleted = new Set<number>();

  function bumpVersion(id: number): number {
    const next = (versions.get(id) ?? 0) + 1;
    versions.set(id, next);
    return next;
  }

  return {
    bumpVersion,
    versionOf: (id: number): number => versions.get(id) ?? 0,
    markDeleted(id: number): void {
      deleted.add(id);
      bumpVersion(id);
    },
    isKnownDeleted: (id: number): boolean => deleted.has(id),
    isUnchanged: (id: number, version: number): boolean =>
      !deleted.has(id) && (versions.get(id) ?? 0) === version,
  };
}

export type Versions = ReturnType<typeof createVersions>;

export const messageVersions: Versions = createVersions();
export const { bumpVersion, versionOf, markDeleted, isKnownDeleted, isUnchanged } = messageVersions;
