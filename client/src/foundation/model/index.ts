export {
  deleteAccount,
  faqsQuery,
  getMe,
  listFaqs,
  meQuery,
  profileUpdate,
  updateMe,
  useMe,
} from "./account";
export { countLabel, dateTime, initials, parseTime, relativeTime, sameDay, timeOfDay } from "./display";
export {
  closedRecord,
  flag,
  lenientList,
  list,
  num,
  openRecord,
  optionalBool,
  optionalNum,
  optionalText,
  plainBool,
  requiredText,
  withFallback,
} from "./read";
export {
  CurrentUser,
  Faq,
  MemberSummary,
  MembershipCrown,
  MeResult,
  needsProfileSetup,
  nextPage,
  onOff,
  PageEnvelope,
  type ProfileChange,
  SignInResult,
} from "./records";
