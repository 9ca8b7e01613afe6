// What the signed-in shell is built from. Each subsystem contributes plain objects of these
// shapes; the app's composition root lists them, in order, and the shell only reads the lists.
import type { ComponentType, ReactNode } from "react";
import type { UnreadGroup } from "../../desktop/bridge/protocol";
import type { SignOutStep } from "../session/signOut";

/** A section in the sidebar; `key` with the system's modifier jumps to it. */
export interface SidebarEntry {
  label: string;
  /** An app path without parameters. */
  to: string;
  key: string;
  icon: ReactNode;
  /** Paths outside `to` where the entry still shows as the current one. */
  alsoActive?: (pathname: string) => boolean;
  /** The count on the entry; 0 shows none. */
  useBadge?: () => number;
  /** A dot beside the entry, and the words its label and tooltip end with; null shows none. */
  useStatus?: () => SidebarStatus | null;
}

/** "alert" is a red dot (something failed), "busy" a pulsing gold one (something under way). */
export interface SidebarStatus {
  tone: "alert" | "busy";
  suffix: string;
}

/** A row's picture; without an address, the initials of the name stand in. */
export interface RowPicture {
  src: string | null;
  name: string;
  /** A logo is fitted whole on white; a picture fills the square. */
  logo?: boolean;
}

export interface PaletteRow {
  key: string;
  /** The heading the row is listed under; rows of one section come together. */
  section: string;
  label: string;
  hint: string | null;
  /** Rows without one (the pages) show a plain arrow. */
  picture?: RowPicture;
  unread?: number;
  /** Where opening the row goes. */
  href: string;
}

/** Rows of the command palette for what the member typed, kept up to date by the hook. */
export interface PaletteSource {
  name: string;
  useRows: (query: string) => PaletteRow[];
}

/** Work that runs for as long as the signed-in frame is shown (a hook with effects). */
export interface BackgroundService {
  name: string;
  useService: () => void;
}

/** One subsystem's share of the tray: its unread count, groups to list, and the alerts pause. */
export interface TrayShare {
  count: number;
  groups?: readonly UnreadGroup[];
  paused?: boolean;
}

export interface TrayPart {
  name: string;
  useShare: () => TrayShare;
}

/** A strip above every page while signed in (the connection banner). */
export interface Banner {
  name: string;
  Banner: ComponentType;
}

/** Drawn once over the signed-in frame (dialogs that any page may raise). */
export interface Overlay {
  name: string;
  Overlay: ComponentType;
}

/** The signed-in half of the app, loaded when first needed. Every list is fixed once loaded. */
export interface SignedInParts {
  sidebar: readonly SidebarEntry[];
  palette: readonly PaletteSource[];
  services: readonly BackgroundService[];
  tray: readonly TrayPart[];
  banners: readonly Banner[];
  overlays: readonly Overlay[];
  /** Steps that stop signed-in work; they run before the rest of sign-out. */
  signOut: readonly SignOutStep[];
}
