import { getRouteApi } from "@tanstack/react-router";
import { useEffect, useState } from "react";
import { sessionStore } from "../session/sessionStore";
import { useStore } from "../session/useStore";
import { FindBar } from "./FindBar";
import { layerAction } from "./keyboard";
import type { PaletteSource } from "./parts";
import { ShortcutsDialog } from "./ShortcutsDialog";

const rootApi = getRouteApi("__root__");

type PaletteComponent = typeof import("./CommandPalette").CommandPalette;

/**
 * The palette's code and the signed-in parts' sources, fetched as soon as the member is signed in.
 * Rendering waits on neither when ⌘K comes: a component that suspends on opening is revealed
 * frames later, and its rows would appear after the member has started to click.
 */
function usePaletteReady(signedIn: boolean) {
  const { signedIn: loadParts } = rootApi.useRouteContext();
  const [ready, setReady] = useState<{ Palette: PaletteComponent; sources: readonly PaletteSource[] } | null>(
    null,
  );
  useEffect(() => {
    if (!signedIn) return;
    let live = true;
    Promise.all([import("./CommandPalette"), loadParts()]).then(
      ([module, parts]) => {
        if (live) setReady({ Palette: module.CommandPalette, sources: parts.palette });
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [signedIn, loadParts]);
  return signedIn ? ready : null;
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
  const palette = usePaletteReady(signedIn);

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
      {/* A ⌘K before the palette has loaded opens it once it has. */}
      {paletteOpen && palette && (
        <palette.Palette sources={palette.sources} onClose={() => setPaletteOpen(false)} />
      )}
    </>
  );
}
