import { useEffect, useState } from "react";
import { hostVersion } from "./desktop/bridge";

export function App() {
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    hostVersion().then((v) => {
      if (live) setVersion(v);
    });
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="placeholder">
      <h1>Quillmere</h1>
      <p>Your community, one click away.</p>
      {version && <p className="placeholder-version">Desktop {version}</p>}
    </main>
  );
}
