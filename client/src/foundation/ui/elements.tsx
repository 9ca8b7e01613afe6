import { type ReactNode, useState } from "react";
import { isDesktop } from "../../desktop/bridge";
import { initials } from "../model/display";
import { Button } from "./Button";

/** Nothing for zero; the count, or "99+" above 99, in a gold pill. */
export function CountBadge({ count }: { count: number }) {
  if (!(count > 0)) return null;
  return <span className="qm-count-badge">{count > 99 ? "99+" : count}</span>;
}

export type AvatarSize = "xs" | "sm" | "md" | "lg" | "xl";
export const avatarSizes: Record<AvatarSize, number> = { xs: 24, sm: 32, md: 40, lg: 56, xl: 96 };

export function Avatar({
  src,
  name,
  size = "md",
  square = false,
}: {
  src?: string | null;
  name?: string | null;
  size?: AvatarSize;
  square?: boolean;
}) {
  const [failed, setFailed] = useState<string | null>(null);
  // Sized by class: a conversation draws hundreds of avatars, and a style attribute on each is
  // parsed and held apart.
  const className = `qm-avatar qm-avatar-${size} ${square ? "qm-avatar-square" : "qm-avatar-round"}`;
  if (src && failed !== src) {
    return <img src={src} alt={name ?? ""} className={className} onError={() => setFailed(src)} />;
  }
  // An image's content is not read out: its label names it, not the initials.
  return (
    <span role="img" aria-label={name ?? undefined} className={`${className} qm-avatar-initials`}>
      {initials(name)}
    </span>
  );
}

/** One line, cut with an ellipsis; a Crest Pass holder gets the crown. */
export function MemberName({ name, hasCrestPass = false }: { name?: string | null; hasCrestPass?: boolean }) {
  return <span className="qm-member-name">{memberNameParts(name, hasCrestPass)}</span>;
}

/**
 * What `MemberName` holds, for a box of its own that takes the `qm-member-name` class (a button
 * that is the name), one element fewer on each of a conversation's rows.
 */
export function memberNameParts(name: string | null | undefined, hasCrestPass = false): ReactNode {
  const shown = name?.trim() ? name : "Member";
  return (
    <>
      <span className="qm-member-name-text">{shown}</span>
      {/* The crown is a mask on the pill, not an image element: a conversation draws it on many
          rows, and an image element each costs a load and a filter. */}
      {hasCrestPass && (
        <span className="qm-crown" title="Crest Pass member" role="img" aria-label="Crest Pass member" />
      )}
    </>
  );
}

export function EmptyState({
  icon,
  title,
  body,
  action,
}: {
  icon?: ReactNode;
  title: ReactNode;
  body?: ReactNode;
  action?: ReactNode;
}) {
  return (
    <div className="qm-empty">
      {icon && (
        <div className="qm-empty-icon" aria-hidden="true">
          {icon}
        </div>
      )}
      <p className="qm-empty-title">{title}</p>
      {body && <p className="qm-empty-body">{body}</p>}
      {action && <div className="qm-empty-action">{action}</div>}
    </div>
  );
}

export function ErrorBlock({
  message,
  retry,
  compact = false,
}: {
  message: string;
  retry?: () => void;
  compact?: boolean;
}) {
  return (
    <div className={["qm-error-block", compact && "qm-error-block-compact"].filter(Boolean).join(" ")}>
      <p className="qm-error-text" role="alert">
        {message}
      </p>
      {retry && (
        <Button variant="outline" size="sm" onClick={retry}>
          Try again
        </Button>
      )}
    </div>
  );
}

/** The bar at the top of a page; in the desktop build it also moves the window. */
export function PageHeader({ title, actions }: { title: ReactNode; actions?: ReactNode }) {
  return (
    <header className="qm-page-header" data-drag-region={isDesktop || undefined}>
      <h1 className="qm-page-title">{title}</h1>
      {actions && <div className="qm-page-actions">{actions}</div>}
    </header>
  );
}
