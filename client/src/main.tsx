import { startApp } from "./app/start";
import "./foundation/ui/ui.css";
import "./foundation/shell/shell.css";
import "./styles.css";

const root = document.getElementById("root");
if (root) {
  void startApp(root).then((router) => {
    // Under WebDriver the end-to-end tests drive the real bridge, session and router from the page.
    if (globalThis.navigator?.webdriver) void import("./testHooks").then((m) => m.installTestHooks(router));
  });
}
