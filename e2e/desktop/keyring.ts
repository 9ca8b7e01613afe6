// An unlocked Secret Service (gnome-keyring) on the test session's private bus.
import { spawn } from "node:child_process";

export async function startKeyring(env: NodeJS.ProcessEnv): Promise<void> {
  const daemon = spawn("gnome-keyring-daemon", ["--unlock", "--components=secrets"], {
    env,
    stdio: ["pipe", "pipe", "pipe"],
  });
  daemon.stdin?.end("test");
  // The daemon forks into the background and prints its control variables when ready.
  await new Promise<void>((resolve, reject) => {
    daemon.once("exit", (code) => (code === 0 ? resolve() : reject(new Error(`gnome-keyring-daemon exited ${code}`))));
  });
}
