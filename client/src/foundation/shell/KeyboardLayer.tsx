import { getRouteApi } from "@tanstack/react-router";
import { lazy, Suspense, use, useEffect, useState } from "react";
import { sessionStore } from "../session/sessionStore";
import { useStore } from "../session/useStore";
import { FindBar } from "./FindBar";
import { layerAction } from "./keyboard";
import { ShortcutsDialog } from "./ShortcutsDialog";

const rootApi = getRouteApi("__root__");
const CommandPalette = lazy(() => import("./CommandPalette").then((m) => ({ default: m.CommandPalette })));

/** The palette with the signed-in parts' sources; both load on first opening. */
function SignedInPalette({ onClose }: { onClose: () => void }) {
  const { signedIn } = rootApi.useRouteContext();
  const parts = use(signedIn());
  return <CommandPalette sources={parts.palette} onClose={onClose} />;
}

/** The window event a screen with its own search cancels to take ⌘F/Ctrl+F for itself. */
export const findEventName = "qm:find";

export function KeyboardLayer() {
  const signedIn = useStore(sessionStore, () => sessionStore.token() !== null);
  const [findOpen, setFindOpen] = useState(false);
  const [findRequest, setFindRequest] = useState(0);
  const [findText, setFindText] = useState("");
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [paletteOpen, setPaletteOpen] = useState(false);

  useEffect(() => {
    if (!signedIn) setPaletteOpen(false);
  }, [signedIn]);

  useEffect(() => {
    function onKey(e: KeyboardEvent) {
      const action = layerAction(e, signedIn);
      if (!action) return;
      e.preventDefault();
      if (action === "find") {
        const event = new Event(findEventName, { cancelable: true });
        if (window.dispatchEvent(event)) {
          setFindOpen(true);
          setFindRequest((n) => n + 1);
        }
      } else if (action === "palette") {
        setPaletteOpen((open) => !open);
      } else {
        setShortcutsOpen((open) => !open);
      }
    }
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [signedIn]);

  return (
    <>
      {findOpen && (
        <FindBar
          text={findText}
          setText={setFindText}
          request={findRequest}
          onClose={() => setFindOpen(false)}
        />
      )}
      <ShortcutsDialog open={shortcutsOpen} onClose={() => setShortcutsOpen(false)} />
      {signedIn && paletteOpen && (
        <Suspense fallback={null}>
          <SignedInPalette onClose={() => setPaletteOpen(false)} />
        </Suspense>
      )}
    </>
  );
}
