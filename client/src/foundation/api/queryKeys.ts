// Every query-cache key of the client. The first element names the family: invalidating
// ["feed"] refetches every feed key.
export const queryKeys = {
  me: () => ["me"] as const,
  notifications: (filter: "all" | "unread") => ["notifications", filter] as const,
  faqs: () => ["faqs"] as const,
  groups: (search: string) => ["groups", search] as const,
  group: (groupId: number) => ["group", groupId] as const,
  messages: (groupId: number) => ["messages", groupId] as const,
  mentionable: (source: string, text: string) => ["mentionable", source, text] as const,
  feed: (search: string, categoryId: number | null) => ["feed", search, categoryId] as const,
  trending: () => ["trending"] as const,
  savedPosts: () => ["saved-posts"] as const,
  post: (postId: number) => ["post", postId] as const,
  comments: (postId: number) => ["comments", postId] as const,
  categories: () => ["categories"] as const,
  partnersAll: () => ["partners", "all"] as const,
  partnersSearch: (text: string) => ["partners", "search", text] as const,
  experiences: () => ["experiences"] as const,
  perks: () => ["perks"] as const,
  blocks: () => ["blocks"] as const,
};
