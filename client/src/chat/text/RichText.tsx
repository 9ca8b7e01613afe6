import type { CSSProperties, MouseEvent, ReactNode } from "react";
import { openExternal } from "../../desktop/bridge";
import { wasTakenOver } from "../../foundation/shell/desktopPage";
import { parseMentions } from "../model/mentions";
import { splitWebAddresses } from "./links";
import "./richText.css";

export interface RichTextProps {
  content: string | null | undefined;
  /** Replaces the default look of mentions (semibold gold), e.g. on the member's own bubbles. */
  mentionStyle?: CSSProperties;
  /** Where a link's address goes; the host's opener unless a caller says otherwise. */
  openLink?: (address: string) => Promise<void> | void;
}

// Neither a mention nor a link opens the post or message around it.
function keepClick(e: MouseEvent) {
  e.stopPropagation();
}

/**
 * A member's plain text: mention tokens as highlighted names, web addresses as links to the
 * browser, everything else as typed (React text, never markup).
 */
export function RichText({ content, mentionStyle, openLink = openExternal }: RichTextProps) {
  if (!content) return null;
  return <span className="qm-rich-text">{richTextNodes(content, openLink, mentionStyle)}</span>;
}

/**
 * RichText's content without its box, for a box of the caller's that carries the class
 * `qm-rich-text` itself: a conversation draws hundreds of texts, each a box fewer.
 */
export function richTextNodes(
  content: string,
  openLink: (address: string) => Promise<void> | void = openExternal,
  mentionStyle?: CSSProperties,
): ReactNode[] {
  const nodes: ReactNode[] = [];
  let key = 0;
  for (const run of parseMentions(content)) {
    if (run.kind === "mention") {
      nodes.push(
        // biome-ignore lint/a11y/noStaticElementInteractions: a mention is no control; it only keeps its click from the card around it.
        // biome-ignore lint/a11y/useKeyWithClickEvents: nothing to do from the keyboard, the name takes no focus.
        <span key={key++} className="qm-rich-mention" style={mentionStyle} onClick={keepClick}>
          @{run.name}
        </span>,
      );
      continue;
    }
    for (const part of splitWebAddresses(run.text)) {
      if (part.kind === "text") {
        nodes.push(part.text);
        continue;
      }
      const onClick = (e: MouseEvent) => {
        e.preventDefault();
        e.stopPropagation();
        // In the desktop build the page's link takeover has already sent it.
        if (wasTakenOver(e.nativeEvent)) return;
        void Promise.resolve()
          .then(() => openLink(part.target))
          .catch(() => {});
      };
      nodes.push(
        <a
          key={key++}
          className="qm-rich-link"
          href={part.target}
          target="_blank"
          rel="noopener noreferrer"
          onClick={onClick}
        >
          {part.text}
        </a>,
      );
    }
  }
  return nodes;
}
