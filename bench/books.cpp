/*
 * Sets up what the benchmarks measure: one shared set of books, a server process running on its
 * folder, and a timed page request against that server. shared_books builds or opens the books,
 * and shared_server marks their setup complete before starting the server on them. Both live in
 * function statics and the books are constructed first, so at exit the server stops, the setup
 * value goes back, and then the pool closes and an owned folder is removed.
 */
#include "books.hpp"

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "db/settings_store.hpp"
#include "db/unit_of_work.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "synthetic_ledger.hpp"

namespace quorva::bench {
namespace fs = std::filesystem;

SyntheticBooks::~SyntheticBooks() {
  // Close the connections before the folder under them goes.
  pool.reset();
  if (!owned) return;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code error;
  fs::remove_all(folder, error);
}

long long entries_wanted() {
  const char* text = std::getenv("QUORVA_BENCH_ENTRIES");
  // atoll gives 0 for text with no leading number, which falls to the default; "250k" reads as
  // 250.
  long long value = text ? std::atoll(text) : 0;
  return value > 0 ? value : 100000;
}

SyntheticBooks& shared_books(long long entries) {
  static std::unique_ptr<SyntheticBooks> books;
  // A different count replaces the books and ends every reference handed out before, so keep to
  // one count while a server is running on them.
  if (books && books->entries == entries) return *books;
  books = std::make_unique<SyntheticBooks>();
  // Books written earlier by make-books are measured as they are and left in place.
  const char* existing = std::getenv("QUORVA_BENCH_BOOKS");
  if (existing && fs::exists(fs::path(existing) / "quorva.db")) {
    books->folder = existing;
    books->owned = false;
  } else {
    books->folder = fs::temp_directory_path() / ("quorva-bench-" + std::to_string(entries));
    std::cerr << "building books of " << entries << " entries..." << std::endl;
    write_synthetic_ledger(books->folder, {.entries = entries});
  }
  books->locations.data_dir = books->folder;
  books->locations.backup_dir = books->folder / "backups";
  books->locations.database_file = books->folder / "quorva.db";
  books->locations.database_location = "sqlite:///" + books->locations.database_file->string();
  books->pool = std::make_unique<db::ConnectionPool>(books->locations.database_location);
  migrations::run_migrations(*books->pool);
  // Set last, so books whose building threw keep 0 and are not reused for a positive count.
  books->entries = entries;
  return *books;
}

void time_page(benchmark::State& state, int port, const std::string& target) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_read_timeout(60, 0);
  for (auto _ : state) {
    auto result = client.Get(target);
    if (!result || result->status != 200) {
      state.SkipWithError(("no page at " + target).c_str());
      break;
    }
    benchmark::DoNotOptimize(result->body.size());
  }
}

ServerOnFolder::ServerOnFolder(const fs::path& folder) {
  const auto port_file = folder / "bench.port";
  // A port left by an earlier run would otherwise be read before the new server writes its own.
  fs::remove(port_file);
  std::vector<std::string> environment = {"QUORVA_DATA_DIR=" + folder.string(),
                                          "QUORVA_PORT_FILE=" + port_file.string(),
                                          "QUORVA_HOST=127.0.0.1",
                                          "QUORVA_PORT=0",
                                          "QUORVA_NO_UPDATE_CHECK=1",
                                          "HOME=" + folder.string()};
  std::vector<char*> env;
  // The pointers refer into `environment`, which must stay alive and unchanged until posix_spawn
  // returns. The child gets just these variables and inherits none of ours.
  for (auto& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  std::string binary = QUORVA_SERVER_BINARY;
  char* argv[] = {binary.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv, env.data()) == 0) pid_ = child;
  posix_spawn_file_actions_destroy(&actions);
  // The daily backup of large books runs before the port is published: allow two minutes.
  for (int i = 0; pid_ > 0 && i < 6000 && port_ == 0; ++i) {
    std::ifstream in(port_file);
    in >> port_;
    if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ServerOnFolder::~ServerOnFolder() {
  // Nothing was started; kill with -1 would signal every process this user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

namespace {

class SetupCompleteForRun {
 public:
  explicit SetupCompleteForRun(db::ConnectionPool& pool) : pool_(pool) {
    db::UnitOfWork unit(pool_);
    saved_ = settings::get(unit, settings::SettingKey::setup_complete);
    settings::set(unit, settings::SettingKey::setup_complete, "true");
  }
  ~SetupCompleteForRun() {
    db::UnitOfWork unit(pool_);
    settings::set(unit, settings::SettingKey::setup_complete, saved_);
  }
  SetupCompleteForRun(const SetupCompleteForRun&) = delete;
  SetupCompleteForRun& operator=(const SetupCompleteForRun&) = delete;

 private:
  db::ConnectionPool& pool_;
  std::string saved_;
};

struct ServerWithSetup {
  // Declaration order matters: setup is marked before the server starts, and put back after the
  // server's destructor has waited for the process to end.
  SetupCompleteForRun setup{*shared_books(entries_wanted()).pool};
  ServerOnFolder server{shared_books(entries_wanted()).folder};
};

}  // namespace

ServerOnFolder& shared_server() {
  static ServerWithSetup running;
  return running.server;
}

}  // namespace quorva::bench
