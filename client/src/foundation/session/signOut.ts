import { draftsKeyPrefix, kvKeys, localKeys } from "./keys";
import type { LastSync } from "./lastSync";
import type { LocalKv } from "./localKv";
import type { SessionStore } from "./sessionStore";
import type { TextStorage } from "./storage";

export interface SignOutDeps {
  session: SessionStore;
  storage: TextStorage;
  kv: LocalKv;
  lastSync: LastSync;
  /** Empties the in-memory query cache. */
  clearQueryCache: () => void;
  /** Drops a persisted-cache write that is still waiting. */
  dropPendingCacheWrite?: () => void;
  navigateToLogin?: () => void;
}

/**
 * The application root's clean-up when a change leaves no token. Subscribe it after every other
 * session subscriber: they stop their own work first.
 */
export function installSignOutCleanup(deps: SignOutDeps): () => void {
  let previous = deps.session.get();
  return deps.session.subscribe(() => {
    const current = deps.session.get();
    const previousEmail = previous.email;
    previous = current;
    if (current.token !== null) return;
    if (previousEmail) void deps.kv.del(kvKeys.postPhotos(previousEmail));
    deps.clearQueryCache();
    deps.dropPendingCacheWrite?.();
    deps.storage.remove(localKeys.cache);
    deps.storage.removePrefixed(draftsKeyPrefix);
    deps.lastSync.clear();
    deps.storage.remove(localKeys.partnersRecent);
    deps.navigateToLogin?.();
  });
}
