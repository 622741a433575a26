#pragma once
// Replacing the application bundle with a proven new one (macOS), behind a small platform layer:
// every system tool is run through SystemTools, so the steps and their checks run the same with
// the real tools and with a stand-in. Part of services/practice/updates (include updates.hpp).

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorva::updates {

// What one run of a system tool gave.
struct ToolRun {
  bool started = false;    // false: it could not be started (`failure` says why)
  bool timed_out = false;  // it ran past its time limit and was killed
  int exit_status = -1;
  std::string output;
  std::string error_output;
  std::string failure;  // why it could not be started or was stopped
};

// Runs system tools. The one seam between the installation steps and the system.
class SystemTools {
 public:
  virtual ~SystemTools() = default;
  // Runs `program` (an absolute path) with the arguments, its output captured, and waits.
  virtual ToolRun run(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

// The real tools: a child process with its output captured (the first 1 MiB of each stream kept),
// killed when it runs past the limit.
class ProcessTools : public SystemTools {
 public:
  explicit ProcessTools(std::chrono::milliseconds limit = std::chrono::seconds(600)) : limit_(limit) {}
  ToolRun run(const std::string& program, const std::vector<std::string>& arguments) override;

 private:
  std::chrono::milliseconds limit_;
};

// Runs the tool and judges the run: one that could not be started or timed out is refused with
// "<file name> could not be run: <reason>"; when `status_matters` and it exited other than 0,
// "<file name> failed: " + the last line of its trimmed error output (else of its output, else
// "no reason given"). Returns its output and error output joined (output first).
std::string run_tool(SystemTools& tools, const std::string& program, const std::vector<std::string>& arguments,
                     bool status_matters = true);

// The signer a new copy must carry: QUORVA_TEAM_ID trimmed when it is set and not blank, else the
// built-in one. Refuses (UpdateError) a value that is not exactly ten capitals and digits.
std::string expected_team_id();

// What an installation works with besides the image and the target.
struct Installer {
  SystemTools& tools;
  std::string team_id;                       // the expected signer (see expected_team_id)
  std::filesystem::path previous_apps;       // where the running copy is moved aside
  std::string current_version;               // names the copy moved aside
  std::function<std::string()> local_stamp;  // "20260402-093015": when the copy was moved aside
};

// The installation steps on any system: mount the image in a new "quorva-install-" work folder,
// stage its Quorva.app with ditto, detach, check the staged copy's signature (codesign verify,
// the whole "TeamIdentifier=" line, "Developer ID Application", stapler validate), then swap it
// in. The work folder is removed whatever happens. Returns the target. Throws UpdateError.
std::filesystem::path install_with(const Installer& installer, const std::filesystem::path& image,
                                   const std::filesystem::path& target);

// Moves the target (when it exists) into previous_apps as "Quorva-<version>-<stamp>.app", then
// copies the staged bundle to the target's place with ditto; when that copy fails, whatever it
// left at the target is removed, the previous copy moved back, and the failure passed on.
// Returns the previous copy's path, or nothing when there was nothing to move aside.
std::optional<std::filesystem::path> swap_in_with(const Installer& installer, const std::filesystem::path& staged,
                                                  const std::filesystem::path& target);

}  // namespace quorva::updates
