import { draftsKeyPrefix, kvKeys, localKeys } from "../foundation/session/keys";
import type { LocalKv } from "../foundation/session/localKv";
import type { SignOutStep } from "../foundation/session/signOut";
import type { TextStorage } from "../foundation/session/storage";

/** What the member wrote or looked at stays with the member: drafts, post photos, recent partners. */
export function communitySignOutSteps(deps: {
  storage: TextStorage;
  kv: Pick<LocalKv, "del">;
}): SignOutStep[] {
  return [
    {
      name: "forget the photos of an unsent post",
      run: ({ email }) => {
        if (email) void deps.kv.del(kvKeys.postPhotos(email));
      },
    },
    { name: "forget every draft", run: () => deps.storage.removePrefixed(draftsKeyPrefix) },
    { name: "forget recently viewed partners", run: () => deps.storage.remove(localKeys.partnersRecent) },
  ];
}
