import {
  type ClipboardEvent,
  type KeyboardEvent,
  type ReactNode,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import { type DraftsStore, drafts as sharedDrafts } from "../drafts/drafts";
import { MentionPicker, type MentionSource } from "../mentions/MentionPicker";
import { mentionDisplayName, mentionsInText, pickedMember } from "../mentions/query";
import { useMentionField } from "../mentions/useMentionField";
import { encodeForSending, type PickedMention } from "../model/mentions";
import type { MentionableUser } from "../model/records";
import type { Recording } from "../outbox/entries";
import { AttachIcon, CheckIcon, MicIcon, SendIcon } from "./icons";
import type { VoiceRecorderSeam, VoiceSupport } from "./voice";
import "./composer.css";

export type ComposerVariant = "chat" | "comment";

export interface ComposerInitial {
  text: string;
  mentions: readonly PickedMention[];
}

export interface ComposerProps {
  /** "chat" (conversation) or "comment" layout. */
  variant?: ComposerVariant;
  placeholder?: string;
  /** The field's accessible name; the placeholder when not given. */
  label?: string;
  /** Gets the text with mention tokens; a rejection keeps the text, mentions and draft. */
  onSend: (encoded: string) => unknown;
  /** Gets chosen or pasted files and the text with mention tokens; false refuses them and keeps the text. */
  onFiles?: (files: File[], encoded: string) => boolean | undefined;
  /** What the file chooser offers. */
  accept?: string;
  /** Members to mention for a query; without one there is no picker. */
  mentionSource?: MentionSource;
  mentionSourceKey?: string;
  /** Key of this field's draft; fixed when the composer is created. */
  draftKey?: string;
  drafts?: DraftsStore;
  /** Starting text and mentions (an edit); wins over the draft. */
  initial?: ComposerInitial;
  onEscape?: () => void;
  /** Gets a finished voice note; with a recorder, an empty field offers the voice button. */
  onVoice?: (recording: Recording) => void;
  voiceRecorder?: VoiceRecorderSeam;
  /** The reply or edit strip above the field. */
  banner?: ReactNode;
  /** Up in an empty field, no modifier (edit the last own message). */
  onUpOnEmpty?: () => void;
  /** Every new text. */
  onTextChange?: (text: string) => void;
  /** Saving an edit: a check mark "Save edit", never the voice button. */
  confirm?: boolean;
  /** A text for the send button ("Post", "Reply", "Save"); else an arrow named "Send". */
  sendLabel?: string;
  disabled?: boolean;
  autofocus?: boolean;
}

const maxHeight: Record<ComposerVariant, number> = { chat: 126, comment: 200 };
const blurCloseMs = 120;

function asMember(m: PickedMention | MentionableUser): MentionableUser {
  return pickedMember({
    id: m.id,
    name: m.name,
    profile_image_url: "profile_image_url" in m ? m.profile_image_url : null,
    has_crest_pass: "has_crest_pass" in m ? m.has_crest_pass : false,
  });
}

/** The text and mentions the composer opens with: an edit's, else the stored draft's, else none. */
function startingPoint(
  initial: ComposerInitial | undefined,
  draftKey: string | undefined,
  store: DraftsStore,
): { text: string; mentions: MentionableUser[] } {
  const from = initial ?? (draftKey !== undefined ? store.readDraft(draftKey) : null);
  if (!from) return { text: "", mentions: [] };
  const mentions: MentionableUser[] = [];
  for (const m of from.mentions) {
    if (!mentions.some((p) => p.id === m.id)) mentions.push(asMember(m));
  }
  return { text: from.text, mentions };
}

/**
 * The text with mention tokens, trimmed. A name holding "]" cannot live inside a token, so
 * such a mention stays plain text.
 */
export function encodeComposed(text: string, mentions: readonly MentionableUser[]): string {
  return encodeForSending(
    text,
    mentions.filter((m) => !mentionDisplayName(m).includes("]")),
  );
}

const pastable = (f: File) => f.type.startsWith("image/") || f.type.startsWith("video/");

/** The one text entry for chat messages and comments. */
export function Composer({
  variant = "chat",
  placeholder = "Message",
  label,
  onSend,
  onFiles,
  accept = "image/*,video/*",
  mentionSource,
  mentionSourceKey = "global",
  draftKey: givenDraftKey,
  drafts = sharedDrafts,
  initial,
  onEscape,
  onVoice,
  voiceRecorder,
  banner,
  onUpOnEmpty,
  onTextChange,
  confirm = false,
  sendLabel,
  disabled = false,
  autofocus = false,
}: ComposerProps) {
  const field = useRef<HTMLTextAreaElement>(null);
  const chooser = useRef<HTMLInputElement>(null);
  const [draftKey] = useState(givenDraftKey);
  const [start] = useState(() => startingPoint(initial, draftKey, drafts));
  const [text, setText] = useState(start.text);
  const [mentions, setMentions] = useState<MentionableUser[]>(start.mentions);
  const [sending, setSending] = useState(false);
  const [recording, setRecording] = useState(false);
  const [voice, setVoice] = useState<VoiceSupport | null>(null);
  const textNow = useRef(text);
  textNow.current = text;
  const sendingNow = useRef(false);
  const latest = useRef({ onTextChange, drafts });
  latest.current = { onTextChange, drafts };

  const mention = useMentionField({
    field,
    text,
    onTextChange: setText,
    picked: mentions,
    onPickedChange: setMentions,
  });
  const withMentions = mentionSource !== undefined;

  // Every new text after the first goes to the screen (the typing signal).
  const firstText = useRef(true);
  useEffect(() => {
    if (firstText.current) {
      firstText.current = false;
      return;
    }
    latest.current.onTextChange?.(text);
  }, [text]);

  // The draft follows every change, with only the mentions still in the text.
  const firstDraft = useRef(true);
  useEffect(() => {
    if (firstDraft.current) {
      firstDraft.current = false;
      return;
    }
    if (draftKey === undefined) return;
    latest.current.drafts.writeDraft(draftKey, { text, mentions: mentionsInText(text, mentions) });
  }, [text, mentions, draftKey]);

  const fitHeight = useCallback(() => {
    const el = field.current;
    if (!el) return;
    const max = maxHeight[variant];
    el.style.height = "auto";
    const needed = el.scrollHeight;
    el.style.height = `${Math.min(needed, max)}px`;
    el.style.overflowY = needed > max ? "auto" : "hidden";
  }, [variant]);

  // biome-ignore lint/correctness/useExhaustiveDependencies: the height follows the text.
  useLayoutEffect(fitHeight, [text, fitHeight, recording]);

  // A narrower field wraps the text onto more lines.
  // biome-ignore lint/correctness/useExhaustiveDependencies: the field is a new element after recording.
  useEffect(() => {
    const el = field.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    let width = el.clientWidth;
    const watch = new ResizeObserver(() => {
      if (el.clientWidth === width) return;
      width = el.clientWidth;
      fitHeight();
    });
    watch.observe(el);
    return () => watch.disconnect();
  }, [fitHeight, recording]);

  const focusField = useCallback((caretToEnd: boolean) => {
    const el = field.current;
    if (!el) return;
    el.focus();
    if (caretToEnd) el.setSelectionRange(el.value.length, el.value.length);
  }, []);

  // biome-ignore lint/correctness/useExhaustiveDependencies: only on creation.
  useEffect(() => {
    if (autofocus) focusField(true);
  }, []);

  const focusNextFrame = useCallback(() => {
    requestAnimationFrame(() => focusField(false));
  }, [focusField]);

  // Voice notes are checked once, when the composer can record them.
  const canRecord = onVoice !== undefined && voiceRecorder !== undefined;
  // biome-ignore lint/correctness/useExhaustiveDependencies: checked once on creation.
  useEffect(() => {
    if (!canRecord || !voiceRecorder) return;
    let live = true;
    voiceRecorder.checkSupport().then(
      (support) => {
        if (live) setVoice(support);
      },
      () => {
        if (live) setVoice({ available: false, reason: "Voice notes aren't available here." });
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const clear = useCallback(() => {
    setText("");
    setMentions([]);
    mention.close();
  }, [mention.close]);

  const send = useCallback(async () => {
    const sent = textNow.current;
    const encoded = encodeComposed(sent, mentions);
    if (encoded === "" || sendingNow.current || disabled) return;
    sendingNow.current = true;
    setSending(true);
    try {
      await onSend(encoded);
      // What the member typed while it went stays.
      if (textNow.current === sent) {
        if (draftKey !== undefined) drafts.writeDraft(draftKey, null);
        clear();
      }
    } catch {
      // The send action tells the member; the text stays for another try.
    } finally {
      sendingNow.current = false;
      setSending(false);
      focusNextFrame();
    }
  }, [mentions, disabled, onSend, draftKey, drafts, clear, focusNextFrame]);

  const takeFiles = useCallback(
    (files: File[]) => {
      if (!onFiles || files.length === 0 || disabled) return;
      if (onFiles(files, encodeComposed(textNow.current, mentions)) !== false) clear();
    },
    [onFiles, mentions, disabled, clear],
  );

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (withMentions && mention.handleKeyDown(e)) return;
    const modified = e.shiftKey || e.altKey || e.ctrlKey || e.metaKey;
    if (e.key === "ArrowUp" && onUpOnEmpty && !modified && e.currentTarget.value === "") {
      e.preventDefault();
      onUpOnEmpty();
      return;
    }
    if (e.key === "Escape" && onEscape) {
      e.preventDefault();
      onEscape();
      return;
    }
    if (e.key === "Enter" && !e.shiftKey) {
      // An input method still composing owns its Enter.
      if (e.nativeEvent.isComposing || e.keyCode === 229) return;
      e.preventDefault();
      void send();
    }
  };

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    if (!onFiles) return;
    const files = Array.from(e.clipboardData?.files ?? []).filter(pastable);
    if (files.length === 0) return;
    e.preventDefault();
    takeFiles(files);
  };

  // Leaving the field closes the picker a moment later, so a click on a row still lands.
  const blurTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const closeOnBlur = useRef(mention.fieldProps.onBlur);
  closeOnBlur.current = mention.fieldProps.onBlur;
  useEffect(
    () => () => {
      if (blurTimer.current) clearTimeout(blurTimer.current);
    },
    [],
  );
  const onBlur = () => {
    if (blurTimer.current) clearTimeout(blurTimer.current);
    blurTimer.current = setTimeout(() => {
      blurTimer.current = null;
      if (field.current && field.current.ownerDocument.activeElement !== field.current) closeOnBlur.current();
    }, blurCloseMs);
  };

  const blank = text.trim() === "";
  const canSend = !blank && !sending && !disabled;
  const showVoice = canRecord && blank && !confirm;
  const voiceReady = voice?.available === true;

  const mentionProps = withMentions
    ? {
        ...mention.fieldProps,
        onBlur,
      }
    : {};

  const textarea = (
    <textarea
      ref={field}
      className="qm-composer-input"
      rows={1}
      value={text}
      placeholder={placeholder}
      aria-label={label ?? placeholder}
      disabled={disabled}
      {...mentionProps}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={onKeyDown}
      onPaste={onPaste}
    />
  );

  const attach = onFiles ? (
    <>
      <button
        type="button"
        className={variant === "chat" ? "qm-composer-attach" : "qm-composer-attach qm-composer-attach-inline"}
        aria-label={variant === "chat" ? "Attach photo or video" : "Attach media"}
        title={variant === "chat" ? "Attach photo or video" : "Attach media"}
        disabled={disabled}
        onClick={() => chooser.current?.click()}
      >
        <AttachIcon />
      </button>
      <input
        ref={chooser}
        type="file"
        multiple
        accept={accept}
        hidden
        tabIndex={-1}
        onChange={(e) => {
          const files = Array.from(e.currentTarget.files ?? []);
          // Reset, so the same file can be chosen again.
          e.currentTarget.value = "";
          takeFiles(files);
        }}
      />
    </>
  ) : null;

  const sendButton = (
    <button
      type="button"
      className={`qm-composer-send${sendLabel && !confirm ? " qm-composer-send-text" : ""}`}
      aria-label={confirm ? "Save edit" : sendLabel ? undefined : "Send"}
      title={confirm ? "Save edit" : sendLabel ? undefined : "Send"}
      disabled={!canSend}
      onClick={() => {
        void send();
      }}
    >
      {confirm ? <CheckIcon /> : sendLabel ? sendLabel : <SendIcon />}
    </button>
  );

  const voiceButton = (
    <button
      type="button"
      className="qm-composer-voice"
      aria-label="Record voice note"
      title={voice && !voice.available ? voice.reason : "Record voice note"}
      disabled={disabled || !voiceReady}
      onClick={() => setRecording(true)}
    >
      <MicIcon />
    </button>
  );

  const Recorder = voiceRecorder?.Recorder;
  const picker = withMentions && mentionSource && (
    <div
      className={`qm-composer-picker qm-mention-anchor${onFiles && variant === "chat" ? " qm-composer-picker-shifted" : ""}`}
    >
      <MentionPicker
        {...mention.pickerProps}
        source={mentionSource}
        sourceKey={mentionSourceKey}
        placement="above"
      />
    </div>
  );

  if (variant === "comment") {
    return (
      <div className="qm-composer qm-composer-comment">
        {picker}
        {banner}
        <div className={`qm-composer-box${disabled ? " qm-composer-box-disabled" : ""}`}>
          {attach}
          {textarea}
          {sendButton}
        </div>
      </div>
    );
  }

  return (
    <div className="qm-composer qm-composer-chat">
      {picker}
      {banner}
      {recording && Recorder ? (
        <Recorder
          onFinish={(recorded) => {
            setRecording(false);
            onVoice?.(recorded);
            focusNextFrame();
          }}
          onCancel={() => {
            setRecording(false);
            focusNextFrame();
          }}
        />
      ) : (
        <div className="qm-composer-row">
          {attach}
          <div className={`qm-composer-box${disabled ? " qm-composer-box-disabled" : ""}`}>{textarea}</div>
          {showVoice ? voiceButton : sendButton}
        </div>
      )}
    </div>
  );
}
