import { Placeholder } from "../../foundation/shell/Placeholder";

export function HomeScreen() {
  return <Placeholder title="Home" />;
}
