import { useEffect, useState } from "react";
import { sessionStore } from "../session/sessionStore";
import { useStore } from "../session/useStore";
import { Button } from "../ui/Button";
import { realtime } from "./connection";
import { type ComputedStatus, status } from "./status";
import "./banner.css";

/** How long the state must stay away from "connected" before the banner shows it. */
export const bannerDelayMs = 4_000;

const connected: ComputedStatus = { state: "connected", cause: null };

/**
 * What the banner shows: a change away from "connected" shows only after it lasted the delay,
 * each change restarts the wait (showing the previous state meanwhile), "connected" hides at once.
 */
export function useShownStatus(current: ComputedStatus, delayMs = bannerDelayMs): ComputedStatus {
  const [shown, setShown] = useState<ComputedStatus>(connected);
  const { state, cause } = current;
  useEffect(() => {
    if (state === "connected") {
      setShown(connected);
      return;
    }
    const timer = setTimeout(() => setShown({ state, cause }), delayMs);
    return () => clearTimeout(timer);
  }, [state, cause, delayMs]);
  return shown;
}

/** Time of day today, weekday and time within 6 days, else day, month and time. */
export function lastUpdatedText(at: number, now: number = Date.now()): string {
  const date = new Date(at);
  const time = date.toLocaleTimeString([], { hour: "numeric", minute: "2-digit" });
  const today = new Date(now);
  if (date.toDateString() === today.toDateString()) return time;
  if (now - at < 144 * 60 * 60 * 1000) return `${date.toLocaleDateString([], { weekday: "short" })} ${time}`;
  return `${date.toLocaleDateString([], { day: "numeric", month: "short" })} ${time}`;
}

export function ConnectionBanner() {
  const token = useStore(sessionStore, () => sessionStore.token());
  useEffect(() => {
    // With the frame, the first to ask for the connection once a token exists.
    if (token !== null) realtime.realtimeConnection();
  }, [token]);
  const key = useStore(status, () => {
    const c = status.computed();
    return `${c.state}:${c.cause ?? ""}`;
  });
  const [state, cause] = key.split(":");
  const shown = useShownStatus({
    state: state as ComputedStatus["state"],
    cause: (cause || null) as ComputedStatus["cause"],
  });
  return (
    <div className="qm-connection-banner-slot" aria-live="polite">
      {shown.state !== "connected" && <BannerStrip shown={shown} />}
    </div>
  );
}

function BannerStrip({ shown }: { shown: ComputedStatus }) {
  const { lastSyncAt, retry } = status.connectionStatus();
  if (shown.state === "connecting") {
    return (
      <div className="qm-connection-banner qm-connection-banner-connecting">
        <span className="qm-connection-dot qm-connection-dot-pulse" aria-hidden="true" />
        <strong>Reconnecting…</strong>
        <Detail text="Catching up on anything you missed." />
      </div>
    );
  }
  const network = shown.cause === "network";
  return (
    <div
      className={[
        "qm-connection-banner",
        network ? "qm-connection-banner-offline" : "qm-connection-banner-socket",
      ].join(" ")}
    >
      <span className="qm-connection-dot" aria-hidden="true" />
      {network ? (
        <>
          <strong>You're offline</strong>
          <Detail
            text={`Showing what was saved on this computer${
              lastSyncAt !== null ? ` (last updated ${lastUpdatedText(lastSyncAt)})` : ""
            }. Check your internet connection.`}
          />
        </>
      ) : (
        <>
          <strong>Chat isn't connected</strong>
          <Detail text="The rest of the app works, but new messages won't arrive until chat reconnects." />
        </>
      )}
      <Button variant="outline" size="sm" onClick={retry}>
        Try now
      </Button>
    </div>
  );
}

/** The banner's second sentence: cut with an ellipsis when the window is narrow, whole on hover. */
function Detail({ text }: { text: string }) {
  return (
    <span className="qm-connection-detail" title={text}>
      {text}
    </span>
  );
}
