import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MediaViewer, type ViewerItem } from "./MediaViewer";

const media = vi.hoisted(() => ({
  saveMedia: vi.fn(async (_url: string, _options?: unknown) => "saved" as const),
  copyImage: vi.fn(async (_url: string) => true),
}));
vi.mock("./media", () => media);

const three: ViewerItem[] = [
  { url: "https://s/1.jpg" },
  { url: "https://s/2.mp4", kind: "video" },
  { url: "https://s/3.png" },
];

beforeEach(() => {
  media.saveMedia.mockClear();
  media.copyImage.mockClear();
  // jsdom has no media playback.
  HTMLMediaElement.prototype.play = vi.fn(async () => {});
});
afterEach(cleanup);

const dialog = () => screen.getByRole("dialog");
const counter = () => document.querySelector(".qm-viewer-counter")?.textContent;
const shown = () => document.querySelector<HTMLImageElement | HTMLVideoElement>(".qm-viewer-item")?.src;
const key = (k: string, extra: KeyboardEventInit = {}) =>
  fireEvent.keyDown(document.activeElement ?? document.body, { key: k, ...extra });

function Harness({ items = three, start = 0 as number | null }) {
  const [index, setIndex] = useState<number | null>(start);
  return (
    <>
      <button type="button" onClick={() => setIndex(0)}>
        Open
      </button>
      <button type="button" onClick={() => setIndex(2)}>
        Third
      </button>
      <MediaViewer items={items} index={index} onClose={() => setIndex(null)} />
    </>
  );
}

describe("MediaViewer", () => {
  it("is closed without an index or without items", () => {
    render(<MediaViewer items={three} index={null} onClose={() => {}} />);
    render(<MediaViewer items={[]} index={0} onClose={() => {}} />);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("steps with the arrow keys and buttons, never past either end", () => {
    render(<Harness />);
    expect(dialog().getAttribute("aria-label")).toBe("Media 1 of 3");
    expect(counter()).toBe("1 / 3");
    expect(screen.getByRole("button", { name: "Previous" })).toHaveProperty("disabled", true);
    key("ArrowLeft");
    expect(counter()).toBe("1 / 3");
    key("ArrowRight");
    expect(counter()).toBe("2 / 3");
    expect(document.querySelector("video")?.getAttribute("src")).toBe("https://s/2.mp4");
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(counter()).toBe("3 / 3");
    key("ArrowRight");
    expect(counter()).toBe("3 / 3");
    expect(dialog().getAttribute("aria-label")).toBe("Media 3 of 3");
    expect(screen.getByRole("button", { name: "Next" })).toHaveProperty("disabled", true);
    // The Next button went disabled under the focus: the viewer keeps the focus.
    expect(dialog().contains(document.activeElement)).toBe(true);
    key("ArrowLeft");
    expect(shown()).toBe("https://s/2.mp4");
  });

  it('one item: named "Media viewer", no arrows or counter', () => {
    render(<MediaViewer items={[three[0]]} index={0} onClose={() => {}} />);
    expect(dialog().getAttribute("aria-label")).toBe("Media viewer");
    expect(screen.queryByRole("button", { name: "Next" })).toBeNull();
    expect(counter()).toBeUndefined();
  });

  it("jumps when the caller changes the index, and shows the last item when the list shrank", () => {
    const { rerender } = render(<MediaViewer items={three} index={0} onClose={() => {}} />);
    rerender(<MediaViewer items={three} index={2} onClose={() => {}} />);
    expect(counter()).toBe("3 / 3");
    rerender(<MediaViewer items={three.slice(0, 2)} index={2} onClose={() => {}} />);
    expect(counter()).toBe("2 / 2");
    expect(shown()).toBe("https://s/2.mp4");
  });

  it("closes on Escape and on the backdrop, not on the item or the toolbar", () => {
    const onClose = vi.fn();
    render(<MediaViewer items={three} index={0} onClose={onClose} />);
    fireEvent.click(document.querySelector(".qm-viewer-item") as Element);
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    fireEvent.click(document.querySelector(".qm-viewer-toolbar") as Element);
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector(".qm-viewer-stage") as Element);
    fireEvent.click(dialog());
    key("Escape");
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it("takes the focus on the close button and gives it back on closing", () => {
    render(<Harness start={null} />);
    const opener = screen.getByRole("button", { name: "Open" });
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close" }));
    key("Escape");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("Tab and Shift+Tab go round the enabled buttons and the video", () => {
    render(<MediaViewer items={three} index={1} onClose={() => {}} />);
    const order: string[] = [];
    for (let i = 0; i < 6; i++) {
      key("Tab");
      const el = document.activeElement as HTMLElement;
      order.push(el.getAttribute("aria-label") ?? el.tagName);
    }
    // Video first in the document, then Save, Close (no Copy for a video), Previous, Next.
    expect(order).toEqual(["Previous", "Next", "Video", "Save", "Close", "Previous"]);
    key("Tab", { shiftKey: true });
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Close");
  });

  it.each([
    ["Ctrl+S saves the shown item", { key: "s", ctrlKey: true }, 0, "save"],
    ["Ctrl+S on a video saves it", { key: "S", ctrlKey: true }, 1, "save"],
    ["Ctrl+C copies the shown picture", { key: "c", ctrlKey: true }, 0, "copy"],
    ["Ctrl+C on a video does nothing special", { key: "c", ctrlKey: true }, 1, null],
    ["Meta+S is not this platform's shortcut", { key: "s", metaKey: true }, 0, null],
    ["Ctrl+Alt+C is another shortcut", { key: "c", ctrlKey: true, altKey: true }, 0, null],
  ])("%s", (_what, init, index, action) => {
    render(<MediaViewer items={three} index={index} onClose={() => {}} />);
    const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
    act(() => {
      document.activeElement?.dispatchEvent(event);
    });
    expect(media.saveMedia.mock.calls.map((c) => c[0])).toEqual(action === "save" ? [three[index].url] : []);
    expect(media.copyImage.mock.calls.map((c) => c[0])).toEqual(action === "copy" ? [three[index].url] : []);
    // The web view's own save is overridden; an unclaimed copy is left to it.
    expect(event.defaultPrevented).toBe(action !== null);
  });

  it("Ctrl+C with text selected copies the text, not the picture", () => {
    render(
      <>
        <p>some text</p>
        <MediaViewer items={three} index={0} onClose={() => {}} />
      </>,
    );
    const range = document.createRange();
    range.selectNodeContents(screen.getByText("some text"));
    getSelection()?.removeAllRanges();
    getSelection()?.addRange(range);
    key("c", { ctrlKey: true });
    expect(media.copyImage).not.toHaveBeenCalled();
    getSelection()?.removeAllRanges();
  });

  it("a second save while one runs is ignored; the tooltips name the kind and shortcut", async () => {
    let finish: () => void = () => {};
    media.saveMedia.mockImplementationOnce(
      () =>
        new Promise((resolve) => {
          finish = () => resolve("saved");
        }),
    );
    render(<MediaViewer items={three} index={0} onClose={() => {}} />);
    const save = screen.getByRole("button", { name: "Save" });
    expect(save.title).toBe("Save image (Ctrl+S)");
    expect(screen.getByRole("button", { name: "Copy" }).title).toBe("Copy image (Ctrl+C)");
    fireEvent.click(save);
    key("s", { ctrlKey: true });
    expect(media.saveMedia).toHaveBeenCalledTimes(1);
    expect(save.getAttribute("aria-busy")).toBe("true");
    await act(async () => finish());
    expect(save.getAttribute("aria-busy")).toBeNull();
    key("ArrowRight");
    expect(screen.getByRole("button", { name: "Save" }).title).toBe("Save video (Ctrl+S)");
  });
});
