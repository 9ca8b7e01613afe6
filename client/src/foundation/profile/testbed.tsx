import { createRoot } from "react-dom/client";
import type { MemberSummary } from "../model/records";
import { Avatar, MemberName } from "../ui/elements";
import { ProfileCard } from "./ProfileCard";
import { profileButton } from "./profileCard";

const corners: Record<string, React.CSSProperties> = {
  "top-left": { top: 24, left: 24 },
  "bottom-left": { bottom: 24, left: 24 },
  "top-right": { top: 24, right: 4 },
  "bottom-right": { bottom: 24, right: 24 },
};

/** Members' avatars in the window's corners and a name in the middle, each opening its card. */
export function mountProfileTestbed(members: readonly MemberSummary[]): () => void {
  const host = document.createElement("div");
  host.className = "qm-testbed";
  host.style.cssText = "position:fixed;inset:0;z-index:800;background:var(--qm-bg);";
  document.body.append(host);
  const root = createRoot(host);
  const places = Object.entries(corners);
  root.render(
    <>
      {members.slice(0, places.length).map((member, i) => {
        const [corner, style] = places[i] as [string, React.CSSProperties];
        return (
          <span
            key={corner}
            data-corner={corner}
            className="qm-profile-opener"
            style={{ position: "absolute", ...style }}
            {...profileButton(member)}
          >
            <Avatar src={member.profile_image_url} name={member.name} size="md" />
          </span>
        );
      })}
      {members[0] && (
        <button
          type="button"
          data-corner="middle"
          className="qm-button qm-button-ghost qm-button-sm"
          style={{ position: "absolute", top: "40%", left: "40%" }}
          {...profileButton(members[0], { showsName: true })}
        >
          <MemberName name={members[0].name} hasCrestPass={members[0].has_crest_pass} />
        </button>
      )}
      <ProfileCard />
    </>,
  );
  return () => {
    root.unmount();
    host.remove();
  };
}
