import { QueryClientProvider } from "@tanstack/react-query";
import { useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { queryClient } from "../../foundation/api/queryClient";
import type { MentionableUser } from "../model/records";
import { groupMentionSource, MentionPicker, type MentionSource } from "./MentionPicker";
import { useMentionField } from "./useMentionField";

export interface MentionTestbedProps {
  source: MentionSource;
  sourceKey: string;
  placement?: "above" | "below";
  initialText?: string;
  onPicked?: (picked: MentionableUser[]) => void;
  /** What the field's own Enter does when the picker leaves the key alone (a composer sends). */
  onEnter?: (text: string) => void;
}

/** A field with its mention picker, as a composer wires them. */
export function MentionTestbed({
  source,
  sourceKey,
  placement,
  initialText = "",
  onPicked,
  onEnter,
}: MentionTestbedProps) {
  const field = useRef<HTMLTextAreaElement>(null);
  const [text, setText] = useState(initialText);
  const [picked, setPicked] = useState<MentionableUser[]>([]);
  const mentions = useMentionField({
    field,
    text,
    onTextChange: setText,
    picked,
    onPickedChange: (next) => {
      setPicked(next);
      onPicked?.(next);
    },
  });
  return (
    <div className="qm-mention-anchor">
      <MentionPicker {...mentions.pickerProps} source={source} sourceKey={sourceKey} placement={placement} />
      <textarea
        ref={field}
        aria-label="Message"
        className="qm-textarea"
        value={text}
        onChange={(e) => setText(e.target.value)}
        {...mentions.fieldProps}
        onKeyDown={(e) => {
          if (mentions.handleKeyDown(e)) return;
          if (e.key === "Enter" && !e.shiftKey) {
            e.preventDefault();
            onEnter?.(text);
          }
        }}
      />
    </div>
  );
}

/**
 * Mounts a field with a group's mention picker over the page, as a composer at the window's
 * bottom would hold it; answers the unmount.
 */
export function mountMentionTestbed(groupId: number, placement: "above" | "below" = "above"): () => void {
  const host = document.createElement("div");
  host.className = "qm-testbed";
  host.style.cssText = `position:fixed;inset:0;z-index:800;background:var(--qm-bg);display:flex;flex-direction:column;justify-content:${placement === "above" ? "flex-end" : "flex-start"};padding:24px;`;
  document.body.append(host);
  const root = createRoot(host);
  const { source, sourceKey } = groupMentionSource(groupId);
  root.render(
    <QueryClientProvider client={queryClient}>
      <div style={{ width: 420 }}>
        <MentionTestbed source={source} sourceKey={sourceKey} placement={placement} />
      </div>
    </QueryClientProvider>,
  );
  return () => {
    root.unmount();
    host.remove();
  };
}
