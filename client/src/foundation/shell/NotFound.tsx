import { Link } from "@tanstack/react-router";
import { PageHeader } from "../ui/elements";

/** A screen still to come: its header and an empty page. */
export function Placeholder({ title }: { title: string }) {
  return (
    <div className="qm-page">
      <PageHeader title={title} />
    </div>
  );
}

export function NotFound() {
  return (
    <div className="qm-not-found">
      <h1>Page not found</h1>
      <p>That link doesn't go anywhere in Quillmere.</p>
      <Link to="/home" className="qm-link">
        Back to Home
      </Link>
    </div>
  );
}
