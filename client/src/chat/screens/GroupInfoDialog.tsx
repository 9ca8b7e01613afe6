import { parseTime } from "../../foundation/model/display";
import { Dialog } from "../../foundation/ui/Dialog";
import { Avatar } from "../../foundation/ui/elements";
import { unmuteLabel } from "../list/levels";
import { type ChatGroup, type NotificationLevel, notificationLevelOptions } from "../model/records";

/** "3 March 2025", whatever the system's locale. */
export function createdOn(text: string | null): string | null {
  const date = parseTime(text);
  return date ? date.toLocaleDateString("en-GB", { day: "numeric", month: "long", year: "numeric" }) : null;
}

export interface GroupInfoDialogProps {
  open: boolean;
  onClose: () => void;
  group: ChatGroup;
  level: NotificationLevel;
  locallyMuted: boolean;
  onLevel: (level: NotificationLevel) => void;
  onUnmute: () => void;
}

export function GroupInfoDialog({
  open,
  onClose,
  group,
  level,
  locallyMuted,
  onLevel,
  onUnmute,
}: GroupInfoDialogProps) {
  const created = createdOn(group.created_at);
  return (
    <Dialog open={open} onClose={onClose} title="Group info" width={440}>
      <div className="qm-group-info">
        <Avatar src={group.icon_url} name={group.name} size="xl" square />
        <h3 className="qm-group-info-name">
          <bdi>{group.name}</bdi>
        </h3>
        {group.description?.trim() && <p className="qm-group-info-description">{group.description}</p>}
        {created && <p className="qm-group-info-created">Created on {created}</p>}
      </div>
      <h4 className="qm-group-info-heading">Notifications</h4>
      <div role="radiogroup" aria-label="Notifications for this group" className="qm-level-options">
        {notificationLevelOptions.map((o) => (
          <label key={o.value} className="qm-level-option">
            <input
              type="radio"
              name="qm-group-level"
              value={o.value}
              checked={o.value === level}
              data-autofocus={o.value === level || undefined}
              onChange={() => {
                if (o.value !== level) onLevel(o.value);
              }}
            />
            <span>
              <span className="qm-level-option-label">{o.label}</span>
              <span className="qm-level-option-hint">{o.hint}</span>
            </span>
          </label>
        ))}
      </div>
      {locallyMuted && (
        <button type="button" className="qm-chat-link qm-group-info-unmute" onClick={onUnmute}>
          {unmuteLabel}
        </button>
      )}
    </Dialog>
  );
}
