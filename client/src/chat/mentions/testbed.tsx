import { useRef, useState } from "react";
import type { MentionableUser } from "../model/records";
import { MentionPicker, type MentionSource } from "./MentionPicker";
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
