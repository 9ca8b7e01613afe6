import { getRouteApi, Outlet } from "@tanstack/react-router";
import { Suspense, use } from "react";
import { isDesktop } from "../../desktop/bridge";
import { sessionStore } from "../session/sessionStore";
import { useStore } from "../session/useStore";
import { ToastStack } from "../ui/ToastStack";
import { KeyboardLayer } from "./KeyboardLayer";
import { isMac } from "./platform";

const rootApi = getRouteApi("__root__");

/** The signed-in parts' banners; they load with the parts, so signing in brings them. */
function SignedInBanners() {
  const { signedIn } = rootApi.useRouteContext();
  const parts = use(signedIn());
  return parts.banners.map(({ name, Banner }) => <Banner key={name} />);
}

/** Every route: banners, the page, then the overlays. */
export function RootLayout() {
  const signedIn = useStore(sessionStore, () => sessionStore.token() !== null);
  return (
    <div className={["qm-window", isDesktop && isMac && "qm-window-mac"].filter(Boolean).join(" ")}>
      <div className="qm-banners">
        {signedIn && (
          <Suspense fallback={null}>
            <SignedInBanners />
          </Suspense>
        )}
      </div>
      <div className="qm-window-page">
        <Outlet />
      </div>
      <KeyboardLayer />
      <ToastStack />
    </div>
  );
}
