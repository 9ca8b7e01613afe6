import { cleanup, fireEvent, render } from "@testing-library/react";
import fc from "fast-check";
import { afterEach, describe, expect, it, vi } from "vitest";
import { interceptExternalLinks } from "../../foundation/shell/desktopPage";
import { executableParts } from "../../foundation/ui/inertDom";
import { plainText } from "../model/mentions";
import { RichText } from "./RichText";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

type Shape = ["text", string] | ["mention", string] | ["link", string, string];

/** What a rendering shows, run by run. */
function shape(root: Element): Shape[] {
  return [...root.childNodes].map((node): Shape => {
    if (node.nodeType === Node.TEXT_NODE) return ["text", node.textContent ?? ""];
    const el = node as Element;
    if (el.localName === "a") return ["link", el.textContent ?? "", el.getAttribute("href") ?? ""];
    if (el.classList.contains("qm-rich-mention")) return ["mention", el.textContent ?? ""];
    throw new Error(`unexpected <${el.localName}>`);
  });
}

function shown(content: string | null | undefined, openLink = vi.fn()) {
  const { container } = render(<RichText content={content} openLink={openLink} />);
  return container;
}

describe("RichText", () => {
  const cases: [string, Shape[]][] = [
    [
      "@[12:Ann Lee] visit example.com",
      [
        ["mention", "@Ann Lee"],
        ["text", " visit "],
        ["link", "example.com", "https://example.com"],
      ],
    ],
    [
      "@[3:ann.example.com] hi",
      [
        ["mention", "@ann.example.com"],
        ["text", " hi"],
      ],
    ],
    ["*bold* and <b>tag</b>", [["text", "*bold* and <b>tag</b>"]]],
    [
      "See example.com/path, thanks",
      [
        ["text", "See "],
        ["link", "example.com/path,", "https://example.com/path,"],
        ["text", " thanks"],
      ],
    ],
    [
      "HTTP://example.com",
      [
        ["text", "HTTP://"],
        ["link", "example.com", "https://example.com"],
      ],
    ],
    ["https://example.com", [["link", "https://example.com", "https://example.com"]]],
    // A script address is never a link as a whole; only the web-like name inside it is.
    [
      "javascript:alert(document.cookie)",
      [
        ["text", "javascript:alert("],
        ["link", "document.cookie", "https://document.cookie"],
        ["text", ")"],
      ],
    ],
    ["@[x:Not a token] and @[7:]", [["text", "@[x:Not a token] and @[7:]"]]],
    ["two\n\nlines   spaced", [["text", "two\n\nlines   spaced"]]],
  ];

  it.each(cases)("%j", (content, expected) => {
    const root = shown(content).querySelector(".qm-rich-text");
    expect(root && shape(root)).toEqual(expected);
  });

  it.each([null, undefined, ""])("renders nothing for %j", (content) => {
    expect(shown(content).innerHTML).toBe("");
  });

  it("applies the caller's mention style", () => {
    const { container } = render(<RichText content="@[1:Ann]" mentionStyle={{ color: "white" }} />);
    expect(container.querySelector<HTMLElement>(".qm-rich-mention")?.style.color).toBe("white");
  });

  // Other members' text: markup, address and token tricks.
  const hostile = [
    "<script>alert(1)</script>",
    "<img src=x onerror=alert(1)>",
    '"><svg onload=alert(1)>',
    '<a href="javascript:alert(1)">x</a> example.com',
    "javascript://example.com/%0aalert(1)",
    "data:text/html,<script>alert(1)</script>",
    "vbscript:msgbox(1)",
    'example.com/"onmouseover="alert(1)',
    "example.com/'><script>alert(1)</script>",
    "@[1:<img src=x onerror=alert(1)>]",
    "@[1:javascript:alert(1)]",
    "&lt;script&gt;alert(1)&lt;/script&gt;",
    '<math><mi xlink:href="javascript:alert(1)">x</mi></math>',
    "example.com?<iframe src=javascript:alert(1)>",
  ];

  it.each(hostile)("shows %j as text only", (content) => {
    const root = shown(content);
    expect(executableParts(root)).toEqual([]);
    expect(root.textContent).toBe(plainText(content));
    for (const a of root.querySelectorAll("a")) expect(a.getAttribute("href")).toMatch(/^https?:\/\//);
  });

  it("shows any text exactly, as text and web links only", () => {
    const piece = fc.oneof(
      fc.string({ maxLength: 6 }),
      fc.constantFrom(
        "<b>",
        "</a>",
        "<script>",
        "@[7:Ann]",
        "@[8:x.example.com]",
        "example.com",
        "http://",
        "/",
        "?",
        " ",
        "\n",
        "&amp;",
        "javascript:",
        "www.",
        ".",
        "\u0000",
        "\u202e",
      ),
    );
    fc.assert(
      fc.property(
        fc.array(piece, { maxLength: 16 }).map((p) => p.join("")),
        (content) => {
          const root = shown(content);
          expect(root.textContent).toBe(plainText(content));
          expect(executableParts(root)).toEqual([]);
          for (const el of root.querySelectorAll("*")) expect(["span", "a"]).toContain(el.localName);
          for (const a of root.querySelectorAll("a")) expect(a.getAttribute("href")).toMatch(/^https?:\/\//);
          cleanup();
        },
      ),
      { numRuns: 300 },
    );
  });
});

describe("clicks in RichText", () => {
  function inCard(content: string, openLink: (address: string) => void) {
    const openCard = vi.fn();
    const { container } = render(
      // biome-ignore lint/a11y/useKeyWithClickEvents: stands for a post card that opens on a click.
      // biome-ignore lint/a11y/noStaticElementInteractions: as above.
      <div onClick={openCard}>
        <RichText content={content} openLink={openLink} />
      </div>,
    );
    return { container, openCard };
  }

  it("sends a link to the open function without navigating or opening the card", () => {
    const openLink = vi.fn();
    const { container, openCard } = inCard("Look at www.example.com/a?b=1 now", openLink);
    const link = container.querySelector("a") as HTMLAnchorElement;
    const notPrevented = fireEvent.click(link);
    expect(notPrevented).toBe(false);
    expect(openCard).not.toHaveBeenCalled();
    return vi.waitFor(() =>
      expect(openLink).toHaveBeenCalledExactlyOnceWith("https://www.example.com/a?b=1"),
    );
  });

  it("keeps a mention's click from the card", () => {
    const { container, openCard } = inCard("@[4:Bea] said hi", vi.fn());
    fireEvent.click(container.querySelector(".qm-rich-mention") as Element);
    expect(openCard).not.toHaveBeenCalled();
  });

  it("passes a click on plain words to the card", () => {
    const { container, openCard } = inCard("just words", vi.fn());
    fireEvent.click(container.querySelector(".qm-rich-text") as Element);
    expect(openCard).toHaveBeenCalledOnce();
  });

  it("survives an open function that fails or throws", async () => {
    const rejects = vi.fn(() => Promise.reject(new Error("refused")));
    const throws = vi.fn(() => {
      throw new Error("no opener");
    });
    for (const openLink of [rejects, throws]) {
      const { container } = inCard("example.com", openLink);
      fireEvent.click(container.querySelector("a") as Element);
      await vi.waitFor(() => expect(openLink).toHaveBeenCalledOnce());
      cleanup();
    }
  });

  it("opens a new browsing context without an opener by default in the browser", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const { container } = render(<RichText content="https://example.com/x" />);
    fireEvent.click(container.querySelector("a") as Element);
    await vi.waitFor(() =>
      expect(open).toHaveBeenCalledExactlyOnceWith("https://example.com/x", "_blank", "noopener,noreferrer"),
    );
  });

  it("opens a link once when the desktop page takes links over", async () => {
    const pageOpen = vi.fn(() => Promise.resolve());
    const stop = interceptExternalLinks(document, pageOpen);
    try {
      const openLink = vi.fn();
      const { container, openCard } = inCard("example.com", openLink);
      fireEvent.click(container.querySelector("a") as Element);
      await new Promise((r) => setTimeout(r, 0));
      expect(pageOpen).toHaveBeenCalledExactlyOnceWith("https://example.com");
      expect(openLink).not.toHaveBeenCalled();
      expect(openCard).not.toHaveBeenCalled();
    } finally {
      stop();
    }
  });
});
