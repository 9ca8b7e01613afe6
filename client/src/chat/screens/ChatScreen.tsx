import { Placeholder } from "../../foundation/shell/Placeholder";

export function ChatScreen() {
  return <Placeholder title="Chat" />;
}
