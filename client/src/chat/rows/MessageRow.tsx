import {
  type CSSProperties,
  type MouseEvent,
  memo,
  type PointerEvent,
  type ReactNode,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import { openExternal } from "../../desktop/bridge";
import { moreMenuAnchor } from "../../foundation/ui/ContextMenu";
import { Avatar, memberNameParts } from "../../foundation/ui/elements";
import { mentionsMe } from "../model/mentions";
import { myReaction } from "../model/reactions";
import { type ChatMessage, type LinkPreview, messageKind, type ReplySnapshot } from "../model/records";
import { formatDuration, replySnippet } from "../model/texts";
import { RichText, richTextNodes } from "../text/RichText";
import { useRowsEnv } from "./env";
import { clockTime, fullTime } from "./format";
import {
  keepsSpacing,
  mediaBox,
  quotedSender,
  type Row,
  reactionLabel,
  reactionTitle,
  webAddress,
} from "./layout";

export interface MessageRowProps {
  row: Row;
  highlighted?: boolean;
  /** The row's menu or reaction picker is open: its toolbar stays, as focus goes back there. */
  held?: boolean;
}

/** One message: its bubble with everything in it, the chips under it and the actions beside it. */
export const MessageRow = memo(function MessageRow({
  row,
  highlighted = false,
  held = false,
}: MessageRowProps) {
  const env = useRowsEnv();
  // The toolbar is drawn only for the row under the pointer or holding focus: a conversation
  // draws hundreds of rows, and their toolbars would be a fifth of all it draws.
  const [pointed, setPointed] = useState(false);
  const [focused, setFocused] = useState(false);
  const { message, mine, first, last } = row;
  const kind = messageKind(message);
  const deleted = kind === "deleted";
  const sender = message.user;
  const partner = !mine && sender.is_partner === true;
  const ringed = !mine && !deleted && mentionsMe(message.content, env.myId);
  const reactions = deleted ? [] : message.reactions;

  function onContextMenu(e: MouseEvent) {
    if (deleted) return;
    // Selected text gets the system's own menu, with its copy.
    const selection = window.getSelection();
    if (selection && !selection.isCollapsed && selection.toString().trim() !== "") return;
    e.preventDefault();
    env.openMenu(message, mine, { x: e.clientX, y: e.clientY });
  }

  const classes = [
    "qm-row",
    mine ? "qm-row-mine" : "qm-row-theirs",
    first && "qm-row-first",
    last && "qm-row-last",
    reactions.length > 0 && "qm-row-reacted",
    ringed && "qm-row-ringed",
    highlighted && "qm-row-highlight",
  ]
    .filter(Boolean)
    .join(" ");
  const bubbleClasses = [
    "qm-bubble",
    mine ? "qm-bubble-mine" : partner ? "qm-bubble-partner" : "qm-bubble-theirs",
    ringed && "qm-bubble-mentions-me",
    (kind === "image" || kind === "video") && message.media_url && "qm-bubble-media",
  ]
    .filter(Boolean)
    .join(" ");

  const name = sender.name?.trim() ? sender.name : null;
  return (
    // biome-ignore lint/a11y/noStaticElementInteractions: the right click is the pointer's way to the menu; "Message actions" is the keyboard's.
    <div
      id={`message-${message.id}`}
      className={classes}
      // A tab stop of its own, so the keyboard reaches the toolbar of any message.
      tabIndex={deleted ? undefined : 0}
      onContextMenu={onContextMenu}
      onPointerEnter={() => setPointed(true)}
      onPointerLeave={() => setPointed(false)}
      onFocus={() => setFocused(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocused(false);
      }}
    >
      <div className="qm-row-line">
        {/* Only a run's last row shows the avatar; the others keep its room with a margin. */}
        {!mine && last && (
          <button
            type="button"
            className="qm-row-avatar qm-row-avatar-button"
            aria-label={name ? `View ${name}'s profile` : "View member's profile"}
            aria-haspopup="dialog"
            onClick={(e) => env.actions.openProfile(sender, e.currentTarget)}
          >
            <Avatar src={sender.profile_image_url} name={name} size="sm" />
          </button>
        )}
        <div className="qm-row-column">
          {!mine && first && <SenderLine sender={sender} name={name} />}
          <div className={bubbleClasses}>
            <BubbleContent message={message} />
          </div>
          {reactions.length > 0 && <ReactionChips message={message} />}
        </div>
        {!deleted && (pointed || focused || held) && (
          <div className="qm-row-actions">
            <button
              type="button"
              className="qm-row-action qm-row-icon-react"
              aria-label="React"
              title="React"
              onClick={(e) => env.openPicker(message, e.currentTarget)}
            ></button>
            <button
              type="button"
              className="qm-row-action qm-row-icon-reply"
              aria-label="Reply"
              title="Reply"
              onClick={() => env.actions.reply(message)}
            ></button>
            <button
              type="button"
              className="qm-row-action qm-row-icon-more"
              aria-label="Message actions"
              title="Message actions"
              aria-haspopup="menu"
              onClick={(e) => env.openMenu(message, mine, moreMenuAnchor(e.currentTarget))}
            ></button>
          </div>
        )}
      </div>
    </div>
  );
}, sameRow);

/** The name over a run by another member, a button that opens their card; a partner's tag beside it. */
function SenderLine({ sender, name }: { sender: ChatMessage["user"]; name: string | null }) {
  const env = useRowsEnv();
  const button = (
    <button
      type="button"
      className="qm-row-sender-name qm-member-name"
      aria-haspopup="dialog"
      onClick={(e) => env.actions.openProfile(sender, e.currentTarget)}
    >
      {memberNameParts(name, sender.has_crest_pass)}
    </button>
  );
  if (!sender.is_partner) return button;
  return (
    <div className="qm-row-sender">
      {button}
      <span className="qm-partner-tag">Partner</span>
    </div>
  );
}

function sameRow(a: MessageRowProps, b: MessageRowProps): boolean {
  return (
    a.highlighted === b.highlighted &&
    a.held === b.held &&
    a.row.message === b.row.message &&
    a.row.mine === b.row.mine &&
    a.row.first === b.row.first &&
    a.row.last === b.row.last
  );
}

function BubbleContent({ message }: { message: ChatMessage }) {
  const env = useRowsEnv();
  const kind = messageKind(message);
  if (kind === "deleted") {
    return (
      <p className="qm-msg-note">
        <CrossedCircleIcon />
        <em>This message was deleted</em>
        <TimeStamp message={message} />
      </p>
    );
  }
  if (kind === "unsupported") {
    return (
      <p className="qm-msg-note">
        <em>Unsupported message — update the app to see it.</em>
        <TimeStamp message={message} />
      </p>
    );
  }
  if (kind === "audio") {
    const trailing = <TimeStamp message={message} />;
    return (
      <>
        {message.reply_to && <ReplyQuote quote={message.reply_to} />}
        {env.actions.voiceNote ? (
          env.actions.voiceNote(message, trailing)
        ) : (
          <StillVoiceNote message={message} trailing={trailing} />
        )}
      </>
    );
  }
  const hasMedia = (kind === "image" || kind === "video") && Boolean(message.media_url);
  const hasText = Boolean(message.content) || kind === "text";
  const preview = !hasMedia ? usablePreview(message.link_preview) : null;
  return (
    <>
      {message.reply_to && <ReplyQuote quote={message.reply_to} />}
      {hasMedia && <MessageMedia message={message} stamp={!message.content} />}
      {hasText && <MessageText message={message} />}
      {preview && <LinkPreviewCard preview={preview.card} url={preview.url} image={preview.image} />}
    </>
  );
}

function usablePreview(card: LinkPreview | null) {
  if (!card) return null;
  const url = webAddress(card.url);
  return url ? { card, url, image: webAddress(card.image_url) } : null;
}

/** The full date and time as the title, written when the pointer first comes over the stamp. */
function titleOnHover(e: PointerEvent<HTMLTimeElement>) {
  const el = e.currentTarget;
  if (!el.title) el.title = fullTime(el.dateTime);
}

/**
 * "Edited · " and the time; the whole titled with the full date and time. A conversation draws
 * hundreds of stamps and the pointer rests on few, so that title is written on the way there.
 */
export function TimeStamp({ message, className }: { message: ChatMessage; className?: string }) {
  const edited = message.edited_at !== null && !message.is_deleted;
  return (
    <time
      className={["qm-msg-time", className].filter(Boolean).join(" ")}
      dateTime={message.created_at ?? undefined}
      onPointerOver={titleOnHover}
    >
      {edited && <span title={`Edited ${fullTime(message.edited_at)}`}>Edited · </span>}
      {clockTime(message.created_at)}
    </time>
  );
}

function ReplyQuote({ quote }: { quote: ReplySnapshot }) {
  const env = useRowsEnv();
  const who = quotedSender(quote.user, env.myId);
  const snippet = replySnippet(quote);
  const named = quote.user?.name?.trim() ? quote.user.name : "a message";
  const thumb = quote.is_deleted
    ? null
    : quote.type === "image"
      ? quote.media_url
      : quote.type === "video"
        ? quote.thumbnail_url
        : null;
  return (
    <button
      type="button"
      className="qm-quote"
      aria-label={`Replying to ${named}: ${snippet}. Show original`}
      onClick={() => env.actions.jumpTo(quote.id)}
    >
      <span className="qm-quote-text">
        {who.you ? (
          <span className="qm-quote-sender">You</span>
        ) : (
          <span className="qm-quote-sender qm-member-name">
            {memberNameParts(who.shown, quote.user?.has_crest_pass ?? false)}
          </span>
        )}
        <span
          className={["qm-quote-snippet", quote.is_deleted && "qm-quote-deleted"].filter(Boolean).join(" ")}
        >
          {snippet}
        </span>
      </span>
      {thumb && <img className="qm-quote-thumb" src={thumb} alt="" loading="lazy" width={44} height={44} />}
    </button>
  );
}

function MessageMedia({ message, stamp }: { message: ChatMessage; stamp: boolean }) {
  const env = useRowsEnv();
  const video = message.type === "video";
  const box = mediaBox(message.width, message.height, video ? "video" : "image");
  const duration = video ? formatDuration(message.duration_ms) : "";
  const label = video ? (duration ? `Play video, ${duration}` : "Play video") : "Open image";
  const style: CSSProperties =
    box.width !== null
      ? { width: box.width, height: box.height ?? undefined }
      : { maxWidth: box.maxWidth, maxHeight: box.maxHeight };
  const fill = box.width !== null ? "qm-media-fill" : "qm-media-natural";
  return (
    <button
      type="button"
      className="qm-media"
      aria-label={label}
      style={style}
      onClick={() => env.actions.openMedia(message)}
    >
      {video ? (
        message.thumbnail_url ? (
          <img
            className={fill}
            src={message.thumbnail_url}
            alt=""
            loading="lazy"
            style={box.width === null ? style : undefined}
          />
        ) : (
          <video
            className={fill}
            src={message.media_url ?? undefined}
            muted
            preload="metadata"
            playsInline
            style={box.width === null ? style : undefined}
          />
        )
      ) : (
        <img
          className={fill}
          src={message.media_url ?? undefined}
          alt=""
          loading="lazy"
          decoding="async"
          style={box.width === null ? style : undefined}
        />
      )}
      {video && (
        <span className="qm-media-play" aria-hidden="true">
          <PlayIcon />
        </span>
      )}
      {video && duration && (
        <span className="qm-media-duration" aria-hidden="true">
          {duration}
        </span>
      )}
      {stamp && <TimeStamp message={message} className="qm-msg-time-over" />}
    </button>
  );
}

const lineLimit = 20;

/** Could the text pass 20 lines in a bubble? Only such texts are measured after drawing. */
function mightBeLong(text: string): boolean {
  let lines = 1;
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) === 10) lines++;
  return lines + text.length / 28 > lineLimit - 2;
}

function MessageText({ message }: { message: ChatMessage }) {
  const env = useRowsEnv();
  const content = message.content ?? "";
  const long = mightBeLong(content);
  const spaced = keepsSpacing(content) ? " qm-msg-spaced" : "";
  const [expanded, setExpanded] = useState(false);
  const [cut, setCut] = useState(false);
  const box = useRef<HTMLDivElement>(null);

  // biome-ignore lint/correctness/useExhaustiveDependencies: a changed text (an edit) is measured again.
  useLayoutEffect(() => {
    if (!long || expanded || !box.current) {
      setCut(false);
      return;
    }
    setCut(box.current.scrollHeight > box.current.clientHeight + 1);
  }, [long, expanded, content]);

  const openLink = env.actions.openLink ?? openExternal;
  // Most texts are short: one box holds the text and its stamp.
  if (!long) {
    return (
      <div className={`qm-msg-body qm-msg-text qm-rich-text${spaced}`}>
        {richTextNodes(content, openLink)}
        <TimeStamp message={message} className="qm-msg-time-inline" />
      </div>
    );
  }
  const text = <RichText content={content} openLink={openLink} />;
  return (
    <div className="qm-msg-body">
      <div ref={box} className={`qm-msg-text${spaced}${expanded ? "" : " qm-msg-text-clamped"}`}>
        {text}
        {!cut && <TimeStamp message={message} className="qm-msg-time-inline" />}
      </div>
      {cut && (
        <div className="qm-msg-more">
          <button type="button" className="qm-msg-more-button" onClick={() => setExpanded(true)}>
            Read more
          </button>
          <TimeStamp message={message} />
        </div>
      )}
    </div>
  );
}

function LinkPreviewCard({
  preview,
  url,
  image,
}: {
  preview: LinkPreview;
  url: string;
  image: string | null;
}) {
  const env = useRowsEnv();
  const [picture, setPicture] = useState<"wide" | "square" | "failed">("wide");
  const open = (e: MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    void Promise.resolve()
      .then(() => (env.actions.openLink ?? openExternal)(url))
      .catch(() => {});
  };
  const shown = image && picture !== "failed";
  return (
    <a
      className={["qm-link-card", shown && picture === "square" && "qm-link-card-square"]
        .filter(Boolean)
        .join(" ")}
      href={url}
      title={url}
      target="_blank"
      rel="noopener noreferrer"
      onClick={open}
    >
      {shown && (
        <img
          className="qm-link-card-image"
          src={image}
          alt=""
          loading="lazy"
          onLoad={(e) => {
            const img = e.currentTarget;
            if (img.naturalWidth < 1.3 * img.naturalHeight) setPicture("square");
          }}
          onError={() => setPicture("failed")}
        />
      )}
      <span className="qm-link-card-text">
        {preview.site_name && <span className="qm-link-card-site">{preview.site_name}</span>}
        {preview.title && <span className="qm-link-card-title">{preview.title}</span>}
        {preview.description && <span className="qm-link-card-description">{preview.description}</span>}
      </span>
    </a>
  );
}

function ReactionChips({ message }: { message: ChatMessage }) {
  const env = useRowsEnv();
  const current = env.myId === null ? null : myReaction(message.reactions, env.myId);
  return (
    <div className="qm-chips">
      {message.reactions.map((r) => {
        const pressed = current === r.emoji;
        return (
          <button
            key={r.emoji}
            type="button"
            className="qm-chip"
            aria-pressed={pressed}
            aria-label={reactionLabel(r, env.myId)}
            title={reactionTitle(r, env.myId, env.names)}
            onClick={() => env.actions.react(message, pressed ? null : r.emoji)}
          >
            {r.emoji}
            {r.count > 1 && (
              <span className="qm-chip-count" aria-hidden="true">
                {r.count}
              </span>
            )}
          </button>
        );
      })}
    </div>
  );
}

/** A voice note as a still picture: play mark, waveform, length. */
export function StillVoiceNote({
  message,
  trailing,
}: {
  message: Pick<ChatMessage, "waveform" | "duration_ms">;
  trailing?: ReactNode;
}) {
  return (
    <div className="qm-voice">
      <span className="qm-voice-play" aria-hidden="true">
        <PlayIcon />
      </span>
      <Waveform levels={message.waveform ?? []} />
      <span className="qm-voice-duration">{formatDuration(message.duration_ms)}</span>
      {trailing}
    </div>
  );
}

export function Waveform({ levels }: { levels: readonly number[] }) {
  // One path of bars, centred on the middle line: a voice note draws up to 64 of them.
  const bars = levels.slice(0, 64);
  const step = 4;
  const d = bars
    .map((level, i) => {
      const h = Math.max(3, (Math.min(100, Math.max(0, level)) / 100) * 24);
      return `M${i * step + 1} ${14 - h / 2}v${h}`;
    })
    .join("");
  return (
    <svg
      className="qm-waveform"
      viewBox={`0 0 ${Math.max(1, bars.length * step)} 28`}
      preserveAspectRatio="none"
      aria-hidden="true"
    >
      <path d={d} stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
    </svg>
  );
}

function Icon({ children }: { children: ReactNode }) {
  return (
    <svg
      viewBox="0 0 24 24"
      width="16"
      height="16"
      aria-hidden="true"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      {children}
    </svg>
  );
}

export function PlayIcon() {
  return (
    <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
      <path d="M8 5.5v13l10.5-6.5z" fill="currentColor" />
    </svg>
  );
}

function CrossedCircleIcon() {
  return (
    <Icon>
      <circle cx="12" cy="12" r="9" />
      <path d="M5.6 5.6l12.8 12.8" />
    </Icon>
  );
}
