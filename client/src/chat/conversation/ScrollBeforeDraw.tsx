import { Component, type ReactNode } from "react";

interface Props {
  /** Reads what to keep of the scroll position, or null when nothing needs it. */
  read: () => number | null;
  /** What `read` answered just before React changed anything below. */
  onDraw: (scrollTop: number | null) => void;
  children: ReactNode;
}

/**
 * Reads the scroll position before React changes the rows, after any scrolling since the change
 * was asked for: only a class hears of a commit before its changes are made.
 */
export class ScrollBeforeDraw extends Component<Props> {
  getSnapshotBeforeUpdate(): number | null {
    return this.props.read();
  }

  componentDidUpdate(_props: Props, _state: unknown, scrollTop: number | null): void {
    this.props.onDraw(scrollTop);
  }

  render(): ReactNode {
    return this.props.children;
  }
}
