import { useEffect, useState } from "react";
import { hostVersion } from "./desktop/bridge";
import { errorText } from "./foundation/api/errors";
import { useMe } from "./foundation/model/account";
import { sessionStore } from "./foundation/session/sessionStore";
import { useStore } from "./foundation/session/useStore";
import { Spinner } from "./foundation/ui/Button";
import { Avatar, ErrorBlock, MemberName } from "./foundation/ui/elements";

function useHostVersion(): string | null {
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
  return version;
}

function CurrentMember() {
  const me = useMe();
  if (me.isPending) return <Spinner />;
  if (me.isError) {
    return (
      <ErrorBlock
        compact
        message={errorText(me.error, "Could not load your profile.")}
        retry={() => me.refetch()}
      />
    );
  }
  const { user } = me.data;
  return (
    <p className="placeholder-member">
      <Avatar src={user.profile_image_url} name={user.name} size="sm" />
      <MemberName name={user.name} hasCrestPass={user.has_crest_pass} />
    </p>
  );
}

export function App() {
  const version = useHostVersion();
  const signedIn = useStore(sessionStore, () => sessionStore.token() !== null);
  return (
    <main className="placeholder">
      <h1>Quillmere</h1>
      <p>Your community, one click away.</p>
      {signedIn ? <CurrentMember /> : <p className="placeholder-version">Not signed in</p>}
      {version && <p className="placeholder-version">Desktop {version}</p>}
    </main>
  );
}
