import { invoke, isDesktop } from "../../desktop/bridge";
import { tokenSecretKey } from "../../desktop/bridge/protocol";
import { localKeys } from "./keys";
import { createListeners } from "./listeners";
import { localStore, type TextStorage } from "./storage";

export interface SessionState {
  readonly token: string | null;
  readonly email: string | null;
}

/** Where the desktop build keeps the bearer token; rejects when no secret service answers. */
export interface SecretStore {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  delete(key: string): Promise<void>;
}

export const hostSecrets: SecretStore = {
  async get(key) {
    const value = await invoke("plugin:secret-store|get", { key });
    return typeof value === "string" ? value : null;
  },
  async set(key, value) {
    await invoke("plugin:secret-store|set", { key, value });
  },
  async delete(key) {
    await invoke("plugin:secret-store|delete", { key });
  },
};

export interface SessionStore {
  get(): SessionState;
  token(): string | null;
  /** Loads the token once; await before the first authenticated request. */
  ready(): Promise<void>;
  signIn(token: string, email: string): void;
  clear(): void;
  subscribe(listener: () => void): () => void;
}

/** The session owner: the e-mail while signed in, else null. */
export function sessionOwner(state: SessionState): string | null {
  return state.token !== null ? state.email : null;
}

/**
 * With `secrets`, the token lives in the system's secret store and never in local storage,
 * unless the secret store is unavailable: then local storage takes it, as in a browser.
 */
export function createSessionStore(storage: TextStorage, secrets: SecretStore | null): SessionStore {
  const listeners = createListeners();
  let state: SessionState = {
    token: secrets ? null : storage.read(localKeys.token),
    email: storage.read(localKeys.email),
  };
  let useSecrets = secrets !== null;
  let changedByMember = false;
  let loading: Promise<void> | null = secrets ? null : Promise.resolve();
  // Secret-store writes finish out of order unless chained.
  let writes: Promise<void> = Promise.resolve();

  async function load(store: SecretStore): Promise<void> {
    let token: string | null;
    try {
      token = await store.get(tokenSecretKey);
    } catch {
      useSecrets = false;
      token = storage.read(localKeys.token);
    }
    if (useSecrets) {
      // A token left in local storage by a run without a secret service moves into the store.
      const stray = storage.read(localKeys.token);
      if (stray !== null && token === null) {
        token = stray;
        try {
          await store.set(tokenSecretKey, stray);
          storage.remove(localKeys.token);
        } catch {}
      } else if (stray !== null) {
        storage.remove(localKeys.token);
      }
    }
    // A sign-in or sign-out during loading is newer than what was stored.
    if (changedByMember || token === null) return;
    state = { token, email: state.email };
    listeners.notify();
  }

  function ready(): Promise<void> {
    if (!loading) loading = secrets ? load(secrets) : Promise.resolve();
    return loading;
  }

  function persistToken(token: string | null): void {
    if (token === null) storage.remove(localKeys.token);
    if (!secrets) {
      if (token !== null) storage.write(localKeys.token, token);
      return;
    }
    writes = writes.then(ready).then(async () => {
      if (useSecrets) {
        try {
          if (token === null) await secrets.delete(tokenSecretKey);
          else await secrets.set(tokenSecretKey, token);
          return;
        } catch {
          // No secret service after all: keep the session the browser's way.
          if (token !== null) useSecrets = false;
        }
      }
      // Also after a queued fallback write of an earlier sign-in.
      if (token === null) storage.remove(localKeys.token);
      else storage.write(localKeys.token, token);
    });
  }

  return {
    get: () => state,
    token: () => state.token,
    ready,
    signIn(token, email) {
      changedByMember = true;
      state = { token, email };
      persistToken(token);
      storage.write(localKeys.email, email);
      listeners.notify();
    },
    clear() {
      if (state.token === null && state.email === null) return;
      changedByMember = true;
      state = { token: null, email: null };
      persistToken(null);
      storage.remove(localKeys.email);
      listeners.notify();
    },
    subscribe: listeners.subscribe,
  };
}

export const sessionStore: SessionStore = createSessionStore(localStore, isDesktop ? hostSecrets : null);
