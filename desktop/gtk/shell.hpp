#pragma once
// The GTK and WebKitGTK side of the desktop program: the menus, the one window, the web view and
// its policies, the bridge's message handler, timers, child watches and signals. Every decision
// is the launcher's (desktop/core); this only turns platform events into its calls and back.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "desktop/core/launcher.hpp"

namespace quorva::desktop::gtk {

class Shell : public Platform {
 public:
  Shell();
  ~Shell() override;

  // Builds the menus, the window and the web view, shows them, then hands over to the launcher.
  void start(Launcher& launcher);

  void show_html(const std::string& html, const std::string& what) override;
  void show_address(const std::string& address) override;
  void after(std::chrono::milliseconds delay, std::function<void()> step) override;
  unsigned watch_child(pid_t pid, std::function<void()> ended) override;
  void unwatch_child(unsigned watch) override;
  void terminate() override;
  void watch_for_signals() override;
  void open_outside(const std::string& address) override;
  void run_page_script(const std::string& script) override;
  std::string main_view_address() override;
  void note(const std::string& line) override { trace(line); }

  // A line on standard error when QUORVA_DESKTOP_TRACE is "1": what the window shows and does.
  void trace(const std::string& line) const;

  Launcher* launcher() { return launcher_; }
  WebKitWebView* view() { return view_; }
  GtkWindow* window() { return GTK_WINDOW(window_); }
  bool full_screen = false;

 private:
  void build_menus(GtkWidget* box);
  void build_view();
  void restore_frame();
  void save_frame();

  Launcher* launcher_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkAccelGroup* keys_ = nullptr;
  bool tracing_ = false;
  bool quitting_ = false;
};

}  // namespace quorva::desktop::gtk
