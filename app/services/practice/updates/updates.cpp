#include "services/practice/updates/updates.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

#include "core/environment.hpp"
#include "core/identity.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "services/frame/https_client/https_client.hpp"
#include "services/frame/write_lock/write_lock.hpp"
#include "services/practice/updates/background.hpp"

extern char** environ;

namespace quorva::updates {

namespace fs = std::filesystem;
using settings::SettingKey;

namespace {

constexpr std::size_t image_block = 262144;
constexpr std::size_t checksum_block = 1048576;
constexpr std::size_t feed_answer_limit = 1024 * 1024;
constexpr std::size_t image_answer_limit = std::size_t{4} * 1024 * 1024 * 1024;
constexpr auto image_timeout = std::chrono::seconds(300);
constexpr const char* download_prefix = "quorva-update-";

// Set on the background thread: its requests stop when the server stops.
thread_local const std::atomic<bool>* cancel_requests = nullptr;

std::function<bool()> cancellation() {
  const std::atomic<bool>* flag = cancel_requests;
  if (flag == nullptr) return {};
  return [flag] { return flag->load(); };
}

std::string local_time(const char* pattern) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[64];
  const std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &local);
  return std::string(buffer, length);
}

// Local time with its offset, to the second: 2026-04-02T09:30:15+13:00.
std::string local_iso_now() {
  std::string stamp = local_time("%Y-%m-%dT%H:%M:%S%z");
  if (stamp.size() >= 5) stamp.insert(stamp.size() - 2, ":");
  return stamp;
}

void name_this_thread(const std::string& name) {
  // The system keeps 15 characters of a thread's name.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

// The extension of the address's path ("" when its last segment has none).
std::string extension_of(const std::string& url) {
  std::string path = url;
  const std::size_t scheme = path.find("://");
  if (scheme != std::string::npos) path = path.substr(scheme + 3);
  const std::size_t end = path.find_first_of("?#");
  if (end != std::string::npos) path.resize(end);
  const std::size_t slash = path.find('/');
  path = slash == std::string::npos ? std::string() : path.substr(slash);
  const std::string last = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = last.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return {};
  return last.substr(dot);
}

bool is_safe_file_name(const std::string& name) {
  static const std::regex shape("^[0-9A-Za-z.+-]{1,40}$");
  return std::regex_match(name, shape);
}

fs::path new_temporary_folder(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw UpdateError("The download did not finish: " + std::string(std::strerror(errno)));
  }
  return pattern;
}

// Writes settings through a session of their own, under the write lock.
void store_settings(db::ConnectionPool& pool, const std::map<std::string, std::string>& values) {
  db::UnitOfWork unit(pool);
  write_lock::Guard guard(unit);
  settings::set_many(unit, values);
}

std::string read_setting(db::ConnectionPool& pool, std::string_view key) {
  try {
    db::UnitOfWork unit(pool);
    return settings::get(unit, key);
  } catch (...) {
    return {};
  }
}

bool read_switch(db::ConnectionPool& pool, std::string_view key) {
  try {
    db::UnitOfWork unit(pool);
    return settings::get_bool(unit, key);
  } catch (...) {
    return false;
  }
}

// The progress record and its lock.
std::mutex progress_lock;
InstallProgress progress_record;

template <class Change>
void change_progress(Change change) {
  std::lock_guard lock(progress_lock);
  change(progress_record);
}

// The background thread.
struct Background {
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  std::atomic<bool> cancel{false};
  std::thread thread;
  // A process that ends without stopping it (a failed start) must not end in std::terminate.
  ~Background() {
    if (thread.joinable()) thread.detach();
  }
};
Background background;
std::atomic<bool> background_started{false};

// Waits for the time, or until the server stops: true when it stops.
bool wait_or_stop(std::chrono::milliseconds time) {
  std::unique_lock lock(background.lock);
  return background.wake.wait_for(lock, time, [] { return background.stop; });
}

}  // namespace

Release fetch(std::string_view channel, std::chrono::milliseconds timeout, Platform platform) {
  const std::optional<std::string> url = feed_url(channel, platform);
  if (!url) throw UpdateError("There is no " + std::string(channel) + " version of Quorva to look for.");
  https_client::Request request;
  request.url = *url;
  request.headers = {{"Accept", "application/json"}};
  request.timeout = timeout;
  request.follow_redirects = true;
  request.max_answer_bytes = feed_answer_limit;
  request.cancelled = cancellation();
  https_client::Response response;
  try {
    response = https_client::send(request);
  } catch (const https_client::TransferError& failure) {
    if (failure.kind == https_client::TransferError::Kind::too_large) {
      throw UpdateError("The version feed was not readable.");
    }
    throw UpdateError("Could not reach the Halvora website to check for updates.");
  }
  if (response.status == 404) throw UpdateError("The version feed is not published at that address yet.");
  if (response.status >= 400) throw UpdateError("The version feed answered " + std::to_string(response.status) + ".");
  if (!text::is_valid_utf8(response.body)) throw UpdateError("The version feed was not readable.");
  const nlohmann::json document = nlohmann::json::parse(response.body, nullptr, false);
  if (document.is_discarded() || !document.is_object()) throw UpdateError("The version feed was not readable.");
  return release_from(document, channel, platform);
}

std::string digest_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  std::vector<char> block(checksum_block);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (in.gcount() > 0) EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xF];
  }
  return out;
}

fs::path download(const Release& release, const std::optional<fs::path>& folder, const Progress& progress) {
  std::string extension = extension_of(release.url);
  if (extension.empty()) extension = ".dmg";
  const std::string name = "Quorva-" + release.version + extension;
  if (!is_safe_file_name(name)) {
    throw UpdateError("The version feed named a download Quorva cannot save safely, so nothing was downloaded.");
  }

  const bool own_folder = !folder;
  fs::path where;
  if (own_folder) {
    where = new_temporary_folder(download_prefix);
  } else {
    where = *folder;
    std::error_code error;
    fs::create_directories(where, error);
    if (error) throw UpdateError("The download did not finish: " + error.message());
  }
  const fs::path file = where / name;
  // A refused download leaves nothing behind: its file, and its folder when it made one.
  auto clean_up = [&] {
    std::error_code ignored;
    if (own_folder) {
      fs::remove_all(where, ignored);
    } else {
      fs::remove(file, ignored);
    }
  };

  try {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw UpdateError("The download did not finish: " + std::string(std::strerror(errno)));
    std::int64_t total = 0;
    std::int64_t done = 0;
    std::string block;
    block.reserve(image_block);
    long status = 0;
    auto write_block = [&] {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      if (!out) throw std::runtime_error(std::strerror(errno));
      done += static_cast<std::int64_t>(block.size());
      block.clear();
      if (progress) progress(done, total);
    };

    https_client::Request request;
    request.url = release.url;
    request.headers = {{"Accept", "application/octet-stream"}};
    request.timeout = image_timeout;
    request.follow_redirects = true;
    request.max_answer_bytes = image_answer_limit;
    request.cancelled = cancellation();
    std::string write_failure;
    request.on_headers = [&](long answered, const std::vector<std::pair<std::string, std::string>>& headers) {
      status = answered;
      long long length = 0;
      for (const auto& [header, value] : headers) {
        if (header == "content-length" && text::parse_whole_number(value, length) && length > 0) total = length;
      }
      if (total == 0) total = release.size_bytes;
    };
    request.on_body = [&](std::string_view piece) {
      if (status < 200 || status >= 300) return true;  // an error page: read and judged below
      try {
        while (!piece.empty()) {
          const std::size_t taken = std::min(piece.size(), image_block - block.size());
          block.append(piece.substr(0, taken));
          piece.remove_prefix(taken);
          if (block.size() == image_block) write_block();
        }
      } catch (const std::exception& failure) {
        write_failure = failure.what();
        return false;
      }
      return true;
    };
    https_client::Response response;
    try {
      response = https_client::send(request);
    } catch (const https_client::TransferError& failure) {
      throw UpdateError("The download did not finish: " +
                        (write_failure.empty() ? std::string(failure.what()) : write_failure));
    }
    if (response.status < 200 || response.status >= 300) {
      throw UpdateError("The download did not finish: the server answered " + std::to_string(response.status) + ".");
    }
    try {
      if (!block.empty()) write_block();
      out.close();
      if (!out) throw std::runtime_error(std::strerror(errno));
    } catch (const UpdateError&) {
      throw;
    } catch (const std::exception& failure) {
      throw UpdateError("The download did not finish: " + std::string(failure.what()));
    }
    std::string digest;
    try {
      digest = digest_of(file);
    } catch (const std::exception& failure) {
      throw UpdateError("The download did not finish: " + std::string(failure.what()));
    }
    if (digest != release.sha256) {
      throw UpdateError(
          "The downloaded file is not the one Halvora published, so it has been deleted. Nothing was installed.");
    }
  } catch (...) {
    clean_up();
    throw;
  }
  return file;
}

void discard_download(const fs::path& image) {
  std::error_code error;
  fs::remove(image, error);
  if (error) return;
  const fs::path folder = image.parent_path();
  if (folder.filename().string().rfind(download_prefix, 0) != 0) return;
  const fs::path temporary = fs::weakly_canonical(fs::temp_directory_path(), error);
  if (error || fs::weakly_canonical(folder.parent_path(), error) != temporary || error) return;
  fs::remove_all(folder, error);
}

std::optional<fs::path> current_bundle() {
  std::error_code error;
  fs::path executable;
#if defined(__APPLE__)
  char buffer[4096];
  uint32_t size = sizeof buffer;
  if (_NSGetExecutablePath(buffer, &size) != 0) return std::nullopt;
  executable = fs::canonical(buffer, error);
#else
  executable = fs::canonical("/proc/self/exe", error);
#endif
  if (error) return std::nullopt;
  for (fs::path folder = executable.parent_path(); !folder.empty() && folder != folder.root_path();
       folder = folder.parent_path()) {
    const std::string name = folder.filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0) {
      if (fs::is_directory(folder, error)) return folder;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool can_install() {
  if (this_platform() != Platform::macos || Locations::current().development_run) return false;
  const std::optional<fs::path> bundle = current_bundle();
  return bundle && access(bundle->parent_path().c_str(), W_OK) == 0;
}

namespace {

Installer real_installer(ProcessTools& tools) {
  return Installer{tools, expected_team_id(), Locations::current().support_dir / "previous-apps",
                   std::string(identity::version), [] { return local_time("%Y%m%d-%H%M%S"); }};
}

}  // namespace

fs::path install(const fs::path& image, const std::optional<fs::path>& target) {
  if (this_platform() != Platform::macos) throw UpdateError("Quorva can only replace itself on macOS.");
  if (!target) throw UpdateError("This copy of Quorva is not running from an application bundle.");
  if (!fs::exists(image)) throw UpdateError("The downloaded disk image has gone missing.");
  ProcessTools tools;
  return install_with(real_installer(tools), image, *target);
}

std::optional<fs::path> swap_in(const fs::path& staged, const fs::path& target) {
  ProcessTools tools;
  return swap_in_with(real_installer(tools), staged, target);
}

void relaunch(const fs::path& bundle) {
  auto refuse = [](const std::string& why) {
    throw UpdateError("The new version was installed but could not be opened: " + why);
  };
  std::string script = (fs::temp_directory_path() / "quorva-relaunch-XXXXXX.sh").string();
  const int descriptor = mkstemps(script.data(), 3);
  if (descriptor < 0) refuse(std::strerror(errno));
  std::string quoted = "'";
  for (char c : bundle.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  const std::string body = "#!/bin/sh\nsleep 1\n/usr/bin/open -n " + quoted + "\n";
  const bool written =
      write(descriptor, body.data(), body.size()) == static_cast<ssize_t>(body.size()) && fchmod(descriptor, 0700) == 0;
  const int saved = errno;
  close(descriptor);
  if (!written) refuse(std::strerror(saved));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  char shell[] = "/bin/sh";
  char* argv[] = {shell, script.data(), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, shell, &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) refuse(std::strerror(spawned));
}

std::optional<Release> known(db::ConnectionPool& pool) {
  return read_stored(read_setting(pool, SettingKey::update_known));
}

std::string dismissed(db::ConnectionPool& pool) { return read_setting(pool, SettingKey::update_dismissed); }

void dismiss(db::ConnectionPool& pool, const std::string& version) {
  store_settings(pool, {{std::string(SettingKey::update_dismissed), version}});
}

std::optional<Release> available(db::ConnectionPool& pool) {
  std::optional<Release> release = known(pool);
  if (!release || !is_newer(release->version) || release->version == dismissed(pool)) return std::nullopt;
  return release;
}

bool enabled(db::ConnectionPool& pool) { return read_switch(pool, SettingKey::update_check); }

bool installs_itself(db::ConnectionPool& pool) { return read_switch(pool, SettingKey::update_install_automatically); }

std::string channel(db::ConnectionPool& pool) {
  if (this_platform() == Platform::windows) return "beta";
  const std::string stored = text::trim(read_setting(pool, SettingKey::update_channel));
  return stored.empty() ? "official" : stored;
}

std::pair<std::optional<Release>, std::string> check_now(db::ConnectionPool& pool) {
  std::optional<Release> release;
  std::string error;
  try {
    release = fetch(channel(pool));
  } catch (const UpdateError& refused) {
    error = refused.what();
  } catch (const std::exception& failure) {
    error = "The update check stopped unexpectedly: " + std::string(failure.what());
  }
  try {
    if (release) {
      store_settings(pool,
                     {{std::string(SettingKey::update_known), stored_record(*release, models::setting_value_limit)},
                      {std::string(SettingKey::update_last_check_error), ""},
                      {std::string(SettingKey::update_checked_at), local_iso_now()}});
    } else {
      store_settings(pool, {{std::string(SettingKey::update_last_check_error), error},
                            {std::string(SettingKey::update_checked_at), local_iso_now()}});
    }
  } catch (...) {}  // the answer stands even when the books could not record it
  if (release && is_newer(release->version)) return {std::move(release), error};
  return {std::nullopt, error};
}

namespace {

// Download, install, discard, relaunch; `stage` hears each step begin. The image and its
// temporary folder go whatever the outcome.
fs::path install_release(const Release& release, const Progress& on_progress,
                         const std::function<void(const std::string&)>& stage) {
  const fs::path image = download(release, std::nullopt, on_progress);
  struct Discarded {
    fs::path image;
    ~Discarded() { discard_download(image); }
  } discarded{image};
  if (stage) stage("Checking the download");
  const fs::path bundle = install(image);
  discard_download(image);
  if (stage) stage("Opening the new version");
  relaunch(bundle);
  return bundle;
}

}  // namespace

fs::path update_in_place(const Release& release, const Progress& on_progress) {
  return install_release(release, on_progress, {});
}

InstallProgress progress() {
  std::lock_guard lock(progress_lock);
  return progress_record;
}

bool begin_installation(const Release& release) {
  std::lock_guard lock(progress_lock);
  if (progress_record.running) return false;
  progress_record =
      InstallProgress{true, "Downloading Quorva " + release.version, 0, release.size_bytes, release.version, "", false};
  return true;
}

void run_installation(const Release& release, const std::function<void()>& exit_hook) {
  try {
    install_release(
        release,
        [](std::int64_t done, std::int64_t total) {
          change_progress([&](InstallProgress& record) {
            record.done = done;
            record.total = total;
          });
        },
        [](const std::string& stage) {
          change_progress([&](InstallProgress& record) {
            record.stage = stage;
            if (stage == "Checking the download") record.total = 0;
          });
        });
    change_progress([](InstallProgress& record) {
      record.stage = "Quorva has been updated";
      record.running = false;
      record.finished = true;
    });
  } catch (const UpdateError& refused) {
    change_progress([&](InstallProgress& record) {
      record.stage = record.error = refused.what();
      record.running = false;
      record.finished = false;
    });
    return;
  } catch (const std::exception& failure) {
    change_progress([&](InstallProgress& record) {
      record.stage = "The update stopped unexpectedly: " + std::string(failure.what());
      record.error = failure.what();
      record.running = false;
      record.finished = false;
    });
    return;
  }
  if (exit_hook) {
    try {
      exit_hook();
    } catch (...) {}
  }
}

void start_installation(const Release& release, std::function<void()> exit_hook) {
  std::thread([release, exit_hook = std::move(exit_hook)] {
    name_this_thread("quorva-update-install");
    run_installation(release, exit_hook);
  }).detach();
}

bool start_background_check_with(db::ConnectionPool& pool, std::function<void()> exit_hook,
                                 std::chrono::milliseconds first, std::chrono::milliseconds interval) {
  if (env::is_one("QUORVA_NO_UPDATE_CHECK") || background_started.exchange(true)) return false;
  {
    std::lock_guard lock(background.lock);
    background.stop = false;
  }
  background.cancel = false;
  background.thread = std::thread([&pool, exit_hook = std::move(exit_hook), first, interval] {
    name_this_thread("quorva-update-check");
    cancel_requests = &background.cancel;
    if (wait_or_stop(first)) return;
    while (true) {
      try {
        if (enabled(pool)) {
          const std::optional<Release> newer = check_now(pool).first;
          if (newer && installs_itself(pool) && can_install() && begin_installation(*newer)) {
            run_installation(*newer, exit_hook);
            if (progress().finished) return;  // this server is stopping for the new version
          }
        }
      } catch (...) {}  // a failed round is tried again a day later
      if (wait_or_stop(interval)) return;
    }
  });
  return true;
}

bool start_background_check(db::ConnectionPool& pool, std::function<void()> exit_hook) {
  return start_background_check_with(pool, std::move(exit_hook), std::chrono::seconds(20), std::chrono::seconds(86400));
}

void stop_background_check() {
  {
    std::lock_guard lock(background.lock);
    background.stop = true;
  }
  background.cancel = true;
  background.wake.notify_all();
  if (background.thread.joinable()) {
    if (background.thread.get_id() == std::this_thread::get_id()) {
      background.thread.detach();
    } else {
      background.thread.join();
    }
  }
  background_started = false;
}

}  // namespace quorva::updates
