import {
  type KeyboardEvent,
  type RefObject,
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import type { MentionableUser } from "../model/records";
import type { MentionPickerProps, PickerShown } from "./MentionPicker";
import { requestMentionPick } from "./pickEvent";
import { addPicked, completeMention, mentionDisplayName, mentionQuery } from "./query";

type TextField = HTMLTextAreaElement | HTMLInputElement;

export interface MentionFieldOptions {
  field: RefObject<TextField | null>;
  text: string;
  onTextChange: (text: string) => void;
  picked: readonly MentionableUser[];
  onPickedChange: (picked: MentionableUser[]) => void;
}

export interface MentionField {
  /** The query while the picker is open, else null. */
  query: string | null;
  /** Spread on the field: key, click and focus handling and its pop-up attributes. */
  fieldProps: {
    onKeyDown: (e: KeyboardEvent<TextField>) => void;
    onKeyUp: () => void;
    onClick: () => void;
    onBlur: () => void;
    "aria-haspopup": "listbox";
    "aria-autocomplete": "list";
    "aria-expanded": boolean;
    "aria-controls": string;
    "aria-activedescendant": string | undefined;
  };
  /** Handles the picker's keys; true when the key was the picker's, so the field's own handling stops. */
  handleKeyDown: (e: KeyboardEvent<TextField>) => boolean;
  /** The picker's state and callbacks; add the source, its key and the placement. */
  pickerProps: Pick<
    MentionPickerProps,
    "id" | "query" | "active" | "onActiveChange" | "onPick" | "onClose" | "onShownChange"
  >;
  pickMention: (member: MentionableUser) => void;
  close: () => void;
}

interface Spot {
  text: string;
  caret: number;
}

/**
 * Mentions in one text field: the picker opens while the caret stands in a mention query,
 * follows it, and completes the mention on a pick.
 */
export function useMentionField({
  field,
  text,
  onTextChange,
  picked,
  onPickedChange,
}: MentionFieldOptions): MentionField {
  const pickerId = `qm-mention-${useId().replace(/[^A-Za-z0-9_-]/g, "")}`;
  const [query, setQuery] = useState<string | null>(null);
  const [active, setActive] = useState(0);
  const [shown, setShown] = useState<PickerShown>({ drawn: false, rows: 0 });
  const queryRef = useRef<string | null>(null);
  // Where the member closed the picker (or picked): it stays closed until the text or caret moves.
  const dismissed = useRef<Spot | null>(null);
  // Between a pick and the commit that puts the caret after the name, the caret is not yet where it will be.
  const placing = useRef<Spot | null>(null);
  const latest = useRef({ picked, onPickedChange, onTextChange });
  latest.current = { picked, onPickedChange, onTextChange };

  const setOpenQuery = useCallback((next: string | null) => {
    // A new query starts again at the first row; a key release on the same query keeps the row.
    if (next !== null && next !== queryRef.current) setActive(0);
    queryRef.current = next;
    setQuery(next);
  }, []);

  const spot = useCallback((): Spot | null => {
    const el = field.current;
    if (!el) return null;
    return { text: el.value, caret: el.selectionStart ?? el.value.length };
  }, [field]);

  const detect = useCallback(() => {
    if (placing.current) return;
    const el = field.current;
    const at = spot();
    if (!el || !at || el.ownerDocument.activeElement !== el || el.selectionStart !== el.selectionEnd) {
      setOpenQuery(null);
      return;
    }
    const d = dismissed.current;
    if (d && d.text === at.text && d.caret === at.caret) return;
    dismissed.current = null;
    const q = mentionQuery(at.text, at.caret);
    // Words typed after a completed mention are the message, not a search: an empty picker
    // that nobody can see would otherwise take the Enter meant to send.
    const afterPicked =
      q !== null && latest.current.picked.some((m) => q.startsWith(`${mentionDisplayName(m)} `));
    setOpenQuery(afterPicked ? null : q);
  }, [field, spot, setOpenQuery]);

  const close = useCallback(() => {
    dismissed.current = spot();
    setOpenQuery(null);
  }, [spot, setOpenQuery]);

  const pickMention = useCallback(
    (member: MentionableUser) => {
      const el = field.current;
      const at = spot();
      if (!el || !at) return;
      const done = completeMention(at.text, at.caret, member);
      dismissed.current = done;
      setOpenQuery(null);
      latest.current.onTextChange(done.text);
      latest.current.onPickedChange(addPicked(latest.current.picked, member));
      el.focus();
      // Unchanged text brings no commit, so the caret is placed here.
      if (done.text === at.text) el.setSelectionRange(done.caret, done.caret);
      else placing.current = done;
    },
    [field, spot, setOpenQuery],
  );

  // The caret goes after the name in the same commit that writes the name, before the next key
  // can land: a later frame would put it back in front of whatever was typed in between.
  // biome-ignore lint/correctness/useExhaustiveDependencies: the text is the trigger; the field is read directly.
  useLayoutEffect(() => {
    const place = placing.current;
    if (!place) return;
    placing.current = null;
    const el = field.current;
    if (el && el.value === place.text) el.setSelectionRange(place.caret, place.caret);
  }, [text]);

  // Every change of the text, typed or set, is looked at again.
  // biome-ignore lint/correctness/useExhaustiveDependencies: the text is the trigger; detect reads the field itself.
  useEffect(() => {
    detect();
  }, [text, detect]);

  const handleKeyDown = useCallback(
    (e: KeyboardEvent<TextField>): boolean => {
      if (queryRef.current === null || e.nativeEvent.isComposing) return false;
      switch (e.key) {
        case "ArrowDown":
          setActive((a) => Math.min(a + 1, Math.max(0, shown.rows - 1)));
          break;
        case "ArrowUp":
          setActive((a) => Math.max(0, a - 1));
          break;
        case "Escape":
          close();
          break;
        case "Tab":
        case "Enter": {
          if (e.key === "Tab" && e.shiftKey) return false;
          const member = requestMentionPick(pickerId);
          if (member) pickMention(member);
          else close();
          break;
        }
        default:
          return false;
      }
      e.preventDefault();
      e.stopPropagation();
      return true;
    },
    [shown.rows, close, pickMention, pickerId],
  );

  const open = query !== null;
  return {
    query,
    fieldProps: {
      onKeyDown: (e) => {
        handleKeyDown(e);
      },
      onKeyUp: detect,
      onClick: detect,
      onBlur: () => setOpenQuery(null),
      "aria-haspopup": "listbox",
      "aria-autocomplete": "list",
      "aria-expanded": open && shown.drawn,
      "aria-controls": pickerId,
      "aria-activedescendant": open && shown.rows > 0 ? `${pickerId}-${active}` : undefined,
    },
    handleKeyDown,
    pickerProps: {
      id: pickerId,
      query,
      active,
      onActiveChange: setActive,
      onPick: pickMention,
      onClose: close,
      onShownChange: setShown,
    },
    pickMention,
    close,
  };
}
