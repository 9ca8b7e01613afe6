import { createRoot } from "react-dom/client";
import { MediaViewer, type ViewerItem } from "./MediaViewer";

/**
 * Opens the viewer outside any screen's tree (pictures in rendered HTML, tests); answers the
 * function that closes it. It closes itself on the member's close as well.
 */
export function openMediaViewer(items: readonly ViewerItem[], index = 0): () => void {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  let open = true;
  const close = () => {
    if (!open) return;
    open = false;
    root.unmount();
    host.remove();
  };
  root.render(<MediaViewer items={items} index={index} onClose={close} />);
  return close;
}
