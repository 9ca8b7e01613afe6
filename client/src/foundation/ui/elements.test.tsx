import { readFileSync } from "node:fs";
import { join } from "node:path";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Button } from "./Button";
import { FormField, SearchField, Switch, TabSwitch, TextInput } from "./controls";
import { Avatar, avatarSizes, CountBadge, ErrorBlock, MemberName } from "./elements";

afterEach(cleanup);

function Tabs() {
  const [v, setV] = useState<"all" | "unread">("all");
  return (
    <TabSwitch
      value={v}
      onChange={setV}
      options={[
        { value: "all", label: "All" },
        { value: "unread", label: "Unread" },
      ]}
    />
  );
}

function Search({ outer }: { outer: () => void }) {
  const [v, setV] = useState("");
  return (
    // biome-ignore lint/a11y/noStaticElementInteractions: listens for the Esc that escapes the field.
    <div onKeyDown={(e) => e.key === "Escape" && outer()}>
      <SearchField value={v} onChange={setV} label="Search partners" />
    </div>
  );
}

describe("CountBadge", () => {
  it.each([
    [0, null],
    [-1, null],
    [1, "1"],
    [99, "99"],
    [100, "99+"],
  ])("%d shows %j", (count, text) => {
    const { container } = render(<CountBadge count={count} />);
    expect(container.textContent || null).toBe(text);
  });
});

describe("Avatar and MemberName", () => {
  it("shows the picture when there is one, else the initials", () => {
    render(<Avatar src="https://cdn.example.com/a.jpg" name="Ana Lopez" size="lg" />);
    const img = screen.getByRole("img", { name: "Ana Lopez" });
    expect(img.tagName).toBe("IMG");
    expect(img.className).toContain("qm-avatar-lg");
    cleanup();
    render(<Avatar name="ana lopez" size="xs" square />);
    const initials = screen.getByRole("img", { name: "ana lopez" });
    expect(initials.textContent).toBe("AL");
    expect(initials.className).toContain("qm-avatar-square");
  });

  it("sizes each avatar by a class whose side is the size's", () => {
    const css = readFileSync(join(import.meta.dirname, "ui.css"), "utf8");
    for (const [size, px] of Object.entries(avatarSizes)) {
      const rule = new RegExp(`\\.qm-avatar-${size} \\{([^}]*)\\}`).exec(css)?.[1] ?? "";
      expect(rule, size).toContain(`width: ${px}px;`);
      expect(rule, size).toContain(`height: ${px}px;`);
      expect(rule, size).toContain(`font-size: ${Math.round(px * 0.4)}px;`);
    }
  });

  it("falls back to the initials when the picture fails to load", () => {
    render(<Avatar src="https://cdn.example.com/gone.jpg" name="Ben" />);
    fireEvent.error(screen.getByRole("img"));
    expect(screen.getByRole("img", { name: "Ben" }).textContent).toBe("B");
  });

  it("names an unnamed member Member and crowns Crest Pass holders", () => {
    render(<MemberName name="  " hasCrestPass />);
    expect(screen.getByText("Member")).toBeTruthy();
    const crown = screen.getByRole("img", { name: "Crest Pass member" });
    expect(crown.getAttribute("title")).toBe("Crest Pass member");
    cleanup();
    render(<MemberName name="Ana" />);
    expect(screen.queryByRole("img")).toBeNull();
  });
});

describe("buttons and blocks", () => {
  it("a busy button shows a spinner and refuses clicks", () => {
    const onClick = vi.fn();
    render(
      <Button busy onClick={onClick}>
        Save
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.querySelector(".qm-spinner")).not.toBeNull();
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });

  it("an error block offers Try again only with a retry", () => {
    const retry = vi.fn();
    render(<ErrorBlock message="Network error. Check your connection." retry={retry} />);
    expect(screen.getByRole("alert").textContent).toBe("Network error. Check your connection.");
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(retry).toHaveBeenCalledOnce();
    cleanup();
    render(<ErrorBlock message="x" />);
    expect(screen.queryByRole("button")).toBeNull();
  });
});

describe("controls", () => {
  it("a switch reports the opposite state", () => {
    const onChange = vi.fn();
    render(<Switch checked={false} onChange={onChange} label="Start at login" />);
    const sw = screen.getByRole("switch", { name: "Start at login" });
    expect(sw.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(sw);
    expect(onChange).toHaveBeenCalledWith(true);
  });

  it("tabs select by click and by arrow keys", async () => {
    const user = userEvent.setup();
    render(<Tabs />);
    await user.click(screen.getByRole("tab", { name: "Unread" }));
    expect(screen.getByRole("tab", { name: "Unread" }).getAttribute("aria-selected")).toBe("true");
    await user.keyboard("{ArrowRight}");
    expect(screen.getByRole("tab", { name: "All" }).getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement?.textContent).toBe("All");
  });

  it("a form field labels its control and shows the error in place of the hint", () => {
    const { rerender } = render(
      <FormField label="Job title" hint="As it appears on your card">
        <TextInput />
      </FormField>,
    );
    const input = screen.getByLabelText("Job title");
    expect(screen.getByText("As it appears on your card").id).toBe(input.getAttribute("aria-describedby"));
    rerender(
      <FormField label="Job title" hint="As it appears on your card" error="The job title is too long.">
        <TextInput />
      </FormField>,
    );
    expect(screen.queryByText("As it appears on your card")).toBeNull();
    expect(screen.getByLabelText("Job title").getAttribute("aria-invalid")).toBe("true");
    expect(screen.getByText("The job title is too long.")).toBeTruthy();
  });

  it("a search field empties on Esc and on its clear button", async () => {
    const user = userEvent.setup();
    const outer = vi.fn();
    render(<Search outer={outer} />);
    const input = screen.getByRole("searchbox", { name: "Search partners" }) as HTMLInputElement;
    expect(input.placeholder).toBe("Search");
    await user.type(input, "travel");
    await user.keyboard("{Escape}");
    expect(input.value).toBe("");
    expect(outer).not.toHaveBeenCalled();
    await user.keyboard("{Escape}");
    expect(outer).toHaveBeenCalledOnce();
    await user.type(input, "spa");
    await user.click(screen.getByRole("button", { name: "Clear search" }));
    expect(input.value).toBe("");
    expect(document.activeElement).toBe(input);
    expect(screen.queryByRole("button", { name: "Clear search" })).toBeNull();
  });
});
