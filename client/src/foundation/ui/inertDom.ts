// For tests of anything that shows outside text: lists whatever in a rendered tree could run
// script, load a foreign scheme, restyle the page or open a window that keeps its opener.

const runnable = new Set([
  "script",
  "iframe",
  "frame",
  "frameset",
  "object",
  "embed",
  "applet",
  "base",
  "meta",
  "link",
  "style",
  "portal",
]);
const addressAttributes = new Set([
  "href",
  "xlink:href",
  "src",
  "action",
  "formaction",
  "background",
  "poster",
  "cite",
  "data",
  "codebase",
  "srcdoc",
  "ping",
]);
const schemes = new Set([
  "http:",
  "https:",
  "ftp:",
  "ftps:",
  "mailto:",
  "tel:",
  "callto:",
  "sms:",
  "cid:",
  "xmpp:",
  "matrix:",
]);
const html = "http://www.w3.org/1999/xhtml";

function schemeOf(address: string): string {
  try {
    return new URL(address, "https://base.example/").protocol;
  } catch {
    return "unreadable:";
  }
}

export function executableParts(root: Element | DocumentFragment): string[] {
  const found: string[] = [];
  const visit = (scope: Element | DocumentFragment) => {
    for (const el of scope.querySelectorAll("*")) {
      const name = el.localName;
      if (el.namespaceURI !== html) found.push(`<${name}> in ${el.namespaceURI}`);
      if (runnable.has(name)) found.push(`<${name}>`);
      for (const attr of el.attributes) {
        const attrName = attr.name.toLowerCase();
        if (attrName.startsWith("on")) found.push(`<${name} ${attrName}>`);
        if (attrName === "srcdoc") found.push(`<${name} srcdoc>`);
        if (addressAttributes.has(attrName) && !schemes.has(schemeOf(attr.value)))
          found.push(`<${name} ${attrName}="${attr.value}">`);
        if (
          attrName === "srcset" &&
          /[a-z][a-z0-9+.-]*:/i.test(attr.value) &&
          !/^\s*https?:/i.test(attr.value)
        )
          found.push(`<${name} srcset="${attr.value}">`);
        if (attrName === "target" && !/\bnoopener\b/.test(el.getAttribute("rel") ?? ""))
          found.push(`<${name} target> without noopener`);
      }
      if (el instanceof HTMLTemplateElement) visit(el.content);
    }
  };
  visit(root);
  return found;
}
