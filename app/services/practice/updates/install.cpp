#include "services/practice/updates/install.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <thread>

#include "core/environment.hpp"
#include "core/text.hpp"
#include "services/practice/updates/release.hpp"

extern char** environ;

namespace quorva::updates {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kept_output = 1024 * 1024;
// The signer built into this program; QUORVA_TEAM_ID overrides it.
constexpr const char* built_in_team_id = "HALVORA0NZ";
constexpr const char* bundle_name = "Quorva.app";

std::string last_line(const std::string& text) {
  const std::string trimmed = text::trim(text);
  const std::size_t newline = trimmed.find_last_of('\n');
  return text::trim(newline == std::string::npos ? trimmed : trimmed.substr(newline + 1));
}

// A new folder in the system's temporary folder whose name starts with the prefix.
fs::path make_temporary_folder(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw UpdateError("Quorva could not make a folder to work in: " + std::string(std::strerror(errno)) + ".");
  }
  return pattern;
}

// Removes the folder with everything in it when it goes out of scope.
struct RemovedOnExit {
  fs::path folder;
  ~RemovedOnExit() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

}  // namespace

ToolRun ProcessTools::run(const std::string& program, const std::vector<std::string>& arguments) {
  ToolRun run;
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    run.failure = std::strerror(errno);
    return run;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    run.failure = std::strerror(errno);
    close(out_pipe[0]);
    close(out_pipe[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  // The server blocks its stop signals in every thread; a tool must not inherit that.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    run.failure = std::strerror(spawned);
    return run;
  }
  run.started = true;

  const auto deadline = std::chrono::steady_clock::now() + limit_;
  pollfd streams[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.output, &run.error_output};
  int open_streams = 2;
  char buffer[65536];
  while (open_streams > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      break;
    }
    const int ready = poll(streams, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      const ssize_t got = read(streams[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        if (sinks[i]->size() < kept_output) {
          sinks[i]->append(buffer,
                           std::min<std::size_t>(static_cast<std::size_t>(got), kept_output - sinks[i]->size()));
        }
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(streams[i].fd);
        streams[i].fd = -1;
        --open_streams;
      }
    }
  }
  for (pollfd& stream : streams) {
    if (stream.fd >= 0) close(stream.fd);
  }
  // Its output has ended; the process itself still has what is left of the limit to exit.
  int status = 0;
  while (!run.timed_out) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      run.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (run.timed_out) {
    kill(child, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    run.failure = "it did not finish within " + std::to_string(limit_.count() / 1000) + " seconds";
    return run;
  }
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::string run_tool(SystemTools& tools, const std::string& program, const std::vector<std::string>& arguments,
                     bool status_matters) {
  const std::string name = fs::path(program).filename().string();
  const ToolRun run = tools.run(program, arguments);
  if (!run.started || run.timed_out) throw UpdateError(name + " could not be run: " + run.failure);
  if (status_matters && run.exit_status != 0) {
    std::string reason = last_line(run.error_output);
    if (reason.empty()) reason = last_line(run.output);
    if (reason.empty()) reason = "no reason given";
    throw UpdateError(name + " failed: " + reason);
  }
  return run.output + run.error_output;
}

std::string expected_team_id() {
  const std::string team = env::get_nonblank("QUORVA_TEAM_ID").value_or(built_in_team_id);
  static const std::regex team_shape("^[A-Z0-9]{10}$");
  if (!std::regex_match(team, team_shape)) {
    throw UpdateError(
        "QUORVA_TEAM_ID is not a ten-character team identifier of capitals and digits, so no update can be checked. "
        "Nothing was installed.");
  }
  return team;
}

std::optional<fs::path> swap_in_with(const Installer& installer, const fs::path& staged, const fs::path& target) {
  std::error_code error;
  fs::create_directories(installer.previous_apps, error);
  if (error) throw UpdateError("Quorva could not make the folder for its previous copies: " + error.message() + ".");
  std::optional<fs::path> previous;
  if (fs::exists(fs::symlink_status(target))) {
    previous =
        installer.previous_apps / ("Quorva-" + installer.current_version + "-" + installer.local_stamp() + ".app");
    fs::rename(target, *previous, error);
    if (error) throw UpdateError("Quorva could not move the running copy aside: " + error.message() + ".");
  }
  try {
    run_tool(installer.tools, "/usr/bin/ditto", {staged.string(), target.string()});
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(target, ignored);
    if (previous) fs::rename(*previous, target, ignored);
    throw;
  }
  return previous;
}

fs::path install_with(const Installer& installer, const fs::path& image, const fs::path& target) {
  if (!fs::exists(image)) throw UpdateError("The downloaded disk image has gone missing.");
  const RemovedOnExit work{make_temporary_folder("quorva-install-")};
  const fs::path mount = work.folder / "mnt";
  fs::create_directory(mount);

  run_tool(installer.tools, "/usr/bin/hdiutil",
           {"attach", image.string(), "-nobrowse", "-quiet", "-mountpoint", mount.string()});
  const fs::path staged = work.folder / bundle_name;
  try {
    if (!fs::is_directory(mount / bundle_name)) {
      throw UpdateError(std::string("The disk image did not contain ") + bundle_name + ".");
    }
    run_tool(installer.tools, "/usr/bin/ditto", {(mount / bundle_name).string(), staged.string()});
  } catch (...) {
    try {
      run_tool(installer.tools, "/usr/bin/hdiutil", {"detach", mount.string(), "-quiet"}, false);
    } catch (...) {}
    throw;
  }
  try {
    run_tool(installer.tools, "/usr/bin/hdiutil", {"detach", mount.string(), "-quiet"}, false);
  } catch (...) {}  // a failed detach leaves the image mounted, never the application changed

  run_tool(installer.tools, "/usr/bin/codesign", {"--verify", "--deep", "--strict", staged.string()});
  const std::string details = run_tool(installer.tools, "/usr/bin/codesign", {"-dv", "--verbose=4", staged.string()});
  bool signer_matches = false;
  for (const std::string& line : text::split(details, '\n')) {
    if (text::trim(line) == "TeamIdentifier=" + installer.team_id) signer_matches = true;
  }
  if (!signer_matches) {
    throw UpdateError(
        "The downloaded Quorva was not signed by Halvora, so it has been refused. Nothing was installed.");
  }
  if (details.find("Developer ID Application") == std::string::npos) {
    throw UpdateError(
        "The downloaded Quorva does not carry Halvora's Developer ID signature, so it has been refused. Nothing was "
        "installed.");
  }
  run_tool(installer.tools, "/usr/bin/xcrun", {"stapler", "validate", staged.string()});
  swap_in_with(installer, staged, target);
  return target;
}

}  // namespace quorva::updates
