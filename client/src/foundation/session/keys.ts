// Every key the client keeps on the computer, in one place so no two parts collide. Which of
// them go at sign-out is decided by the sign-out steps of the part that owns each.

export const localKeys = {
  token: "qm.token",
  email: "qm.email",
  lastSync: "qm.lastSync",
  theme: "qm.theme",
  textSize: "qm.textSize",
  alerts: "qm.alerts",
  cache: "qm.cache",
  chatPaneWidth: "qm.chat.paneWidth",
  chatPaneCollapsed: "qm.chat.paneCollapsed",
  partnersFavourites: "qm.partners.favourites",
  partnersRecent: "qm.partners.recent",
} as const;

export const draftsKeyPrefix = "qm.drafts.";

/** Drafts of one member: `qm.drafts.<owner>`. */
export function draftsKey(owner: string): string {
  return draftsKeyPrefix + owner.toLowerCase();
}

/** Keys of the IndexedDB key-value store. */
export const kvKeys = {
  outbox: (owner: string) => `outbox:${owner.toLowerCase()}`,
  postPhotos: (owner: string) => `post-photos:${owner.toLowerCase()}`,
};
