import { Placeholder } from "../../foundation/shell/Placeholder";

export function SavedScreen() {
  return <Placeholder title="Saved posts" />;
}
