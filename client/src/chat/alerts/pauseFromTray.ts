import { onPauseAlerts } from "../../desktop/bridge";
import { useHostEvent } from "../../foundation/shell/hostEvents";
import type { BackgroundService } from "../../foundation/shell/parts";
import { alertsStore } from "./alertsStore";

const pauseAlerts = () => onPauseAlerts((hours) => alertsStore.pause(hours));

/** The tray menu's "Pause alerts" entries. */
export const pauseAlertsFromTray: BackgroundService = {
  name: "pause alerts from the tray",
  useService: () => useHostEvent(pauseAlerts),
};
