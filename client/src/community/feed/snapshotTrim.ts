// How the feed shrinks in the offline copy of the cache: its first pages, which the home screen
// shows first; at the smallest sizes none of it, so chat keeps the room.
import { isPagedData, type SnapshotTrim, withData } from "../../foundation/api/persistTrim";

export const feedTrim: SnapshotTrim = {
  family: "feed",
  trim(entries, scale) {
    if (scale <= 0.2) return [];
    const pages = scale < 0.5 ? 1 : 2;
    return entries.map((entry) => {
      const data = entry.state.data;
      if (!isPagedData(data) || data.pages.length <= pages) return entry;
      return withData(entry, {
        pages: data.pages.slice(0, pages),
        pageParams: data.pageParams.slice(0, pages),
      });
    });
  },
  accepts: (data) => isPagedData(data) && data.pages.length > 0,
};
