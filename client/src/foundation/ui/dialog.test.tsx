import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ConfirmDialog, Dialog, scrolledTo, thumbPlace } from "./Dialog";

afterEach(cleanup);

function Harness({ onClose = () => {} }: { onClose?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      <Dialog
        open={open}
        onClose={() => {
          onClose();
          setOpen(false);
        }}
        title="Edit name"
      >
        <input aria-label="Other" />
        <input aria-label="Name" data-autofocus />
        <span>Body text</span>
      </Dialog>
    </>
  );
}

describe("Dialog", () => {
  it("exists only while open and focuses the element marked for autofocus", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    expect(screen.queryByText("Body text")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Open" }));
    const dialog = screen.getByRole("dialog", { name: "Edit name" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(document.activeElement).toBe(screen.getByLabelText("Name"));
  });

  it("closes on Esc and gives the focus back to the opener", async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(<Harness onClose={onClose} />);
    const opener = screen.getByRole("button", { name: "Open" });
    await user.click(opener);
    await user.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledOnce();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("closes on a backdrop click and on ✕, not on a click inside", async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(<Harness onClose={onClose} />);
    await user.click(screen.getByRole("button", { name: "Open" }));
    await user.click(screen.getByText("Body text"));
    expect(onClose).not.toHaveBeenCalled();
    const backdrop = document.querySelector(".qm-dialog-backdrop") as Element;
    // A press inside that ends on the backdrop (selecting text) is a click on the backdrop too.
    fireEvent.pointerDown(screen.getByText("Body text"));
    fireEvent.click(backdrop);
    expect(onClose).not.toHaveBeenCalled();
    await user.click(backdrop);
    expect(onClose).toHaveBeenCalledOnce();
    await user.click(screen.getByRole("button", { name: "Open" }));
    await user.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("keeps Tab inside the dialog", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await user.click(screen.getByRole("button", { name: "Open" }));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close" }));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByLabelText("Other"));
  });
});

describe("Dialog layout", () => {
  it("without a marked element the content takes the focus, so the scrolling keys reach it", () => {
    render(
      <Dialog open onClose={() => {}} title="Shortcuts">
        <p>Rows</p>
      </Dialog>,
    );
    expect(document.activeElement).toBe(screen.getByText("Rows").parentElement);
    expect(document.activeElement?.closest(".qm-scroll-region-scroller")).not.toBeNull();
  });

  it("keeps the title out of the scrolling region", () => {
    render(
      <Dialog open onClose={() => {}} title="Shortcuts" placement="top">
        <p>Rows</p>
      </Dialog>,
    );
    const dialog = screen.getByRole("dialog", { name: "Shortcuts" });
    expect(screen.getByRole("heading", { name: "Shortcuts" }).closest(".qm-scroll-region")).toBeNull();
    expect(screen.getByText("Rows").closest(".qm-scroll-region")?.parentElement).toBe(dialog);
    expect(dialog.parentElement?.className).toBe("qm-dialog-backdrop qm-dialog-backdrop-top");
  });

  // A box of 400 showing 1000: lines of 40, pages of 360, never past either end.
  it.each([
    ["ArrowDown", false, 100, 140],
    ["ArrowUp", false, 20, 0],
    ["PageDown", false, 100, 460],
    ["PageDown", false, 500, 600],
    ["PageUp", false, 500, 140],
    [" ", false, 0, 360],
    [" ", true, 400, 40],
    ["Home", false, 300, 0],
    ["End", false, 0, 600],
    ["a", false, 100, null],
    ["Enter", false, 100, null],
  ] as const)("%j (Shift %s) from %i → %s", (key, shift, scrollTop, top) => {
    expect(scrolledTo(key, shift, { scrollTop, clientHeight: 400, scrollHeight: 1000 })).toBe(top);
  });

  it("the keys scroll the content that has the focus, not a field's caret", () => {
    render(
      <Dialog open onClose={() => {}} title="Shortcuts">
        <input aria-label="Field" />
        <p>Rows</p>
      </Dialog>,
    );
    const content = screen.getByText("Rows").parentElement as HTMLElement;
    const scroller = content.parentElement as HTMLElement;
    Object.defineProperties(scroller, {
      clientHeight: { value: 400 },
      scrollHeight: { value: 1000 },
    });
    expect(fireEvent.keyDown(screen.getByLabelText("Field"), { key: "End" })).toBe(true);
    expect(scroller.scrollTop).toBe(0);
    expect(fireEvent.keyDown(content, { key: "End" })).toBe(false);
    expect(scroller.scrollTop).toBe(600);
  });

  // Eight pixels clear of each end; the length is the share in view, at least 24.
  it.each([
    [{ scrollTop: 0, clientHeight: 400, scrollHeight: 400 }, null],
    [{ scrollTop: 0, clientHeight: 400, scrollHeight: 401 }, null],
    [{ scrollTop: 0, clientHeight: 10, scrollHeight: 400 }, null],
    [
      { scrollTop: 0, clientHeight: 400, scrollHeight: 800 },
      { size: 192, offset: 8 },
    ],
    [
      { scrollTop: 400, clientHeight: 400, scrollHeight: 800 },
      { size: 192, offset: 200 },
    ],
    [
      { scrollTop: 200, clientHeight: 400, scrollHeight: 800 },
      { size: 192, offset: 104 },
    ],
    [
      { scrollTop: 9999, clientHeight: 400, scrollHeight: 800 },
      { size: 192, offset: 200 },
    ],
    [
      { scrollTop: 0, clientHeight: 400, scrollHeight: 40_000 },
      { size: 24, offset: 8 },
    ],
    [
      { scrollTop: 39_600, clientHeight: 400, scrollHeight: 40_000 },
      { size: 24, offset: 368 },
    ],
  ])("thumb for %j: %j", (box, place) => {
    expect(thumbPlace(box)).toEqual(place);
  });
});

describe("ConfirmDialog", () => {
  it("confirms with its default label and cancels", async () => {
    const user = userEvent.setup();
    const onConfirm = vi.fn();
    const onClose = vi.fn();
    render(
      <ConfirmDialog
        open
        onClose={onClose}
        onConfirm={onConfirm}
        title="Leave group?"
        body="You can rejoin."
      />,
    );
    await user.click(screen.getByRole("button", { name: "Confirm" }));
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onConfirm).toHaveBeenCalledOnce();
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("shows Working… while busy and ignores further clicks", () => {
    const onConfirm = vi.fn();
    render(
      <ConfirmDialog
        open
        busy
        destructive
        onClose={() => {}}
        onConfirm={onConfirm}
        title="Delete"
        confirmLabel="Delete"
      />,
    );
    const button = screen.getByRole("button", { name: "Working…" });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(button);
    expect(onConfirm).not.toHaveBeenCalled();
    expect(screen.queryByRole("button", { name: "Delete" })).toBeNull();
  });

  it("puts the focus on Cancel when the action is destructive", () => {
    render(<ConfirmDialog open destructive onClose={() => {}} onConfirm={() => {}} title="Delete account" />);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("button", { name: "Confirm" }).className).toContain("qm-button-danger");
  });
});
