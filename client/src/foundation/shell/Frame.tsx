import { getRouteApi, Outlet, useNavigate, useRouter, useRouterState } from "@tanstack/react-router";
import { useEffect, useMemo, useState } from "react";
import { ApiError, errorText } from "../api/errors";
import { useMe } from "../model/account";
import { needsProfileSetup } from "../model/records";
import { sessionStore } from "../session/sessionStore";
import { PageSpinner } from "../ui/Button";
import { ErrorBlock } from "../ui/elements";
import { historyKey, isTypingTarget, sectionTarget, sectionTargets } from "./keyboard";
import type { BackgroundService } from "./parts";
import { isMac } from "./platform";
import { Sidebar } from "./Sidebar";
import { useTraySync } from "./tray";

const frameApi = getRouteApi("/frame");

/** Runs one service's hook; one component per service keeps each hook in its own place. */
function Service({ service }: { service: BackgroundService }) {
  service.useService();
  return null;
}

/** The signed-in window: sidebar and page, with the parts' services running behind them. */
export function Frame() {
  const parts = frameApi.useLoaderData();
  return (
    <>
      {parts.services.map((service) => (
        <Service key={service.name} service={service} />
      ))}
      <FramePage />
      {parts.overlays.map(({ name, Overlay }) => (
        <Overlay key={name} />
      ))}
    </>
  );
}

function FramePage() {
  const parts = frameApi.useLoaderData();
  const me = useMe();
  const navigate = useNavigate();
  const router = useRouter();
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  const onWelcome = pathname === "/welcome";
  const [popoverOpen, setPopoverOpen] = useState(false);
  const sections = useMemo(() => sectionTargets(parts.sidebar), [parts.sidebar]);

  const status = me.error instanceof ApiError ? me.error.status : null;
  const failedWithoutData = me.isError && me.data === undefined;

  useEffect(() => {
    if (failedWithoutData && status === 403) sessionStore.clear();
  }, [failedWithoutData, status]);

  const user = me.data?.user;
  useEffect(() => {
    if (user && needsProfileSetup(user) && !onWelcome) void navigate({ to: "/welcome", replace: true });
  }, [user, onWelcome, navigate]);

  useTraySync(parts.tray);

  // Section shortcuts, and back and forward from the keyboard and the mouse's side buttons.
  useEffect(() => {
    function onKey(e: KeyboardEvent) {
      const target = onWelcome ? null : sectionTarget(e, isMac, sections);
      if (target) {
        e.preventDefault();
        setPopoverOpen(false);
        void navigate({ to: target });
        return;
      }
      if (onWelcome) return;
      const move = historyKey(e, isMac, isTypingTarget(e.target));
      if (move) {
        e.preventDefault();
        if (move === "back") router.history.back();
        else router.history.forward();
      }
    }
    function onMouseUp(e: MouseEvent) {
      if (onWelcome) return;
      if (e.button === 3) router.history.back();
      else if (e.button === 4) router.history.forward();
    }
    window.addEventListener("keydown", onKey);
    window.addEventListener("mouseup", onMouseUp);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("mouseup", onMouseUp);
    };
  }, [onWelcome, navigate, router, sections]);

  if (me.data === undefined) {
    if (me.isError) {
      if (status === 401 || status === 403) return null;
      return (
        <div className="qm-frame-center">
          <ErrorBlock
            message={errorText(me.error, "Could not reach Quillmere.")}
            retry={() => void me.refetch()}
          />
        </div>
      );
    }
    return (
      <div className="qm-frame-center">
        <PageSpinner />
      </div>
    );
  }

  return (
    <div className="qm-frame">
      <Sidebar
        entries={parts.sidebar}
        me={me.data}
        onWelcome={onWelcome}
        popoverOpen={popoverOpen}
        setPopoverOpen={setPopoverOpen}
      />
      <main className="qm-frame-page">
        <Outlet />
      </main>
    </div>
  );
}
