import { PageHeader } from "../ui/elements";

/** A screen still to come: its header and an empty page. */
export function Placeholder({ title }: { title: string }) {
  return (
    <div className="qm-page">
      <PageHeader title={title} />
    </div>
  );
}
