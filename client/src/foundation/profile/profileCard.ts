import type { KeyboardEvent, MouseEvent } from "react";
import type { MemberSummary } from "../model/records";
import { createListeners } from "../session/listeners";

// One card for the whole client: the member shown and the element that opened it.

export interface OpenerRect {
  top: number;
  left: number;
  bottom: number;
  right: number;
}

export type ProfileCardState = {
  member: MemberSummary;
  /** The opener's rectangle in window coordinates when the card opened. */
  rect: OpenerRect;
  /** Gets the focus back when the card closes. */
  opener: HTMLElement;
  /** Tells one opening from the next, so each is placed afresh. */
  serial: number;
} | null;

export const cardWidth = 300;
const gap = 6;
const margin = 8;

let state: ProfileCardState = null;
let serial = 0;
const listeners = createListeners();

export const profileCardStore = {
  get: (): ProfileCardState => state,
  subscribe: (listener: () => void) => listeners.subscribe(listener),
};

/** Shows the member's card at the element, replacing any card already shown. */
export function openProfileCard(member: MemberSummary, element: HTMLElement): void {
  const r = element.getBoundingClientRect();
  serial += 1;
  state = {
    member,
    rect: { top: r.top, left: r.left, bottom: r.bottom, right: r.right },
    opener: element,
    serial,
  };
  listeners.notify();
}

/** Closes the card; with `returnFocus` the element that opened it takes the focus again. */
export function closeProfileCard({ returnFocus }: { returnFocus: boolean }): void {
  const closing = state;
  if (!closing) return;
  state = null;
  listeners.notify();
  if (returnFocus && closing.opener.isConnected) closing.opener.focus({ preventScroll: true });
}

function hasText(value: string | null | undefined): value is string {
  return typeof value === "string" && value.trim() !== "";
}

/** The member's name, or "Member". */
export function profileName(member: Pick<MemberSummary, "name">): string {
  return hasText(member.name) ? member.name : "Member";
}

/** Job title and company, those present, joined by " at "; null without either. */
export function jobLine(member: Pick<MemberSummary, "job_title" | "company">): string | null {
  const parts = [member.job_title, member.company].filter(hasText);
  return parts.length > 0 ? parts.join(" at ") : null;
}

/**
 * Where the card goes: 6 px below the opener, or above it when it would come closer than 8 px
 * to the bottom; its left edge at the opener's, kept 8 px inside the window.
 */
export function placeProfileCard(
  opener: OpenerRect,
  cardHeight: number,
  window: { width: number; height: number },
): { top: number; left: number } {
  let top = opener.bottom + gap;
  if (top + cardHeight > window.height - margin) top = Math.max(margin, opener.top - cardHeight - gap);
  const left = Math.max(margin, Math.min(opener.left, window.width - cardWidth - margin));
  return { top, left };
}

export interface ProfileButtonProps {
  role: "button";
  tabIndex: 0;
  "aria-label"?: string;
  "aria-haspopup": "dialog";
  onClick: (e: MouseEvent<HTMLElement>) => void;
  onKeyDown: (e: KeyboardEvent<HTMLElement>) => void;
}

/**
 * What an avatar or name that opens the member's card is given. `showsName`: the element's text
 * is the name, so it stays the accessible name.
 */
export function profileButton(
  member: MemberSummary,
  { showsName = false }: { showsName?: boolean } = {},
): ProfileButtonProps {
  const open = (e: MouseEvent<HTMLElement> | KeyboardEvent<HTMLElement>) => {
    // The post or message around the avatar must not react as well.
    e.stopPropagation();
    openProfileCard(member, e.currentTarget);
  };
  return {
    role: "button",
    tabIndex: 0,
    ...(showsName
      ? {}
      : { "aria-label": hasText(member.name) ? `View ${member.name}'s profile` : "View member's profile" }),
    "aria-haspopup": "dialog",
    onClick: open,
    onKeyDown: (e) => {
      // A real button turns Enter and Space into a click by itself.
      if (e.currentTarget instanceof HTMLButtonElement) return;
      if (e.key !== "Enter" && e.key !== " ") return;
      e.preventDefault();
      open(e);
    },
  };
}
