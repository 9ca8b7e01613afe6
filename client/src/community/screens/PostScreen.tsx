import { getRouteApi } from "@tanstack/react-router";
import { Placeholder } from "../../foundation/shell/Placeholder";

const route = getRouteApi("/frame/post/$postId");

export function PostScreen() {
  const { postId } = route.useParams();
  // Rebuilt when the post changes.
  return <Placeholder key={postId} title="Post" />;
}
