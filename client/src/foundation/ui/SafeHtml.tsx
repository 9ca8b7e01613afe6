import createPurifier, { type DOMPurify } from "dompurify";
import { useMemo } from "react";

// Addresses with one of these schemes, or with none (relative, fragment), are kept.
const allowedAddress =
  /^(?:(?:(?:f|ht)tps?|mailto|tel|callto|sms|cid|xmpp|matrix):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

// What browsers skip when they read a scheme ("java\tscript:").
// biome-ignore lint/suspicious/noControlCharactersInRegex: control characters are exactly what is meant.
const ignoredInAddress = /[\u0000-\u0020\u00a0\u1680\u180e\u2000-\u2029\u205f\u3000]/g;

const addressAttributes = ["href", "src", "action", "background", "cite", "poster", "xlink:href"];

let purifier: DOMPurify | null = null;

function helpPurifier(): DOMPurify {
  if (purifier) return purifier;
  const p = createPurifier(window);
  p.addHook("afterSanitizeAttributes", (node) => {
    if (!(node instanceof window.Element)) return;
    // The sanitiser lets data: addresses through on pictures and media; only the listed schemes may stay.
    for (const name of addressAttributes) {
      const value = node.getAttribute(name);
      if (value !== null && !allowedAddress.test(value.replace(ignoredInAddress, "")))
        node.removeAttribute(name);
    }
    // A candidate list of addresses, each with its own scheme: the plain src is enough.
    node.removeAttribute("srcset");
  });
  purifier = p;
  return p;
}

/** Service HTML with only ordinary, inert HTML left: no scripts, handlers, SVG, MathML or foreign schemes. */
export function sanitizeHtml(html: string): string {
  return helpPurifier().sanitize(html, {
    USE_PROFILES: { html: true },
    ALLOWED_URI_REGEXP: allowedAddress,
    // A style element would restyle (and can read attribute values out of) the whole app, not just the answer.
    FORBID_TAGS: ["style"],
  });
}

/** A help answer from the service, sanitised before it is inserted. */
export function SafeHtml({ html, className }: { html: string | null | undefined; className?: string }) {
  const clean = useMemo(() => sanitizeHtml(html ?? ""), [html]);
  // The one place the client inserts HTML (the linter allows it in this file alone).
  return (
    <div
      className={className ? `qm-safe-html ${className}` : "qm-safe-html"}
      dangerouslySetInnerHTML={{ __html: clean }}
    />
  );
}
