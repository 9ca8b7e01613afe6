#pragma once

#include <curl/curl.h>

namespace quillmere::gtk {

// clang-format off
#define QM_CURL_FUNCTIONS(X) \
  X(curl_global_init) \
  X(curl_easy_init) \
  X(curl_easy_reset) \
  X(curl_easy_setopt) \
  X(curl_easy_getinfo) \
  X(curl_easy_pause) \
  X(curl_easy_cleanup) \
  X(curl_easy_strerror) \
  X(curl_multi_init) \
  X(curl_multi_add_handle) \
  X(curl_multi_remove_handle) \
  X(curl_multi_poll) \
  X(curl_multi_perform) \
  X(curl_multi_info_read) \
  X(curl_multi_cleanup) \
  X(curl_slist_append) \
  X(curl_slist_free_all)
// clang-format on

// libcurl, opened when the first transfer needs it: it and the TLS, LDAP and Kerberos
// libraries it pulls in cost start-up time and memory that most launches never use.
struct CurlLibrary {
#define QM_CURL_MEMBER(name) decltype(&::name) name = nullptr;
  QM_CURL_FUNCTIONS(QM_CURL_MEMBER)
#undef QM_CURL_MEMBER
};

// Loads and initialises it once; nullptr when it cannot be loaded. Any thread.
const CurlLibrary* curl_library();

}  // namespace quillmere::gtk
