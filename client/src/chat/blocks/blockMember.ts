// Blocking and unblocking a member. The id ends up in a path or a body the service trusts, so
// only a positive whole number gets that far.
import { api } from "../../foundation/api/request";

export function isMemberId(id: unknown): id is number {
  return typeof id === "number" && Number.isSafeInteger(id) && id > 0;
}

function checked(id: number): number {
  if (!isMemberId(id)) throw new RangeError(`not a member id: ${String(id)}`);
  return id;
}

export async function blockMember(id: number): Promise<void> {
  await api.post("api/moderation/blocks", { user_id: checked(id) });
}

export async function unblockMember(id: number): Promise<void> {
  await api.delete(`api/moderation/blocks/${checked(id)}`);
}
