import { Outlet } from "@tanstack/react-router";
import { isDesktop } from "../../desktop/bridge";
import { ConnectionBanner } from "../realtime/ConnectionBanner";
import { ToastStack } from "../ui/ToastStack";
import { KeyboardLayer } from "./KeyboardLayer";
import { isMac } from "./platform";

/** Every route: banners, the page, then the overlays. */
export function RootLayout() {
  return (
    <div className={["qm-window", isDesktop && isMac && "qm-window-mac"].filter(Boolean).join(" ")}>
      <div className="qm-banners">
        <ConnectionBanner />
      </div>
      <div className="qm-window-page">
        <Outlet />
      </div>
      <KeyboardLayer />
      <ToastStack />
    </div>
  );
}
