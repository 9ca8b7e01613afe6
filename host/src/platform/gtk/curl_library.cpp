/*
 * Opens libcurl at run time on first use, fills one shared table with every function the list
 * names, and initialises the library once; later callers get the same table, or nullptr after a
 * failure.
 */
#include "platform/gtk/curl_library.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace quillmere::gtk {

const CurlLibrary* curl_library() {
  // A function-local static runs this lambda once, even with concurrent callers, and a failure is
  // cached, so loading is never retried.
  static const CurlLibrary* loaded = []() -> const CurlLibrary* {
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "quillmere: HTTP is unavailable: %s\n", dlerror());
      return nullptr;
    }
    // Static so the returned pointer stays valid after the lambda returns.
    static CurlLibrary lib;
    bool complete = true;
#define QM_CURL_LOAD(name)                                               \
  lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(handle, #name)); \
  complete = complete && lib.name != nullptr;
    QM_CURL_FUNCTIONS(QM_CURL_LOAD)
#undef QM_CURL_LOAD
    if (!complete || lib.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      std::fprintf(stderr, "quillmere: HTTP is unavailable: libcurl is incomplete\n");
      return nullptr;
    }
    return &lib;
  }();
  return loaded;
}

}  // namespace quillmere::gtk
