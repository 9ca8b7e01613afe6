// Reading what a member pastes or what the system opens, and the one rule for where sign-in lands.

export interface SignInInput {
  code: string;
  email: string | null;
}

/** A pasted link gives its code and e-mail; any other text is taken as the bare code. */
export function parseSignInInput(text: string): SignInInput | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const url = absoluteUrl(trimmed);
  const code = url?.searchParams.get("code");
  if (url && code) return { code, email: url.searchParams.get("email") || null };
  return { code: trimmed, email: null };
}

function absoluteUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** The in-app address for a link the program was asked to open, or null. */
export function linkToRoute(link: string): string | null {
  const url = absoluteUrl(link);
  if (!url) return null;
  const scheme = url.protocol.toLowerCase();
  if (scheme === "http:" || scheme === "https:") return url.pathname + url.search;
  if (scheme !== "quillmere:") return null;
  // quillmere://magic-link/consume: the host is the first path segment.
  const path = `/${url.host}${url.pathname}`.replace(/\/+$/, "");
  return (path === "" ? "/" : path) + url.search;
}

/** The first address of a batch of opened links that leads somewhere in the app. */
export function firstRoute(links: readonly string[]): string | null {
  for (const link of links) {
    const route = linkToRoute(link);
    if (route !== null && isInAppPath(route)) return route;
  }
  return null;
}

export const defaultTarget = "/home";

const probeOrigin = "http://in-app.invalid";

/**
 * A path of this app: starts with one "/" and, as the browser resolves it, stays on this origin
 * ("/\evil" and "/\t/evil" resolve to another host, so they are refused too).
 */
export function isInAppPath(value: unknown): value is string {
  if (typeof value !== "string" || !value.startsWith("/") || value.startsWith("//")) return false;
  try {
    return new URL(value, probeOrigin).origin === probeOrigin;
  } catch {
    return false;
  }
}

/** Where sign-in lands: the `redirect` parameter when it is an in-app path, else Home. */
export function redirectTarget(redirect: unknown): string {
  return isInAppPath(redirect) ? redirect : defaultTarget;
}

/** One or more non-space, non-@ characters, "@", the same, ".", two or more: the whole field. */
export const addressPattern = /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/;

export function isEmailAddress(text: string): boolean {
  return addressPattern.test(text);
}

/**
 * The address to send for what the member typed, or null when it is not one. Spaces around it
 * are dropped (a paste often brings them); the sign-in button and the request both use this.
 */
export function signInAddress(typed: string): string | null {
  const address = typed.trim();
  return isEmailAddress(address) ? address : null;
}
