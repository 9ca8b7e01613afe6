import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { queryClient } from "./foundation/api/queryClient";
import { lastSync } from "./foundation/session/lastSync";
import { localKv } from "./foundation/session/localKv";
import { sessionStore } from "./foundation/session/sessionStore";
import { installSignOutCleanup } from "./foundation/session/signOut";
import { localStore } from "./foundation/session/storage";
import { textSizePreference } from "./foundation/session/textSize";
import { themePreference } from "./foundation/session/theme";
import { ToastStack } from "./foundation/ui/ToastStack";
import "./foundation/ui/ui.css";
import "./styles.css";

async function startClient(root: HTMLElement) {
  themePreference.init();
  textSizePreference.restore();
  // The desktop build reads the token from the system's secret store: before any request.
  await sessionStore.ready();
  installSignOutCleanup({
    session: sessionStore,
    storage: localStore,
    kv: localKv,
    lastSync,
    clearQueryCache: () => queryClient.clear(),
  });
  createRoot(root).render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <App />
        <ToastStack />
      </QueryClientProvider>
    </StrictMode>,
  );
}

const root = document.getElementById("root");
if (root) void startClient(root);
if (globalThis.navigator?.webdriver) void import("./testHooks").then((m) => m.installTestHooks());
