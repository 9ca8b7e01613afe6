import { type AppearanceMode, setHostAppearance } from "../../desktop/bridge";
import { localKeys } from "./keys";
import { createListeners } from "./listeners";
import { localStore, type TextStorage } from "./storage";

export type ThemeMode = AppearanceMode;
export type ResolvedTheme = "light" | "dark";

export interface ThemePreference {
  get(): ThemeMode;
  set(mode: ThemeMode): void;
  /** Once at start, before the first screen: applies the theme and follows the system's scheme. */
  init(): void;
  resolve(mode: ThemeMode): ResolvedTheme;
  subscribe(listener: () => void): () => void;
}

export interface ThemeDeps {
  storage: TextStorage;
  root: () => HTMLElement;
  /** The system's dark-scheme query, or null where there is none. */
  darkQuery: () => MediaQueryList | null;
  setHostAppearance: (mode: ThemeMode) => unknown;
}

function readMode(text: string | null): ThemeMode {
  return text === "light" || text === "dark" ? text : "system";
}

export function createThemePreference(deps: ThemeDeps): ThemePreference {
  const listeners = createListeners();
  let mode = readMode(deps.storage.read(localKeys.theme));
  let following = false;

  function query(): MediaQueryList | null {
    try {
      return deps.darkQuery();
    } catch {
      return null;
    }
  }

  function resolve(m: ThemeMode): ResolvedTheme {
    if (m !== "system") return m;
    return query()?.matches ? "dark" : "light";
  }

  function apply(): void {
    const theme = resolve(mode);
    const root = deps.root();
    root.setAttribute("data-theme", theme);
    root.style.colorScheme = theme;
  }

  function onSystemChange(): void {
    if (mode !== "system") return;
    apply();
    deps.setHostAppearance("system");
    listeners.notify();
  }

  return {
    get: () => mode,
    resolve,
    set(next) {
      mode = next;
      if (next === "system") deps.storage.remove(localKeys.theme);
      else deps.storage.write(localKeys.theme, next);
      apply();
      deps.setHostAppearance(next);
      listeners.notify();
    },
    init() {
      apply();
      deps.setHostAppearance(mode);
      if (following) return;
      following = true;
      query()?.addEventListener?.("change", onSystemChange);
    },
    subscribe: listeners.subscribe,
  };
}

export const themePreference: ThemePreference = createThemePreference({
  storage: localStore,
  root: () => document.documentElement,
  darkQuery: () => (typeof matchMedia === "function" ? matchMedia("(prefers-color-scheme: dark)") : null),
  setHostAppearance,
});
