// What the community adds to the signed-in shell; the app's composition root decides where each goes.
import type { PageLink } from "../foundation/shell/palette";
import type { SidebarEntry } from "../foundation/shell/parts";
import { sidebarIcon } from "../foundation/shell/sidebarIcon";

export const homeEntry: SidebarEntry = {
  label: "Home",
  to: "/home",
  key: "1",
  icon: sidebarIcon("M3 11.5 12 4l9 7.5M5.5 9.5V20h13V9.5"),
  // A post and the saved posts are reached from Home.
  alsoActive: (pathname) => pathname.startsWith("/post") || pathname === "/saved",
};

export const partnersEntry: SidebarEntry = {
  label: "Partners",
  to: "/partners",
  key: "3",
  icon: sidebarIcon("M4 20V8l8-4 8 4v12M9 20v-6h6v6"),
};

export const communityPages = {
  home: { label: "Home", hint: null, href: "/home" },
  partners: { label: "Partners", hint: null, href: "/partners" },
  saved: { label: "Saved posts", hint: null, href: "/saved" },
} satisfies Record<string, PageLink>;
