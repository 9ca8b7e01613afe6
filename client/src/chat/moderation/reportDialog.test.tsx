import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../foundation/api/errors";
import { ReportDialog } from "./ReportDialog";
import {
  canSubmitReport,
  type Report,
  type ReportReason,
  type ReportTarget,
  reportOf,
} from "./reportContent";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const target: ReportTarget = { content_type: "chat_message", content_id: 5, label: "message" };

describe("when a report can be sent", () => {
  it.each([
    [null, "", false],
    [null, "details", false],
    ["spam", "", true],
    ["other", "", false],
    ["other", "  \n\t ", false],
    ["other", " x ", true],
  ] as [ReportReason | null, string, boolean][])("%s with %j: %s", (reason, text, ok) => {
    expect(canSubmitReport(reason, text)).toBe(ok);
  });

  it.each([
    ["", undefined],
    ["   ", undefined],
    ["  rude  ", "rude"],
  ])("the text %j is sent as %j", (text, description) => {
    const report = reportOf(target, "spam", text);
    expect(report).toEqual({
      content_type: "chat_message",
      content_id: 5,
      reason: "spam",
      ...(description ? { description } : {}),
    });
    expect("description" in report).toBe(description !== undefined);
  });
});

function Harness({ send }: { send: (r: Report) => Promise<void> }) {
  const [open, setOpen] = useState<ReportTarget | null>(target);
  return (
    <>
      <button type="button" onClick={() => setOpen({ content_type: "user", content_id: 2, label: null })}>
        again
      </button>
      <ReportDialog target={open} onClose={() => setOpen(null)} send={send} />
    </>
  );
}

describe("report dialog", () => {
  it("enables Submit as the rules say, changes the hint for Other, and thanks after sending", async () => {
    const send = vi.fn(async (_: Report) => {});
    render(<Harness send={send} />);
    expect(screen.getByRole("dialog", { name: "Report message" })).toBeTruthy();
    const submit = screen.getByRole("button", { name: "Submit report" }) as HTMLButtonElement;
    const text = screen.getByRole("textbox", { name: "Details" }) as HTMLTextAreaElement;
    expect(submit.disabled).toBe(true);
    expect(text.placeholder).toBe("Add details (optional)");
    await userEvent.click(screen.getByRole("button", { name: "Other" }));
    expect(text.placeholder).toBe("Tell us what's wrong (required)");
    expect(submit.disabled).toBe(true);
    await userEvent.type(text, "   ");
    expect(submit.disabled).toBe(true);
    await userEvent.type(text, "spam links");
    expect(submit.disabled).toBe(false);
    await userEvent.click(submit);
    expect(send).toHaveBeenCalledWith({
      content_type: "chat_message",
      content_id: 5,
      reason: "other",
      description: "spam links",
    });
    expect(screen.getByText("Thanks for letting us know")).toBeTruthy();
    expect(screen.getByText("Our moderators will take a look.")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("starts empty for the next report once 200 ms have passed", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    render(<Harness send={async () => {}} />);
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    await user.click(screen.getByRole("button", { name: "Spam" }));
    await user.click(screen.getByRole("button", { name: "Submit report" }));
    await user.click(screen.getByRole("button", { name: "Done" }));
    await act(async () => vi.advanceTimersByTime(250));
    await user.click(screen.getByRole("button", { name: "again" }));
    expect(screen.getByRole("dialog", { name: "Report content" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Spam" }).getAttribute("aria-pressed")).toBe("false");
    expect((screen.getByRole("button", { name: "Submit report" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows a failure in the form and keeps what was chosen", async () => {
    const send = vi.fn(async () => {
      throw new ApiError(422, "The reason is not valid.");
    });
    render(<Harness send={send} />);
    await userEvent.click(screen.getByRole("button", { name: "Hate speech" }));
    await userEvent.click(screen.getByRole("button", { name: "Submit report" }));
    expect(screen.getByRole("alert").textContent).toBe("The reason is not valid.");
    expect(screen.getByRole("button", { name: "Hate speech" }).getAttribute("aria-pressed")).toBe("true");
    expect((screen.getByRole("button", { name: "Submit report" }) as HTMLButtonElement).disabled).toBe(false);
  });
});
