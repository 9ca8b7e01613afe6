/*
 * Implements get, set and delete facilities over libsecret with one schema keyed by a single
 * string attribute. Each call allocates a Call whose 4-second Timer cancels the libsecret request.
 * The async callback takes ownership of the Call, replies once and frees it. The session token
 * lookup is started at registration, and its result is handed to the first matching get through
 * ReadAhead. Set and delete report the key to ReadAhead before writing.
 */
#include "platform/gtk/facilities.hpp"

#include <libsecret/secret.h>

#include <cstdio>
#include <memory>
#include <string>

#include "build_config.hpp"
#include "core/read_ahead.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/main_loop.hpp"

namespace quillmere::gtk {
namespace {

// After this long the Call's cancellable is tripped, and the pending libsecret call finishes with
// an error.
constexpr std::chrono::milliseconds kDeadline{4000};
// Where the client keeps its session token.
constexpr const char* kSessionTokenKey = "qm.token";

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema out{};  // the reserved fields stay zero
    out.name = "com.quillmere.desktop.Secret";
    out.flags = SECRET_SCHEMA_NONE;
    // One string attribute named "key". The zeroed entries after it end the attribute list.
    out.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return out;
  }();
  return &s;
}

// One pending call: its reply and a cancellable that the deadline trips.
struct Call {
  IpcReply reply;
  GObjectPtr<GCancellable> cancel = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  Timer deadline;
  explicit Call(IpcReply r) : reply(std::move(r)) {
    // The timer lives inside the Call, so freeing the Call in the callback cancels the deadline
    // and it never fires afterwards.
    deadline.start(kDeadline, [c = cancel.get()] { g_cancellable_cancel(c); });
  }
  // The error is freed here, and its message is prefixed for the page.
  void finish(GError* error, nlohmann::json value) {
    if (error) {
      reply(IpcResult::failure(std::string("secret service unavailable: ") + error->message));
      g_error_free(error);
    } else {
      reply(IpcResult::success(std::move(value)));
    }
  }
};

std::string key_of(const nlohmann::json& args) {
  const auto it = args.find("key");
  // A missing or non-string key becomes empty, which every facility refuses.
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void lookup(const std::string& key, IpcReply reply) {
  auto* call = new Call(std::move(reply));
  secret_password_lookup(
      schema(), call->cancel.get(),
      +[](GObject*, GAsyncResult* result, gpointer data) {
        // The unique_ptr frees the Call after the reply, on success and failure alike.
        std::unique_ptr<Call> c(static_cast<Call*>(data));
        GError* error = nullptr;
        gchar* value = secret_password_lookup_finish(result, &error);
        // A key with no stored secret is answered as success with null.
        c->finish(error, value ? nlohmann::json(value) : nlohmann::json(nullptr));
        if (value) secret_password_free(value);
      },
      call, "key", key.c_str(), nullptr);
}

}  // namespace

void register_secret_store(IpcRouter& router) {
  // The page's first question is its session token. Without a secret service, finding that
  // out takes the bus tens of milliseconds: asked now, it is answered while the page loads.
  auto early = std::make_shared<ReadAhead>();
  early->begin(kSessionTokenKey);
  // The early answer goes to ReadAhead, not to a page reply.
  lookup(kSessionTokenKey, [early](IpcResult result) { early->arrived(std::move(result)); });

  router.add_facility("secret-store|get", [early](const nlohmann::json& args, IpcReply reply) {
    const auto key = key_of(args);
    if (key.empty()) return reply(IpcResult::failure("secret-store|get needs a key"));
    // When take() does not supply an answer for this key, a fresh lookup runs.
    if (!early->take(key, reply)) lookup(key, std::move(reply));
  });

  router.add_facility("secret-store|set", [early](const nlohmann::json& args, IpcReply reply) {
    const auto key = key_of(args);
    const auto it = args.find("value");
    if (key.empty() || it == args.end() || !it->is_string())
      return reply(IpcResult::failure("secret-store|set needs a key and a text value"));
    // ReadAhead is told of the write before it starts.
    early->wrote(key);
    auto* call = new Call(std::move(reply));
    // The label shown in the keyring is the product name followed by the key.
    const std::string label = std::string(build_config::kProductName) + " " + key;
    secret_password_store(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), it->get<std::string>().c_str(), call->cancel.get(),
        +[](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Call> c(static_cast<Call*>(data));
          GError* error = nullptr;
          secret_password_store_finish(result, &error);
          // A successful store is answered with null.
          c->finish(error, nullptr);
        },
        call, "key", key.c_str(), nullptr);
  });

  router.add_facility("secret-store|delete", [early](const nlohmann::json& args, IpcReply reply) {
    const auto key = key_of(args);
    if (key.empty()) return reply(IpcResult::failure("secret-store|delete needs a key"));
    // Deletion is reported to ReadAhead like a write.
    early->wrote(key);
    auto* call = new Call(std::move(reply));
    secret_password_clear(
        schema(), call->cancel.get(),
        +[](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Call> c(static_cast<Call*>(data));
          GError* error = nullptr;
          secret_password_clear_finish(result, &error);
          // A successful clear is answered with null.
          c->finish(error, nullptr);
        },
        call, "key", key.c_str(), nullptr);
  });
}

}  // namespace quillmere::gtk
