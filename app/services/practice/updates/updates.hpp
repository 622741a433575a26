#pragma once
// Finding and installing newer versions. Three jobs that each fail on their own with a sentence
// for the user (UpdateError): asking the release feed (fetch, check_now), fetching and proving
// the image (download: its SHA-256 must be the feed's), and replacing the application (install,
// macOS only: the staged copy's signature is checked before anything is moved). The books are
// never touched. What the feed said last is kept in the settings of the open books; the
// installation's progress is one record in memory, shared by the screen and the background check,
// whose `running` flag lets at most one installation run at a time. Nothing here reaches the
// network while QUORVA_NO_UPDATE_CHECK is "1" unless a user asks on the Updates screen.
//
// release.hpp: the feed document, the stored record, versions, size label and summary.
// install.hpp: the system tools seam and the installation steps.
// background.hpp (the module's own): the background thread with its delays given.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "db/connection_pool.hpp"
#include "services/practice/updates/install.hpp"
#include "services/practice/updates/release.hpp"

namespace quorva::updates {

// Called after each block of a download with the bytes so far and the expected total (0: unknown).
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

// GETs the channel's feed (User-Agent, Accept "application/json") and reads it with release_from.
// Every failure (no such channel, no answer, an HTTP error, an unreadable body) is an UpdateError.
Release fetch(std::string_view channel, std::chrono::milliseconds timeout = std::chrono::seconds(20),
              Platform platform = this_platform());

// The file's SHA-256 as 64 lower-case hex digits, read in blocks of 1 MiB. Throws when unreadable.
std::string digest_of(const std::filesystem::path& file);

// Downloads the release's image into `folder` (else a new "quorva-update-" temporary folder) as
// "Quorva-" + version + the address's extension (".dmg" when it has none), a name that must
// match ^[0-9A-Za-z.+-]{1,40}$, and proves it against the release's checksum. On any refusal the
// file, and a temporary folder made here, are removed. Returns the proven image's path.
std::filesystem::path download(const Release& release, const std::optional<std::filesystem::path>& folder = {},
                               const Progress& progress = {});

// Deletes the image (a missing one is fine, any other failure is quiet) and, when it lies in a
// "quorva-update-" folder directly in the system's temporary folder, that folder too.
void discard_download(const std::filesystem::path& image);

// The application bundle this program runs from: the nearest folder ending in ".app" up from the
// executable's real path, when it is a folder. Nothing otherwise.
std::optional<std::filesystem::path> current_bundle();

// Whether this copy can replace itself: macOS, a packaged program inside a bundle whose parent
// folder the user can write to. Always false on other systems.
bool can_install();

// The real installation (ProcessTools, expected_team_id, the support folder's previous-apps):
// refuses on any system but macOS, without a bundle, or when the image has gone missing.
std::filesystem::path install(const std::filesystem::path& image,
                              const std::optional<std::filesystem::path>& target = current_bundle());

// Moves the running copy aside and puts the staged one in its place (see swap_in_with).
std::optional<std::filesystem::path> swap_in(const std::filesystem::path& staged, const std::filesystem::path& target);

// Opens the bundle a second after this server stops, from a detached 0700 shell script.
void relaunch(const std::filesystem::path& bundle);

// The settings (each through a session of its own; failures read as the defaults).
std::optional<Release> known(db::ConnectionPool& pool);  // update_known, nothing when unreadable
std::string dismissed(db::ConnectionPool& pool);
void dismiss(db::ConnectionPool& pool, const std::string& version);
// The known release when it is newer than this version and not the dismissed one. No network.
std::optional<Release> available(db::ConnectionPool& pool);
bool enabled(db::ConnectionPool& pool);
bool installs_itself(db::ConnectionPool& pool);
// "beta" on Windows; else update_channel, or "official" when it is empty.
std::string channel(db::ConnectionPool& pool);

// Asks the feed of the current channel. A refusal keeps the known release and records its message
// and the time; a good answer records the release (update_known, never longer than a setting
// holds), an empty error and the time. Returns the release when newer, and the error text. Never
// throws for the feed's sake.
std::pair<std::optional<Release>, std::string> check_now(db::ConnectionPool& pool);

// Download, install, discard the image, relaunch. Returns the installed bundle. Throws UpdateError.
std::filesystem::path update_in_place(const Release& release, const Progress& progress = {});

// The installation's progress, as the screen shows it.
struct InstallProgress {
  bool running = false;
  std::string stage;
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::string version;
  std::string error;
  bool finished = false;
};

// A copy of the progress record.
InstallProgress progress();

// Marks an installation of `release` as running, in the same locked step as the test for one
// already running: false (and nothing changed) when one is. The caller that got true must end
// with finish_installation.
bool begin_installation(const Release& release);

// Runs a begun installation through its stages (download, check, install, open the new version)
// and ends it: finished, or the refusal's message as stage and error. Calls `exit_hook` after a
// success when there is one. Never throws.
void run_installation(const Release& release, const std::function<void()>& exit_hook);

// run_installation on a detached thread named "quorva-update-install", for a caller that got
// true from begin_installation.
void start_installation(const Release& release, std::function<void()> exit_hook);

// Starts the background check thread, unless QUORVA_NO_UPDATE_CHECK is "1" or one was started
// already in this process: 20 s after start, then every 86 400 s, check_now when checks are
// enabled, and install a newer release when allowed and possible (then `exit_hook`). Answers
// whether it started one now. `pool` must stay open until stop_background_check returns.
bool start_background_check(db::ConnectionPool& pool, std::function<void()> exit_hook);

// Stops the background thread (a request in flight is cancelled) and waits for it; after that
// one may be started again. Safe to call when none runs.
void stop_background_check();

}  // namespace quorva::updates
