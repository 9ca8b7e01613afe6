export { type ServiceConfig, serviceConfig, serviceConfigFrom } from "./config";
export { ApiError, errorText, type FieldErrors } from "./errors";
export { createQueryClient, queryClient, retryDelay, shouldRetry } from "./queryClient";
export { queryKeys } from "./queryKeys";
export { api, apiRequest, buildHeaders, buildUrl, createApiClient, type RequestOptions } from "./request";
