// Under WebDriver the end-to-end tests drive the real bridge and session from the page.
import * as bridge from "./desktop/bridge";
import { sessionStore } from "./foundation/session/sessionStore";

export function installTestHooks(): void {
  Object.defineProperty(globalThis, "__quillmereTest", { value: Object.freeze({ bridge, sessionStore }) });
}
