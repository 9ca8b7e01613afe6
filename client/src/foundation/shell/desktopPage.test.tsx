import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SafeHtml } from "../ui/SafeHtml";
import { interceptExternalLinks, isExternalHref } from "./desktopPage";

afterEach(cleanup);

describe("outside links", () => {
  const origin = "http://127.0.0.1:5173";
  const cases: [string, boolean][] = [
    ["https://example.com/a", true],
    ["HTTP://example.com", true],
    ["Https://example.com", true],
    ["http://127.0.0.1:5173/chat", false],
    ["HTTP://127.0.0.1:5173/chat", false],
    ["http://127.0.0.1:5173", false],
    // Starts like the app's origin but is another site.
    ["http://127.0.0.1:51730/", true],
    ["http://127.0.0.1:5173.example.net/", true],
    ["http://127.0.0.1:5173@example.net/", true],
    ["https://127.0.0.1:5173/", true],
    ["http://[bad", true],
    ["/chat", false],
    ["#top", false],
    ["mailto:a@example.com", false],
    ["javascript:alert(1)", false],
    [" https://example.com", false],
  ];

  it.each(cases)("%s is outside: %s", (href, outside) => {
    expect(isExternalHref(href, origin)).toBe(outside);
  });

  it("sends clicks on outside links in help answers to the browser, and leaves the rest", () => {
    const open = vi.fn(() => Promise.resolve());
    const stop = interceptExternalLinks(document, open);
    try {
      const { container } = render(
        <SafeHtml
          html={
            `<p><a href="https://help.example/a"><b>deep</b></a> <a href="${location.origin}/settings">in app</a> ` +
            '<a href="mailto:a@example.com">mail</a> <map><area href="HTTPS://maps.example/"></map></p>'
          }
        />,
      );
      const [, inApp, mail] = [...container.querySelectorAll("a")];
      expect(fireEvent.click(container.querySelector("b") as Element)).toBe(false);
      expect(fireEvent.click(container.querySelector("area") as Element)).toBe(false);
      expect(fireEvent.click(inApp as Element)).toBe(true);
      expect(fireEvent.click(mail as Element)).toBe(true);
      expect(open.mock.calls).toEqual([["https://help.example/a"], ["HTTPS://maps.example/"]]);
    } finally {
      stop();
    }
  });

  it("stops taking links over once stopped", () => {
    const open = vi.fn(() => Promise.resolve());
    interceptExternalLinks(document, open)();
    const { container } = render(<SafeHtml html='<a href="https://help.example/">x</a>' />);
    fireEvent.click(container.querySelector("a") as Element);
    expect(open).not.toHaveBeenCalled();
  });
});
