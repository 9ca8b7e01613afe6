import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { OutboxEntry } from "./entries";
import { createQuitGuard, QuitGuardDialog } from "./quitGuard";
import { outboxStatus } from "./status";

afterEach(cleanup);

describe("asking before quitting", () => {
  it("answers yes at once while nothing is going out", async () => {
    const guard = createQuitGuard(() => false);
    await expect(guard.confirmPendingSends("quit")).resolves.toBe(true);
    expect(guard.question()).toBeNull();
  });

  it.each([
    [
      "quit",
      "Quitting now will stop them, and they won't be sent. (Choosing Quit again also quits.)",
      "Quit anyway",
    ],
    ["update", "Restarting to update now will stop them, and they won't be sent.", "Restart anyway"],
  ] as const)("for %s: the dialog's words, and its buttons answer", async (reason, body, confirm) => {
    const guard = createQuitGuard(() => true);
    render(<QuitGuardDialog guard={guard} />);
    const answers: boolean[] = [];
    for (const act_ of [
      () => fireEvent.click(screen.getByRole("button", { name: confirm })),
      () => fireEvent.click(screen.getByRole("button", { name: "Cancel" })),
      () => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" }),
    ]) {
      let answer!: Promise<boolean>;
      act(() => {
        answer = guard.confirmPendingSends(reason);
      });
      expect(screen.getByRole("dialog", { name: "Messages are still sending" }).textContent).toContain(body);
      act(act_);
      answers.push(await answer);
      expect(screen.queryByRole("dialog")).toBeNull();
    }
    expect(answers).toEqual([true, false, false]);
  });

  it("a second request answers the first no and asks again for its own reason", async () => {
    const guard = createQuitGuard(() => true);
    const first = guard.confirmPendingSends("quit");
    const second = guard.confirmPendingSends("update");
    await expect(first).resolves.toBe(false);
    expect(guard.question()?.reason).toBe("update");
    guard.question()?.answer(true);
    await expect(second).resolves.toBe(true);
  });
});

describe("the Chat item's status", () => {
  const entry = (status: OutboxEntry["status"]) => ({ status }) as OutboxEntry;
  it.each([
    [[], null],
    [[entry("sending")], { tone: "busy", suffix: " — Sending 1 message" }],
    [
      [entry("queued"), entry("uploading"), entry("sending")],
      { tone: "busy", suffix: " — Sending 3 messages" },
    ],
    [[entry("error"), entry("sending")], { tone: "alert", suffix: " — 1 message not sent" }],
    [[entry("error"), entry("error")], { tone: "alert", suffix: " — 2 messages not sent" }],
  ] as [OutboxEntry[], unknown][])("%#", (entries, status) => {
    expect(outboxStatus(entries)).toEqual(status);
  });
});
