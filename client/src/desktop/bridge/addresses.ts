function parsed(text: string, schemes: readonly string[]): string | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  return schemes.includes(url.protocol) ? url.href : null;
}

const web = ["http:", "https:"] as const;
const openable = ["http:", "https:", "mailto:", "tel:"] as const;

/** The normalised form of an absolute http or https address, else null. */
export function webAddress(text: string): string | null {
  return parsed(text, web);
}

/** As `webAddress`, also accepting mailto and tel addresses. */
export function openableAddress(text: string): string | null {
  return parsed(text, openable);
}
