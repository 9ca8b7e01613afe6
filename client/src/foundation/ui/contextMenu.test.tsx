import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ContextMenu, type MenuItem, MoreButton, moreMenuAnchor, type Point, placeMenu } from "./ContextMenu";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("placement", () => {
  const viewport = { width: 800, height: 600 };
  it.each([
    [
      { x: 100, y: 100 },
      { x: 100, y: 100 },
    ],
    [
      { x: 790, y: 590 },
      { x: 800 - 200 - 8, y: 600 - 150 - 8 },
    ],
    [
      { x: -20, y: 2 },
      { x: 8, y: 8 },
    ],
  ])("a 200×150 menu at %j lands at %j", (anchor, placed) => {
    expect(placeMenu(anchor, { width: 200, height: 150 }, viewport)).toEqual(placed);
  });

  it("anchors a More menu at the button's right edge minus 176, 4 below", () => {
    const button = document.createElement("button");
    button.getBoundingClientRect = () => ({ right: 500, bottom: 60 }) as DOMRect;
    expect(moreMenuAnchor(button)).toEqual({ x: 324, y: 64 });
  });
});

function Harness({ items, anchor = { x: 10, y: 10 } }: { items: MenuItem[]; anchor?: Point }) {
  const [open, setOpen] = useState<Point | null>(null);
  return (
    <>
      <button type="button" onClick={() => setOpen(anchor)}>
        Actions
      </button>
      <input aria-label="Elsewhere" />
      {open && (
        <ContextMenu anchor={open} items={items} onClose={() => setOpen(null)} label="Message actions" />
      )}
    </>
  );
}

function items(run = vi.fn()): MenuItem[] {
  return [
    { label: "Reply", onSelect: () => run("Reply") },
    { label: "Edit", onSelect: () => run("Edit"), disabled: true },
    { label: "Copy text", onSelect: () => run("Copy text") },
    { label: "Delete", onSelect: () => run("Delete"), destructive: true, separator: true },
  ];
}

async function openMenu(list: MenuItem[], anchor?: Point) {
  const user = userEvent.setup();
  render(<Harness items={list} anchor={anchor} />);
  const opener = screen.getByRole("button", { name: "Actions" });
  await user.click(opener);
  return { user, opener };
}

const focused = () => document.activeElement?.textContent;

describe("ContextMenu keyboard", () => {
  it("focuses the first enabled item and skips disabled ones, wrapping around", async () => {
    const { user } = await openMenu(items());
    expect(focused()).toBe("Reply");
    await user.keyboard("{ArrowDown}");
    expect(focused()).toBe("Copy text");
    await user.keyboard("{ArrowDown}{ArrowDown}");
    expect(focused()).toBe("Reply");
    await user.keyboard("{ArrowUp}");
    expect(focused()).toBe("Delete");
    await user.keyboard("{Home}");
    expect(focused()).toBe("Reply");
    await user.keyboard("{End}");
    expect(focused()).toBe("Delete");
  });

  it.each(["{Escape}", "{Tab}"])("%s closes and gives the focus back", async (key) => {
    const { user, opener } = await openMenu(items());
    await user.keyboard(key);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("closes, gives the focus back, then runs the chosen item", async () => {
    const seen: unknown[] = [];
    const run = vi.fn((label: string) =>
      seen.push([label, screen.queryByRole("menu") === null, document.activeElement?.textContent]),
    );
    const { user } = await openMenu(items(run));
    await user.keyboard("{ArrowDown}{Enter}");
    expect(seen).toEqual([["Copy text", false, "Actions"]]);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("does nothing for a disabled item", async () => {
    const run = vi.fn();
    const { user } = await openMenu(items(run));
    await user.click(screen.getByRole("menuitem", { name: "Edit" }));
    expect(run).not.toHaveBeenCalled();
    expect(screen.getByRole("menu")).toBeTruthy();
  });

  it("marks radio items as checked", async () => {
    await openMenu([
      { label: "All messages", onSelect: () => {}, checked: true },
      { label: "Mentions only", onSelect: () => {}, checked: false },
    ]);
    expect(screen.getByRole("menuitemradio", { name: /All messages/ }).getAttribute("aria-checked")).toBe(
      "true",
    );
    expect(screen.getByRole("menuitemradio", { name: /Mentions only/ }).getAttribute("aria-checked")).toBe(
      "false",
    );
  });
});

describe("ContextMenu closing from outside", () => {
  it("closes on an outside press without moving the focus", async () => {
    await openMenu(items());
    const item = document.activeElement;
    fireEvent.mouseDown(screen.getByLabelText("Elsewhere"));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement === item || document.activeElement === document.body).toBe(true);
  });

  it.each(["resize", "blur"])("closes on window %s", async (type) => {
    await openMenu(items());
    act(() => {
      window.dispatchEvent(new Event(type));
    });
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("stays open on a press inside", async () => {
    await openMenu(items());
    fireEvent.mouseDown(screen.getByRole("menuitem", { name: "Reply" }));
    expect(screen.getByRole("menu")).toBeTruthy();
  });
});

describe("ContextMenu placement in the window", () => {
  it("moves a menu opened at the bottom-right corner fully inside", async () => {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
      width: 180,
      height: 140,
    } as DOMRect);
    await openMenu(items(), { x: innerWidth - 2, y: innerHeight - 2 });
    const menu = screen.getByRole("menu");
    expect(menu.style.left).toBe(`${innerWidth - 180 - 8}px`);
    expect(menu.style.top).toBe(`${innerHeight - 140 - 8}px`);
  });

  it("opens from the More button below it", async () => {
    const onOpen = vi.fn();
    render(<MoreButton onOpen={onOpen} />);
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
      right: 400,
      bottom: 40,
    } as DOMRect);
    fireEvent.click(screen.getByRole("button", { name: "More" }));
    expect(onOpen).toHaveBeenCalledWith({ x: 224, y: 44 });
  });
});
