export {
  Button,
  type ButtonProps,
  type ButtonSize,
  type ButtonVariant,
  PageSpinner,
  Spinner,
} from "./Button";
export {
  ContextMenu,
  type ContextMenuProps,
  type MenuItem,
  MoreButton,
  menuMinWidth,
  moreMenuAnchor,
  type Point,
  placeMenu,
} from "./ContextMenu";
export { FormField, SearchField, Switch, type TabOption, TabSwitch, TextArea, TextInput } from "./controls";
export { ConfirmDialog, type ConfirmDialogProps, Dialog, type DialogProps } from "./Dialog";
export {
  Avatar,
  type AvatarSize,
  avatarSizes,
  CountBadge,
  EmptyState,
  ErrorBlock,
  MemberName,
  PageHeader,
} from "./elements";
export { ToastStack } from "./ToastStack";
export { dismissToast, type Toast, type ToastAction, type ToastKind, toast, toastStore } from "./toast";
