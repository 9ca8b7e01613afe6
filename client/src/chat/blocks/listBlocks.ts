import { z } from "zod";
import { api, type createApiClient } from "../../foundation/api/request";
import { closedRecord, num, recordId } from "../../foundation/model/read";
import type { PageEnvelope } from "../../foundation/model/records";

export const blocksPerPage = 30;

/** The one field of a block the blocked-member set needs. */
export const BlockedId = closedRecord({ blocked_user_id: recordId });
export type BlockedId = z.output<typeof BlockedId>;

// The page must at least hold a list; a row without a usable id is dropped rather than
// costing the member every other block on the page.
const BlocksPage = closedRecord({
  data: z.array(z.unknown()).transform((rows) =>
    rows.flatMap((row) => {
      const read = BlockedId.safeParse(row);
      return read.success ? [read.data] : [];
    }),
  ),
  current_page: num.optional().catch(undefined),
  last_page: num.optional().catch(undefined),
});

type ApiClient = Pick<ReturnType<typeof createApiClient>["api"], "get">;

/**
 * One page of the member's blocks. Unlike other lists, the service sends this envelope as the
 * whole body rather than in its `data` member. Missing page numbers read as "this page was the last".
 */
export async function listBlocks(page: number, client: ApiClient = api): Promise<PageEnvelope<BlockedId>> {
  const body = await client.get("api/moderation/blocks", {
    query: { page, per_page: blocksPerPage },
    schema: BlocksPage,
    raw: true,
  });
  const current = body.current_page ?? page;
  return { data: body.data, current_page: current, last_page: body.last_page ?? current };
}
