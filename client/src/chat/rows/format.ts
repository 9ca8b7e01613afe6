// Time stamps of message rows. The formatters are made once: a conversation formats hundreds.
import { parseTime } from "../../foundation/model/display";

const clock = new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "2-digit" });
const full = new Intl.DateTimeFormat(undefined, {
  day: "numeric",
  month: "short",
  year: "numeric",
  hour: "numeric",
  minute: "2-digit",
});

export function clockTime(text: string | null | undefined): string {
  const t = parseTime(text);
  return t ? clock.format(t) : "";
}

export function fullTime(text: string | null | undefined): string {
  const t = parseTime(text);
  return t ? full.format(t) : "";
}
