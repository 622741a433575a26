// Quorva: the desktop program. One window on the pages of quorva-server, which it starts (or
// reuses) for the user's books and stops when it quits.

#include <gtk/gtk.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "core/identity.hpp"
#include "desktop/core/launcher.hpp"
#include "shell.hpp"

extern char** environ;

namespace {

std::filesystem::path program_folder() {
  char buffer[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return std::filesystem::current_path();
  return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(length))).parent_path();
}

std::map<std::string, std::string> own_environment() {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals)
      environment.emplace(std::string(*entry, static_cast<std::size_t>(equals - *entry)), std::string(equals + 1));
  }
  return environment;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 2 < argc; ++i) {
    if (std::strcmp(argv[i], "--save-pdf") == 0) {
      std::fprintf(stderr, "Quorva: making PDFs from the command line is not available in this version yet.\n");
      return 1;
    }
  }
  gtk_init(&argc, &argv);
  g_set_prgname("quorva");
  g_set_application_name("Quorva");

  const auto environment = own_environment();
  quorva::desktop::gtk::Shell shell;
  quorva::desktop::Launcher launcher(
      shell, quorva::desktop::Paths::from(environment, program_folder(), std::string(quorva::identity::version)),
      environment);
  shell.start(launcher);
  gtk_main();
  return 0;
}
