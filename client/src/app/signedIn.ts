// The signed-in half of the app, loaded on first use: what each subsystem adds to the frame, in
// the order members see it.

import { pauseAlertsFromTray } from "../chat/alerts/pauseFromTray";
import { conversationSource } from "../chat/groups/conversations";
import { groupChannels } from "../chat/groups/groupChannels";
import { openChatFromTray } from "../chat/groups/openFromTray";
import { confirmPendingSends, QuitGuardDialog } from "../chat/outbox/quitGuard";
import { chatEvents } from "../chat/realtime/chatEventsService";
import { chatEntry, chatPage, chatTray } from "../chat/shell";
import { typingRosters } from "../chat/typing/typingRoster";
import { voicePlayer } from "../chat/voice/player";
import { voicePlaybackService } from "../chat/voice/seam";
import { partnerSource } from "../community/partners/palette";
import { communityPages, homeEntry, partnersEntry } from "../community/shell";
import { ProfileCard } from "../foundation/profile/ProfileCard";
import { ConnectionBanner } from "../foundation/realtime/ConnectionBanner";
import { disconnectRealtime } from "../foundation/realtime/connection";
import { quitOnRequest } from "../foundation/shell/hostEvents";
import { foundationPageLinks, pageSource } from "../foundation/shell/palette";
import type { SignedInParts } from "../foundation/shell/parts";
import { inboxTray } from "../foundation/shell/tray";

export const signedInParts: SignedInParts = {
  sidebar: [homeEntry, chatEntry, partnersEntry],
  palette: [
    conversationSource,
    partnerSource,
    pageSource([
      communityPages.home,
      chatPage,
      communityPages.partners,
      communityPages.saved,
      ...foundationPageLinks,
    ]),
  ],
  services: [
    groupChannels,
    chatEvents,
    quitOnRequest(() => confirmPendingSends("quit")),
    pauseAlertsFromTray,
    openChatFromTray,
    voicePlaybackService,
  ],
  tray: [inboxTray, chatTray],
  banners: [{ name: "connection", Banner: ConnectionBanner }],
  overlays: [
    { name: "quit guard", Overlay: QuitGuardDialog },
    { name: "member card", Overlay: ProfileCard },
  ],
  // The socket closes before anything else goes, so nothing arrives into a half-cleared app.
  signOut: [
    { name: "close the realtime socket", run: () => disconnectRealtime() },
    { name: "stop voice-note playback", run: () => voicePlayer.stopPlayback() },
    { name: "forget who is typing", run: () => typingRosters.clear() },
  ],
};
