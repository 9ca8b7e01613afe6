// Partners in the command palette: matches from the directory while the member types, the
// recently opened ones before that.
import { useMemo, useState } from "react";
import { localStore } from "../../foundation/session/storage";
import { matchesQuery } from "../../foundation/shell/palette";
import type { PaletteRow, PaletteSource } from "../../foundation/shell/parts";
import { stringifySearch } from "../../foundation/shell/search";
import { type Partner, usePartnerDirectory } from "./directory";
import { type RecentPartner, readRecentPartners, recentPartnerLimit } from "./recent";

const rowLimit = 8;

type Shown = Pick<Partner, "id" | "company_name" | "location" | "company_logo_full">;

/** `directory` is sorted by name; a partner it does not hold yet is opened with its name as the search. */
export function partnerRows(
  query: string,
  directory: readonly Partner[],
  recent: readonly RecentPartner[],
): PaletteRow[] {
  const held = new Map(directory.map((p) => [p.id, p]));
  const typed = query.trim() !== "";
  const shown: Shown[] = typed
    ? directory.filter((p) => matchesQuery(query, [p.company_name, p.location]))
    : recent.slice(0, recentPartnerLimit).map((r) => held.get(r.id) ?? r);
  return shown.slice(0, rowLimit).map((p) => ({
    key: `partner-${p.id}`,
    section: typed ? "Partners" : "Recent partners",
    label: p.company_name,
    hint: p.location ?? null,
    picture: { src: p.company_logo_full ?? null, name: p.company_name, logo: true },
    href: `/partners${stringifySearch({ id: p.id, q: held.has(p.id) ? undefined : p.company_name })}`,
  }));
}

export const partnerSource: PaletteSource = {
  name: "partners",
  useRows(query) {
    // Mounting the directory starts loading it when it is not cached.
    const { partners } = usePartnerDirectory();
    // Read once per opening: the palette is built fresh each time.
    const [recent] = useState(() => readRecentPartners(localStore));
    return useMemo(() => partnerRows(query, partners, recent), [query, partners, recent]);
  },
};
