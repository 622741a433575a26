#include "shell.hpp"

#include <glib-unix.h>

#include <cstdio>
#include <filesystem>

#include "core/identity.hpp"
#include "desktop/core/rules.hpp"

namespace quorva::desktop::gtk {

namespace {

namespace fs = std::filesystem;

constexpr const char* frame_group = "QuorvaMainWindow";

// The remembered window frame lives with the user's settings, not with the books.
fs::path frame_file() { return fs::path(g_get_user_config_dir()) / "quorva" / "window.ini"; }

struct Step {
  std::function<void()> run;
};

gboolean run_step(gpointer data) {
  std::unique_ptr<Step> step(static_cast<Step*>(data));
  step->run();
  return G_SOURCE_REMOVE;
}

void child_ended(GPid, gint, gpointer data) { static_cast<Step*>(data)->run(); }
void free_step(gpointer data) { delete static_cast<Step*>(data); }

NavigationKind kind_of(WebKitNavigationAction* action) {
  if (webkit_navigation_action_is_redirect(action)) return NavigationKind::redirect;
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationKind::link;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationKind::form;
    default: return NavigationKind::other;
  }
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Frames inside a page may only show the server's own documents.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (!frame_allowed(uri ? uri : "", shell.launcher()->port())) {
      shell.trace(std::string("refused frame: ") + (uri ? uri : ""));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string address = uri ? uri : "";
  const bool allow =
      shell.launcher()->decide_navigation(address, kind_of(action), webkit_navigation_action_is_user_gesture(action));
  // No page opens windows of its own: a new-window request is decided like a link, then dropped.
  if (allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
  } else {
    if (!allow) shell.trace("cancelled: " + address);
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void message_received(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  std::optional<std::string> body;
  if (value && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    body = text ? text : "";
    g_free(text);
  }
  shell.trace("message: " + body.value_or("(not text)"));
  shell.launcher()->receive_message("quorva", body);
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  static_cast<Shell*>(data)->trace(std::string("loaded: ") + (uri ? uri : ""));
}

// Pages get no alert, confirm or prompt panels: the request is answered as dismissed.
gboolean script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer) { return TRUE; }

// window.print() that got past the bridge script still goes through the program.
gboolean print_requested(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
  static_cast<Shell*>(data)->launcher()->print_page();
  return TRUE;
}

gboolean window_closing(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Shell*>(data)->terminate();
  return TRUE;
}

gboolean window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<Shell*>(data)->full_screen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

gboolean signalled(gpointer data) {
  static_cast<Shell*>(data)->trace("signal: quitting");
  static_cast<Shell*>(data)->terminate();
  return G_SOURCE_CONTINUE;
}

using Action = void (*)(Shell&);

struct MenuItem {
  const char* title;  // nullptr: a separator
  guint key;          // 0: no shortcut
  GdkModifierType modifiers;
  Action action;
};

void editing(Shell& shell, const char* command) { webkit_web_view_execute_editing_command(shell.view(), command); }

void about(Shell& shell) {
  gtk_show_about_dialog(shell.window(), "program-name", "Quorva", "version", std::string(identity::version).c_str(),
                        "comments", std::string(identity::description).c_str(), "website",
                        std::string(identity::maker_url).c_str(), "copyright", std::string(identity::maker).c_str(),
                        nullptr);
}

void toggle_zoom(Shell& shell) {
  if (gtk_window_is_maximized(shell.window())) {
    gtk_window_unmaximize(shell.window());
  } else {
    gtk_window_maximize(shell.window());
  }
}

void toggle_full_screen(Shell& shell) {
  if (shell.full_screen) {
    gtk_window_unfullscreen(shell.window());
  } else {
    gtk_window_fullscreen(shell.window());
  }
}

constexpr auto control = GDK_CONTROL_MASK;
constexpr auto control_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
constexpr auto plain = static_cast<GdkModifierType>(0);

struct Menu {
  const char* title;
  std::vector<MenuItem> items;
};

// The menus in their order; Command on the other platform is Control here, an upper-case key
// adds Shift.
const std::vector<Menu>& menus() {
  static const std::vector<Menu> all = {
      {"Quorva",
       {{"About Quorva", 0, plain, about},
        {nullptr, 0, plain, nullptr},
        {"Hide Quorva", GDK_KEY_h, control, [](Shell& s) { gtk_window_iconify(s.window()); }},
        {nullptr, 0, plain, nullptr},
        {"Quit Quorva", GDK_KEY_q, control, [](Shell& s) { s.terminate(); }}}},
      {"Edit",
       {{"Undo", GDK_KEY_z, control, [](Shell& s) { editing(s, WEBKIT_EDITING_COMMAND_UNDO); }},
        {"Redo", GDK_KEY_z, control_shift, [](Shell& s) { editing(s, WEBKIT_EDITING_COMMAND_REDO); }},
        {nullptr, 0, plain, nullptr},
        {"Cut", GDK_KEY_x, control, [](Shell& s) { editing(s, WEBKIT_EDITING_COMMAND_CUT); }},
        {"Copy", GDK_KEY_c, control, [](Shell& s) { editing(s, WEBKIT_EDITING_COMMAND_COPY); }},
        {"Paste", GDK_KEY_v, control, [](Shell& s) { editing(s, WEBKIT_EDITING_COMMAND_PASTE); }},
        {"Select All", GDK_KEY_a, control, [](Shell& s) { editing(s, WEBKIT_EDITING_COMMAND_SELECT_ALL); }}}},
      {"View",
       {{"Reload", GDK_KEY_r, control, [](Shell& s) { webkit_web_view_reload(s.view()); }},
        {nullptr, 0, plain, nullptr},
        {"Actual Size", GDK_KEY_0, control, toggle_zoom},
        {"Enter Full Screen", GDK_KEY_f, control, toggle_full_screen}}},
      {"File", {{"Print…", GDK_KEY_p, control, [](Shell& s) { s.launcher()->print_page(); }}}},
      {"Help",
       {{"Quorva Help", GDK_KEY_question, control, [](Shell& s) { s.launcher()->open_help(); }},
        {"Reveal my books in the file manager", 0, plain, [](Shell& s) { s.launcher()->reveal_books(); }},
        {"Show the log", 0, plain, [](Shell& s) { s.launcher()->open_log(); }}}},
  };
  return all;
}

struct Activation {
  Shell* shell;
  Action action;
};

void activate_item(GtkMenuItem*, gpointer data) {
  auto* activation = static_cast<Activation*>(data);
  activation->action(*activation->shell);
}

}  // namespace

Shell::Shell() { tracing_ = g_strcmp0(g_getenv("QUORVA_DESKTOP_TRACE"), "1") == 0; }

Shell::~Shell() = default;

void Shell::trace(const std::string& line) const {
  if (tracing_) std::fprintf(stderr, "quorva-desktop: %s\n", line.c_str());
}

void Shell::build_menus(GtkWidget* box) {
  keys_ = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), keys_);
  GtkWidget* bar = gtk_menu_bar_new();
  for (const Menu& menu : menus()) {
    GtkWidget* top = gtk_menu_item_new_with_label(menu.title);
    GtkWidget* list = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(list), keys_);
    for (const MenuItem& item : menu.items) {
      if (!item.title) {
        gtk_menu_shell_append(GTK_MENU_SHELL(list), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* entry = gtk_menu_item_new_with_label(item.title);
      g_signal_connect_data(
          entry, "activate", G_CALLBACK(activate_item), new Activation{this, item.action},
          [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, static_cast<GConnectFlags>(0));
      if (item.key) gtk_widget_add_accelerator(entry, "activate", keys_, item.key, item.modifiers, GTK_ACCEL_VISIBLE);
      gtk_menu_shell_append(GTK_MENU_SHELL(list), entry);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), list);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
}

void Shell::build_view() {
  // A persistent store of its own, so the sign-in cookie and local storage survive a restart.
  const std::string data = (fs::path(g_get_user_data_dir()) / "quorva" / "webview").string();
  const std::string cache = (fs::path(g_get_user_cache_dir()) / "quorva" / "webview").string();
  WebKitWebsiteDataManager* store = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                    "base-cache-directory", cache.c_str(), nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(store),
                                               (data + "/cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(store);
  g_object_unref(store);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script(bridge_script());
  WebKitUserScript* bridge = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  g_signal_connect(content, "script-message-received::quorva", G_CALLBACK(message_received), this);
  webkit_user_content_manager_register_script_message_handler(content, "quorva");

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(context);
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_user_agent(settings, user_agent(launcher_->paths().version).c_str());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  gtk_widget_set_size_request(GTK_WIDGET(view_), -1, -1);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(load_changed), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(script_dialog), this);
  g_signal_connect(view_, "print", G_CALLBACK(print_requested), this);
}

void Shell::restore_frame() {
  GKeyFile* file = g_key_file_new();
  if (g_key_file_load_from_file(file, frame_file().c_str(), G_KEY_FILE_NONE, nullptr)) {
    GError* error = nullptr;
    int width = g_key_file_get_integer(file, frame_group, "width", &error);
    int height = error ? 0 : g_key_file_get_integer(file, frame_group, "height", &error);
    int x = error ? 0 : g_key_file_get_integer(file, frame_group, "x", &error);
    int y = error ? 0 : g_key_file_get_integer(file, frame_group, "y", &error);
    if (!error && width >= 900 && height >= 600) {
      gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
      gtk_window_move(GTK_WINDOW(window_), x, y);
    }
    if (error) g_error_free(error);
    if (g_key_file_get_boolean(file, frame_group, "maximized", nullptr)) gtk_window_maximize(GTK_WINDOW(window_));
  }
  g_key_file_free(file);
}

void Shell::save_frame() {
  if (!window_ || full_screen) return;
  GKeyFile* file = g_key_file_new();
  const bool maximized = gtk_window_is_maximized(GTK_WINDOW(window_));
  g_key_file_load_from_file(file, frame_file().c_str(), G_KEY_FILE_NONE, nullptr);
  if (!maximized) {
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    g_key_file_set_integer(file, frame_group, "width", width);
    g_key_file_set_integer(file, frame_group, "height", height);
    g_key_file_set_integer(file, frame_group, "x", x);
    g_key_file_set_integer(file, frame_group, "y", y);
  }
  g_key_file_set_boolean(file, frame_group, "maximized", maximized);
  std::error_code ignored;
  fs::create_directories(frame_file().parent_path(), ignored);
  g_key_file_save_to_file(file, frame_file().c_str(), nullptr);
  g_key_file_free(file);
}

void Shell::start(Launcher& launcher) {
  launcher_ = &launcher;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "Quorva");
  gtk_window_set_default_size(GTK_WINDOW(window_), 1280, 860);
  GdkGeometry smallest{};
  smallest.min_width = 900;
  smallest.min_height = 600;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &smallest, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  restore_frame();  // a remembered frame overrides the centring
  g_signal_connect(window_, "delete-event", G_CALLBACK(window_closing), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(window_state), this);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  build_menus(box);
  build_view();
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));

  launcher.did_finish_launching();
}

void Shell::show_html(const std::string& html, const std::string& what) {
  trace("page: " + what);
  webkit_web_view_load_html(view_, html.c_str(), nullptr);
}

void Shell::show_address(const std::string& address) {
  trace("open: " + address);
  webkit_web_view_load_uri(view_, address.c_str());
}

void Shell::after(std::chrono::milliseconds delay, std::function<void()> step) {
  g_timeout_add(static_cast<guint>(delay.count()), run_step, new Step{std::move(step)});
}

unsigned Shell::watch_child(pid_t pid, std::function<void()> ended) {
  return g_child_watch_add_full(G_PRIORITY_DEFAULT, pid, child_ended, new Step{std::move(ended)}, free_step);
}

void Shell::unwatch_child(unsigned watch) { g_source_remove(watch); }

void Shell::terminate() {
  if (quitting_) return;
  quitting_ = true;
  trace("quitting");
  save_frame();
  if (launcher_) launcher_->will_terminate();
  gtk_main_quit();
}

void Shell::watch_for_signals() {
  // The sources stay installed for the whole run; GLib turns the signals into main-loop events.
  g_unix_signal_add(SIGTERM, signalled, this);
  g_unix_signal_add(SIGINT, signalled, this);
}

void Shell::open_outside(const std::string& address) {
  trace("open outside: " + address);
  std::string uri = address;
  if (!address.empty() && address.front() == '/') {
    char* file_uri = g_filename_to_uri(address.c_str(), nullptr, nullptr);
    if (!file_uri) return;
    uri = file_uri;
    g_free(file_uri);
  }
  // Nothing is reported when no application takes it.
  g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
}

void Shell::run_page_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::string Shell::main_view_address() {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

}  // namespace quorva::desktop::gtk
