#include "platform/gtk/secrets.hpp"

#include <libsecret/secret.h>

#include <cstdio>
#include <memory>
#include <string>

#include "build_config.hpp"

namespace quillmere::gtk {
namespace {

constexpr guint kDeadlineMs = 4000;

const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.quillmere.desktop.Secret", SECRET_SCHEMA_NONE, {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}}};
  return &s;
}

// One pending call: its reply and a cancellable that the deadline trips.
struct Call {
  IpcReply reply;
  GCancellable* cancel = g_cancellable_new();
  guint deadline = 0;
  explicit Call(IpcReply r) : reply(std::move(r)) {
    deadline = g_timeout_add(
        kDeadlineMs,
        +[](gpointer c) -> gboolean {
          g_cancellable_cancel(static_cast<GCancellable*>(c));
          return G_SOURCE_REMOVE;
        },
        cancel);
  }
  ~Call() {
    g_source_remove(deadline);
    g_object_unref(cancel);
  }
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
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void register_secret_store(IpcRouter& router) {
  router.add_facility("secret-store|get", [](const nlohmann::json& args, IpcReply reply) {
    const auto key = key_of(args);
    if (key.empty()) return reply(IpcResult::failure("secret-store|get needs a key"));
    auto* call = new Call(std::move(reply));
    secret_password_lookup(
        schema(), call->cancel,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Call> c(static_cast<Call*>(data));
          GError* error = nullptr;
          gchar* value = secret_password_lookup_finish(result, &error);
          c->finish(error, value ? nlohmann::json(value) : nlohmann::json(nullptr));
          if (value) secret_password_free(value);
        },
        call, "key", key.c_str(), nullptr);
  });

  router.add_facility("secret-store|set", [](const nlohmann::json& args, IpcReply reply) {
    const auto key = key_of(args);
    const auto it = args.find("value");
    if (key.empty() || it == args.end() || !it->is_string())
      return reply(IpcResult::failure("secret-store|set needs a key and a text value"));
    auto* call = new Call(std::move(reply));
    const std::string label = std::string(build_config::kProductName) + " " + key;
    secret_password_store(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), it->get<std::string>().c_str(), call->cancel,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Call> c(static_cast<Call*>(data));
          GError* error = nullptr;
          secret_password_store_finish(result, &error);
          c->finish(error, nullptr);
        },
        call, "key", key.c_str(), nullptr);
  });

  router.add_facility("secret-store|delete", [](const nlohmann::json& args, IpcReply reply) {
    const auto key = key_of(args);
    if (key.empty()) return reply(IpcResult::failure("secret-store|delete needs a key"));
    auto* call = new Call(std::move(reply));
    secret_password_clear(
        schema(), call->cancel,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Call> c(static_cast<Call*>(data));
          GError* error = nullptr;
          secret_password_clear_finish(result, &error);
          c->finish(error, nullptr);
        },
        call, "key", key.c_str(), nullptr);
  });
}

}  // namespace quillmere::gtk
