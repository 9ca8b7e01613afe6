import { onPauseAlerts } from "../../desktop/bridge";
import { useHostEvent } from "../../foundation/shell/hostEvents";
import type { BackgroundService } from "../../foundation/shell/parts";
import { alertPrefs } from "./alertPrefs";

const pauseAlerts = () => onPauseAlerts((hours) => alertPrefs.pause(hours));

/** The tray menu's "Pause alerts" entries. */
export const pauseAlertsFromTray: BackgroundService = {
  name: "pause alerts from the tray",
  useService: () => useHostEvent(pauseAlerts),
};
