import { Link } from "@tanstack/react-router";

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
