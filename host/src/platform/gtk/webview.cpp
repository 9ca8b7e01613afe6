/*
 * Sets up the WebKit context and view that show the packed client, and connects the page with the
 * host. create_web_context chooses persistent or throwaway storage and registers the asset scheme.
 * create_web_view injects the bridge and information scripts, applies settings and refuses
 * navigation outside that scheme. Scheme requests go to host routes or packed assets. Page
 * messages go as JSON to the router with a reply callback, and emit_event calls the page's
 * dispatcher. Media permission requests are decided by grant_capture; all others are denied.
 */
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "build_config.hpp"
#include "core/assets.hpp"
#include "core/gpu_compositing.hpp"
#include "core/host_routes.hpp"
#include "core/launch_args.hpp"
#include "core/page_bridge.hpp"
#include "core/permissions.hpp"
#include "core/security_policy.hpp"
#include "platform/gtk/facilities.hpp"
#include "platform/gtk/host.hpp"
#include "platform/gtk/scheme_response.hpp"
#include "platform/gtk/trace.hpp"

namespace quillmere::gtk {
namespace {

// Example: base "/data" gives "/data/<app id>/webview".
std::string user_dir(const char* base) { return std::string(base) + "/" + build_config::kAppId + "/webview"; }

// A JavaScript string's length in UTF-16 units, read without converting it.
double text_length(JSCValue* text) {
  // The length property is already counted in UTF-16 units, so the text is never copied.
  JSCValue* length = jsc_value_object_get_property(text, "length");
  const double n = jsc_value_to_double(length);
  g_object_unref(length);
  return n;
}

std::optional<std::string> env_text(const char* name) {
  // Distinguishes an unset variable (nullopt) from one set to an empty string.
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

GraphicsEvidence graphics_evidence() {
  GraphicsEvidence evidence;
  std::error_code error;
  // The error_code overloads never throw: a missing or unreadable /dev/dri ends the loop with
  // whatever entries were read, possibly none.
  for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end; it.increment(error))
    evidence.dri_entries.push_back(it->path().filename().string());
  // An error while checking also yields false.
  evidence.nvidia_device = std::filesystem::exists("/dev/nvidiactl", error);
  evidence.libgl_always_software = env_text("LIBGL_ALWAYS_SOFTWARE");
  // The raw values are handed on; the decision is left to use_gpu_compositing.
  evidence.choice = env_text("QUILLMERE_GPU");
  return evidence;
}

}  // namespace

WebKitWebContext* Host::create_web_context() {
  WebKitWebsiteDataManager* manager = nullptr;
  // With keep_storage, automation uses the normal folders, so a test that restarts the program
  // sees its earlier data.
  if (args_.automation && !args_.keep_storage) {
    // WebDriver sessions start from empty storage every time, unless a test restarts the program.
    manager = webkit_website_data_manager_new_ephemeral();
  } else {
    const auto data = user_dir(g_get_user_data_dir()), cache = user_dir(g_get_user_cache_dir());
    manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                              cache.c_str(), nullptr);
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // The context keeps the manager, so the local reference is dropped.
  g_object_unref(manager);
  if (args_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    // The handler makes every session drive this host's single view.
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  // An in-memory cache of decoded resources: without it every avatar drawn into a conversation row
  // is fetched and decoded again for that one element, and kept until the element is collected.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  // The handler receives this Host and chooses between host routes and packed assets.
  webkit_web_context_register_uri_scheme(context, build_config::kAssetScheme, on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marked secure so the page counts as a secure context, and CORS-enabled so requests on the
  // scheme can pass CORS checks.
  webkit_security_manager_register_uri_scheme_as_secure(security, build_config::kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, build_config::kAssetScheme);
  return context;
}

void Host::create_web_view() {
  WebKitWebContext* context = create_web_context();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string bridge(kPageBridgeScript);
  // The bridge script's digest is passed into the policy built here, which is attached to every
  // document served.
  const std::array digests{script_digest(bridge)};
  csp_ = content_security_policy(digests, build_config::kDevConnectSources, build_config::kDevMediaSources);
  // Injected into the top frame only, at document start, before any of the page's own scripts run.
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Under automation a test may point the page at its own service instance.
  if (const auto config = args_.automation ? service_override(args_.service_origin) : std::nullopt) {
    const auto text = "Object.defineProperty(window, \"__quillmereServiceConfig\", { value: Object.freeze(" +
                      config->dump() + ") });";
    WebKitUserScript* override_script =
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, override_script);
    webkit_user_script_unref(override_script);
  }
  // What the page cannot learn by itself: whether the desktop has microphone settings to open.
  const nlohmann::json info{{"microphoneSettings", microphone_settings().has_value()}};
  const auto info_text =
      "Object.defineProperty(window, \"__quillmereHostInfo\", { value: Object.freeze(" + info.dump() + ") });";
  WebKitUserScript* info_script = webkit_user_script_new(info_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, info_script);
  webkit_user_script_unref(info_script);
  // The signal detail matches the handler name registered next. The page posts through
  // window.webkit.messageHandlers.quillmere and gets a promise for the reply.
  g_signal_connect(content, "script-message-with-reply-received::quillmere", G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "quillmere", nullptr);

  webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                          "is-controlled-by-automation", args_.automation, nullptr));
  // The view keeps the context and content manager, so the local references are dropped.
  g_object_unref(context);
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(webview_);
  webkit_settings_set_enable_developer_extras(settings, build_config::kDeveloperTools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Voice notes record from the microphone; tests record from WebKit's fake devices.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_mediasource(settings, TRUE);
  webkit_settings_set_enable_mock_capture_devices(settings, args_.mock_capture);
  // Only when use_gpu_compositing rejects the collected evidence is acceleration turned off, and
  // the choice is traced.
  if (!use_gpu_compositing(graphics_evidence())) {
    trace_startup("no GPU: painting without GL compositing");
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // No user data: the handler needs only the view and the request.
  g_signal_connect(webview_, "permission-request", G_CALLBACK(on_permission_request), nullptr);

  // The web view only ever shows the packed client: other navigations are refused.
  g_signal_connect(webview_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) -> gboolean {
                     // Responses take WebKit's default. For navigations, returning FALSE leaves
                     // the default (load); returning TRUE after ignore drops the request, so only
                     // "<scheme>://" URIs ever load.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     auto* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     const std::string prefix = std::string(build_config::kAssetScheme) + "://";
                     if (uri && g_str_has_prefix(uri, prefix.c_str())) return FALSE;
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   nullptr);
}

bool Host::set_webview_background(Rgb c) {
  if (!webview_) return false;
  // Alpha is always opaque. Example: Rgb{255, 128, 0} becomes 1.0, about 0.502, 0.0.
  const GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, 1.0};
  webkit_web_view_set_background_color(webview_, &rgba);
  return true;
}

void Host::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* host = static_cast<Host*>(self);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const auto question = uri.find('?');
  // The query runs from after '?' to '#' or the end. Example: "…/x?a=1#f" gives "a=1". Without
  // '#', find answers npos and substr stops at the end.
  const auto query = question == std::string_view::npos
                         ? std::string_view{}
                         : uri.substr(question + 1, uri.find('#', question) - question - 1);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Host routes are served only to this host's own view and once facilities exist; any other
  // request falls through to the packed assets.
  if (webkit_uri_scheme_request_get_web_view(request) == host->webview_ && host->facilities_) {
    if (auto route = parse_host_route(path, query)) return host->facilities_->serve(request, *route);
  }
  const auto asset = serve_asset(packed_assets(), path);
  // The policy header is sent only with documents; other assets go without it.
  respond(request, asset.status, asset.content_type, asset.body, asset.is_document ? host->csp_.c_str() : nullptr);
}

gboolean Host::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer self) {
  auto* host = static_cast<Host*>(self);
  // For the start-up benchmark: the page's first call marks its script running.
  static bool first = true;
  if (first) trace_startup("first page message");
  first = false;
  JSCContext* context = jsc_value_get_context(value);
  // The context and reply are referenced so to_page can answer after this handler returns; to_page
  // releases both, so it must run exactly once.
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  const IpcReply to_page = [context, reply](IpcResult result) {
    if (result.ok) {
      const auto text = result.value.dump();
      JSCValue* answer = jsc_value_new_from_json(context, text.c_str());
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
    } else {
      webkit_script_message_reply_return_error_message(reply, result.error.c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  // A text longer than the bound in UTF-16 units is longer in UTF-8 too: refused unconverted.
  if (jsc_value_is_string(value) && text_length(value) > static_cast<double>(kMaxPageCallBytes)) {
    to_page(IpcResult::failure(page_call_too_large_error()));
    return TRUE;
  }
  // The page sends its calls as JSON text; a structured value is read as JSON too (JSC's
  // stringify stops at its own stack limit with an exception, leaving nothing to route).
  // The router reads the text in place and bounds it before parsing.
  gchar* json = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  // A null result leaves an exception pending, which is cleared. The router then receives an empty
  // text and still answers through to_page.
  if (!json) jsc_context_clear_exception(context);
  host->router_.dispatch("main", json ? std::string_view(json) : std::string_view(), to_page);
  g_free(json);
  return TRUE;
}

// Does nothing before the view exists. The script checks for the bridge, so events sent before it
// is installed are dropped; no callback is given, so results and errors are ignored.
void Host::emit_event(std::string_view name, const std::string& json_payload) {
  if (!webview_) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(std::string(name).c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(json_payload.c_str()));
  webkit_web_view_call_async_javascript_function(
      webview_, "if (window.__quillmere) window.__quillmere.dispatch(name, payload);", -1, g_variant_builder_end(&args),
      nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean Host::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  bool allow = false;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const char* uri = webkit_web_view_get_uri(view);
    // The page's URI, or "" when it has none, goes to grant_capture with the kinds of device
    // requested.
    allow = grant_capture(uri ? uri : "", CaptureAsk{
                                              .audio = webkit_user_media_permission_is_for_audio_device(media) != 0,
                                              .video = webkit_user_media_permission_is_for_video_device(media) != 0,
                                              .display = webkit_user_media_permission_is_for_display_device(media) != 0,
                                          });
  }
  // Everything else (location, notifications, device lists, pointer lock, …) is refused.
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  // TRUE marks the request handled: every request is allowed or denied here, before returning.
  return TRUE;
}

void Host::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  // Gives the driver the browser name and version that the session reports.
  webkit_application_info_set_name(info, build_config::kAutomationBrowserName);
  webkit_application_info_set_version(info, build_config::kVersionMajor, build_config::kVersionMinor,
                                      build_config::kVersionMicro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // Returns the existing view, so a session that asks for a new window drives the host's one view.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                     return static_cast<Host*>(data)->webview_;
                   }),
                   self);
}

}  // namespace quillmere::gtk
