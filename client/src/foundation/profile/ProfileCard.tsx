import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { createListeners } from "../session/listeners";
import { useStore } from "../session/useStore";
import { Avatar, MemberName } from "../ui/elements";
import {
  cardWidth,
  closeProfileCard,
  jobLine,
  placeProfileCard,
  profileCardStore,
  profileName,
} from "./profileCard";
import "./profileCard.css";

// Places that draw the card, in mount order: only the first draws, so a second place (a test
// bench over the frame) never shows a second card.
const places: symbol[] = [];
const placesChanged = createListeners();

function useFirstPlace(): boolean {
  const [me] = useState(() => Symbol("card place"));
  useEffect(() => {
    places.push(me);
    placesChanged.notify();
    return () => {
      places.splice(places.indexOf(me), 1);
      placesChanged.notify();
    };
  }, [me]);
  return useStore(placesChanged, () => places[0] === me);
}

/** The member card, drawn once above the pages while a member is shown. */
export function ProfileCard() {
  const state = useStore(profileCardStore, profileCardStore.get);
  const first = useFirstPlace();
  if (!state || !first) return null;
  // A new opening is a new panel: placed afresh and focused again.
  return <OpenCard key={state.serial} state={state} />;
}

function OpenCard({ state }: { state: NonNullable<ReturnType<typeof profileCardStore.get>> }) {
  const panel = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);
  const { member, rect } = state;
  const name = profileName(member);
  const job = jobLine(member);
  const bio = member.bio?.trim() ? member.bio : null;

  // Laid out once just below the opener, unseen, then placed by its real height.
  useLayoutEffect(() => {
    const el = panel.current;
    if (!el) return;
    setPlace(
      placeProfileCard(rect, el.getBoundingClientRect().height, { width: innerWidth, height: innerHeight }),
    );
  }, [rect]);

  // Focus once placed: a panel still hidden cannot take it.
  const placed = place !== null;
  useEffect(() => {
    if (placed) panel.current?.focus({ preventScroll: true });
  }, [placed]);

  useEffect(() => {
    // Escape is the card's before any other handler of the client sees it.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      closeProfileCard({ returnFocus: true });
    };
    // A press outside closes the card and goes on to whatever it landed on.
    const onPress = (e: Event) => {
      if (!panel.current?.contains(e.target as Node)) closeProfileCard({ returnFocus: false });
    };
    const leave = () => closeProfileCard({ returnFocus: true });
    window.addEventListener("keydown", onKey, true);
    document.addEventListener("mousedown", onPress, true);
    window.addEventListener("resize", leave);
    window.addEventListener("blur", leave);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      document.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("resize", leave);
      window.removeEventListener("blur", leave);
    };
  }, []);

  return createPortal(
    <div
      ref={panel}
      role="dialog"
      aria-label={`${name}'s profile`}
      tabIndex={-1}
      className="qm-profile-card"
      style={{
        width: cardWidth,
        top: place?.top ?? rect.bottom + 6,
        left: place?.left ?? rect.left,
        visibility: place ? "visible" : "hidden",
      }}
    >
      <div className="qm-profile-card-head">
        <Avatar src={member.profile_image_url} name={member.name} size="lg" />
        <div className="qm-profile-card-who">
          <div className="qm-profile-card-name-line">
            <MemberName name={name} hasCrestPass={member.has_crest_pass === true} />
            {member.is_partner === true && <span className="qm-profile-card-partner">Partner</span>}
          </div>
          {job && <p className="qm-profile-card-line">{job}</p>}
          {member.location?.trim() && <p className="qm-profile-card-line">{member.location}</p>}
        </div>
      </div>
      {bio ? (
        <p className="qm-profile-card-bio">{bio}</p>
      ) : (
        <p className="qm-profile-card-bio qm-profile-card-no-bio">No bio yet.</p>
      )}
    </div>,
    document.body,
  );
}
