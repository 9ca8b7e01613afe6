import { Placeholder } from "../../foundation/shell/Placeholder";

export function PartnersScreen() {
  return <Placeholder title="Partners" />;
}
