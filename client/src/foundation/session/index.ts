export { draftsKey, draftsKeyPrefix, kvKeys, localKeys } from "./keys";
export { createLastSync, type LastSync, lastSync } from "./lastSync";
export { createLocalKv, type LocalKv, localKv } from "./localKv";
export {
  createSessionStore,
  hostSecrets,
  type SecretStore,
  type SessionState,
  type SessionStore,
  sessionOwner,
  sessionStore,
} from "./sessionStore";
export {
  installSignOutCleanup,
  type MemberDataDeps,
  memberDataSteps,
  type SignOutStep,
} from "./signOut";
export { localStore, type TextStorage, webStorage } from "./storage";
export {
  createTextSizePreference,
  type TextSize,
  type TextSizePreference,
  textSizePreference,
  textSizes,
} from "./textSize";
export {
  createThemePreference,
  type ResolvedTheme,
  type ThemeMode,
  type ThemePreference,
  themePreference,
} from "./theme";
export { useStore } from "./useStore";
