import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { MemberSummary } from "../model/records";
import { SearchField } from "../ui/controls";
import { ProfileCard } from "./ProfileCard";
import {
  closeProfileCard,
  jobLine,
  type OpenerRect,
  placeProfileCard,
  profileButton,
  profileCardStore,
  profileName,
} from "./profileCard";

afterEach(() => {
  act(() => closeProfileCard({ returnFocus: false }));
  cleanup();
  vi.restoreAllMocks();
});

const ann: MemberSummary = {
  id: 1,
  name: "Ann Lee",
  profile_image_url: null,
  job_title: "Office Manager",
  company: "Acme",
  location: "Leeds",
  bio: "First paragraph.\n\nSecond paragraph.",
  is_partner: true,
  has_crest_pass: true,
};
const ben: MemberSummary = { id: 2, name: "Ben", has_crest_pass: false };

describe("derived texts", () => {
  it.each<[Partial<MemberSummary>, string | null]>([
    [{ job_title: "Office Manager", company: "Acme" }, "Office Manager at Acme"],
    [{ company: "Acme" }, "Acme"],
    [{ job_title: "Office Manager", company: "  " }, "Office Manager"],
    [{ job_title: null, company: undefined }, null],
  ])("job line of %j is %j", (member, line) => {
    expect(jobLine({ job_title: null, company: null, ...member })).toBe(line);
  });

  it.each([
    ["Ann", "Ann"],
    [null, "Member"],
    ["  ", "Member"],
  ])("name %j shows as %j", (name, shown) => {
    expect(profileName({ name })).toBe(shown);
  });
});

describe("placement", () => {
  const window = { width: 1000, height: 700 };
  const rect = (left: number, top: number, size = 32): OpenerRect => ({
    left,
    top,
    right: left + size,
    bottom: top + size,
  });
  it.each<[string, OpenerRect, number, { top: number; left: number }]>([
    ["below the opener", rect(100, 100), 200, { top: 138, left: 100 }],
    ["above, near the bottom", rect(100, 600), 200, { top: 600 - 200 - 6, left: 100 }],
    ["below when exactly 8 px remain", rect(100, 454), 200, { top: 492, left: 100 }],
    ["above when 7 px would remain", rect(100, 455), 200, { top: 249, left: 100 }],
    ["never above 8 px from the top", rect(100, 100, 500), 300, { top: 8, left: 100 }],
    ["8 px inside the right edge", rect(980, 100), 200, { top: 138, left: 1000 - 300 - 8 }],
    ["8 px inside the left edge", rect(-20, 100), 200, { top: 138, left: 8 }],
  ])("%s", (_what, opener, height, place) => {
    expect(placeProfileCard(opener, height, window)).toEqual(place);
  });

  it("keeps 8 px from the left even in a window narrower than the card", () => {
    expect(placeProfileCard(rect(50, 10), 100, { width: 200, height: 700 }).left).toBe(8);
  });
});

/** Avatars that open cards, inside a post that opens when clicked, beside a search field. */
function Page({ onPost = () => {} }: { onPost?: () => void }) {
  return (
    <>
      {/* biome-ignore lint/a11y/useKeyWithClickEvents: a stand-in for a clickable post card. */}
      {/* biome-ignore lint/a11y/noStaticElementInteractions: as above. */}
      <div onClick={onPost}>
        <span {...profileButton(ann)}>A</span>
        <button type="button" {...profileButton(ben, { showsName: true })}>
          Ben
        </button>
        <span {...profileButton({ id: 3, name: null, has_crest_pass: false })}>?</span>
      </div>
      <SearchField value="query" onChange={() => {}} label="Search" />
      <ProfileCard />
    </>
  );
}

function placeAt(element: HTMLElement, left: number, top: number) {
  element.getBoundingClientRect = () =>
    ({ left, top, right: left + 40, bottom: top + 40, width: 40, height: 40, x: left, y: top }) as DOMRect;
}

describe("the card", () => {
  it("opens at the opener with the member's details, and not the post around it", async () => {
    const onPost = vi.fn();
    render(<Page onPost={onPost} />);
    const avatar = screen.getByRole("button", { name: "View Ann Lee's profile" });
    placeAt(avatar, 100, 100);
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      return this.classList.contains("qm-profile-card")
        ? ({ height: 180, width: 300 } as DOMRect)
        : ({ left: 100, top: 100, right: 140, bottom: 140 } as DOMRect);
    });
    await userEvent.click(avatar);
    expect(onPost).not.toHaveBeenCalled();
    const card = screen.getByRole("dialog", { name: "Ann Lee's profile" });
    expect(card.style.top).toBe("146px");
    expect(card.style.left).toBe("100px");
    expect(card.style.width).toBe("300px");
    expect(card.style.visibility).toBe("visible");
    expect(document.activeElement).toBe(card);
    expect(card.textContent).toContain("Office Manager at Acme");
    expect(card.textContent).toContain("Leeds");
    expect(card.textContent).toContain("Partner");
    expect(screen.getByRole("img", { name: "Crest Pass member" })).toBeTruthy();
    expect(card.querySelector(".qm-profile-card-bio")?.textContent).toBe(
      "First paragraph.\n\nSecond paragraph.",
    );
  });

  it("names its openers for assistive technology", () => {
    render(<Page />);
    expect(screen.getByRole("button", { name: "View Ann Lee's profile" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Ben" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "View member's profile" })).toBeTruthy();
  });

  it("shows 'No bio yet.' and no job line for a member without them", async () => {
    render(<Page />);
    await userEvent.click(screen.getByRole("button", { name: "Ben" }));
    const card = screen.getByRole("dialog", { name: "Ben's profile" });
    expect(card.querySelector(".qm-profile-card-no-bio")?.textContent).toBe("No bio yet.");
    expect(card.querySelectorAll(".qm-profile-card-line")).toHaveLength(0);
    expect(card.querySelector(".qm-profile-card-partner")).toBeNull();
  });

  it("Escape closes it, gives the focus back, and reaches no other handler", async () => {
    const elsewhere = vi.fn();
    window.addEventListener("keydown", elsewhere);
    render(<Page />);
    const avatar = screen.getByRole("button", { name: "View Ann Lee's profile" });
    avatar.focus();
    await userEvent.keyboard("{Enter}");
    expect(screen.getByRole("dialog")).toBeTruthy();
    // Even with the focus in a search field, whose Esc would clear it.
    const search = screen.getByRole("searchbox") as HTMLInputElement;
    search.focus();
    await userEvent.keyboard("{Escape}");
    window.removeEventListener("keydown", elsewhere);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(avatar);
    expect(search.value).toBe("query");
    expect(elsewhere).not.toHaveBeenCalled();
  });

  it("a press outside closes it without moving the focus; a press inside keeps it", async () => {
    render(<Page />);
    await userEvent.click(screen.getByRole("button", { name: "View Ann Lee's profile" }));
    const card = screen.getByRole("dialog");
    fireEvent.mouseDown(card.querySelector(".qm-profile-card-bio") as Element);
    expect(screen.getByRole("dialog")).toBe(card);
    const search = screen.getByRole("searchbox");
    search.focus();
    fireEvent.mouseDown(search);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(search);
  });

  it.each(["resize", "blur"])("a window %s closes it and gives the focus back", async (type) => {
    render(<Page />);
    const avatar = screen.getByRole("button", { name: "View Ann Lee's profile" });
    await userEvent.click(avatar);
    expect(document.activeElement).toBe(screen.getByRole("dialog"));
    act(() => {
      window.dispatchEvent(new Event(type));
    });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(avatar);
  });

  it("a second opener replaces the card, placed afresh at the new opener", async () => {
    render(<Page />);
    const first = screen.getByRole("button", { name: "View Ann Lee's profile" });
    const second = screen.getByRole("button", { name: "Ben" });
    placeAt(first, 100, 100);
    placeAt(second, 400, 50);
    await userEvent.click(first);
    expect(screen.getByRole("dialog").style.left).toBe("100px");
    await userEvent.click(second);
    const dialogs = screen.getAllByRole("dialog");
    expect(dialogs).toHaveLength(1);
    expect(dialogs[0]?.getAttribute("aria-label")).toBe("Ben's profile");
    expect(dialogs[0]?.style.left).toBe("400px");
    expect(dialogs[0]?.style.top).toBe("96px");
    expect(profileCardStore.get()?.opener).toBe(second);
  });

  it("shows hostile text as text", async () => {
    render(<ProfileCard />);
    const opener = document.createElement("button");
    document.body.append(opener);
    const { openProfileCard } = await import("./profileCard");
    act(() =>
      openProfileCard(
        { id: 5, name: "<img src=x onerror=alert(1)>", bio: "<b>bold</b>", has_crest_pass: false },
        opener,
      ),
    );
    const card = screen.getByRole("dialog", { name: "<img src=x onerror=alert(1)>'s profile" });
    expect(card.querySelector("b")).toBeNull();
    expect(card.querySelectorAll("img")).toHaveLength(0);
    opener.remove();
  });
});

describe("where the card is drawn", () => {
  it("two places draw one card; when the first goes, the other takes over", async () => {
    const first = render(<ProfileCard />);
    render(<ProfileCard />);
    const opener = document.createElement("button");
    document.body.append(opener);
    const { openProfileCard } = await import("./profileCard");
    act(() => openProfileCard({ id: 6, name: "Cleo", has_crest_pass: false }, opener));
    expect(screen.getAllByRole("dialog")).toHaveLength(1);
    first.unmount();
    expect(screen.getAllByRole("dialog")).toHaveLength(1);
    opener.remove();
  });
});
