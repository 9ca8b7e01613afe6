import { isDesktop } from "../../desktop/bridge";
import { Dialog } from "../ui/Dialog";
import { isMac, modKey } from "./platform";

type Row = { keys: string[]; label: string };

export function shortcutSections(mac: boolean, desktop: boolean): { title: string; rows: Row[] }[] {
  const M = modKey(mac);
  const general: Row[] = [
    { keys: [M, "1"], label: "Home" },
    { keys: [M, "2"], label: "Chat" },
    { keys: [M, "3"], label: "Partners" },
    { keys: [M, ","], label: "Settings" },
    { keys: [M, "K"], label: "Jump to a conversation, partner or page" },
    { keys: mac ? [M, "[ / ]"] : ["Alt", "← / →"], label: "Back / forward" },
    { keys: [M, "/"], label: "Show this list" },
    { keys: [M, "F"], label: "Find (in a conversation: search its messages; on Home: search posts)" },
  ];
  if (desktop) general.push({ keys: [M, "+ / −  / 0"], label: "Zoom in, out, reset" });
  return [
    { title: "General", rows: general },
    {
      title: "Chat",
      rows: [
        { keys: ["↑", "↓"], label: "Previous / next conversation (in the list)" },
        { keys: ["Alt", "↑ / ↓"], label: "Previous / next conversation (anywhere in Chat)" },
        { keys: ["Enter"], label: "Send message" },
        { keys: ["Shift", "Enter"], label: "New line" },
        { keys: ["@"], label: "Mention someone" },
      ],
    },
    {
      title: "Photos",
      rows: [
        { keys: [M, "S"], label: "Save the photo you’re viewing" },
        { keys: [M, "C"], label: "Copy the photo you’re viewing" },
      ],
    },
    {
      title: "Home",
      rows: [
        { keys: [M, "N"], label: "New post" },
        { keys: ["Esc"], label: "Clear the search / cancel a reply or edit" },
        { keys: [M, "Enter"], label: "Publish the post you’re writing" },
        { keys: ["Enter"], label: "Post a comment (Shift+Enter: new line)" },
      ],
    },
  ];
}

export function ShortcutsDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <Dialog open={open} onClose={onClose} title="Keyboard shortcuts" width={560}>
      {shortcutSections(isMac, isDesktop).map((section) => (
        <section key={section.title} className="qm-shortcuts-section">
          <h3>{section.title}</h3>
          <dl>
            {section.rows.map((row) => (
              <div key={row.label} className="qm-shortcuts-row">
                <dt>
                  {row.keys.map((k) => (
                    <kbd key={k}>{k}</kbd>
                  ))}
                </dt>
                <dd>{row.label}</dd>
              </div>
            ))}
          </dl>
        </section>
      ))}
    </Dialog>
  );
}
