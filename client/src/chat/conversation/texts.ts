// Words of the conversation view that depend on numbers or names.

export function jumpLabel(newCount: number): string {
  if (newCount <= 0) return "Jump to latest";
  return `Jump to latest, ${newCount} new message${newCount === 1 ? "" : "s"}`;
}

export function findPlaceholder(groupName: string | null | undefined): string {
  return groupName ? `Search ${groupName}` : "Search this conversation";
}

export function beginningText(groupName: string | null | undefined): string {
  return `Beginning of ${groupName || "the conversation"}`;
}

export const missingTargetText =
  "That message isn't available any more — it may have been deleted. Showing the latest instead.";
