export { ConnectionBanner, lastUpdatedText, useShownStatus } from "./ConnectionBanner";
export { createGroupChannels, groupChannel, groupChannelPrefix, wantedIds } from "./channels";
export {
  authorizeChannel,
  createRealtime,
  disconnectRealtime,
  type RealtimeConnection,
  realtime,
  realtimeConnection,
  type SocketState,
  socketIdHeader,
} from "./connection";
export { type GroupEvent, groupEvents, onGroupEvent } from "./events";
export { type ConnectionStatus, computeStatus, connectionStatus, createConnectionStatus } from "./status";
