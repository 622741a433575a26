// Page figures on synthetic books: the real server on the books, timed over loopback HTTP.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "books.hpp"

extern char** environ;

namespace quorva::bench {
namespace {

// quorva-server running on the shared synthetic books until the benchmarks end.
class ServerOnBooks {
 public:
  explicit ServerOnBooks(SyntheticBooks& books) {
    const auto port_file = books.folder / "bench.port";
    std::filesystem::remove(port_file);
    std::vector<std::string> environment = {"QUORVA_DATA_DIR=" + books.folder.string(),
                                            "QUORVA_PORT_FILE=" + port_file.string(), "QUORVA_HOST=127.0.0.1",
                                            "QUORVA_PORT=0", "QUORVA_NO_UPDATE_CHECK=1", "HOME=" + books.folder.string()};
    std::vector<char*> env;
    for (auto& entry : environment) env.push_back(entry.data());
    env.push_back(nullptr);
    std::string binary = QUORVA_SERVER_BINARY;
    char* argv[] = {binary.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn(&pid_, argv[0], &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 6000 && port_ == 0; ++i) {  // the daily backup of large books takes a while
      std::ifstream in(port_file);
      in >> port_;
      if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~ServerOnBooks() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

ServerOnBooks& shared_server() {
  static ServerOnBooks server(shared_books(entries_wanted()));
  return server;
}

void time_page(benchmark::State& state, const std::string& target) {
  httplib::Client client("127.0.0.1", shared_server().port());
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

void BM_TransactionsFirstPage(benchmark::State& state) { time_page(state, "/transactions"); }
BENCHMARK(BM_TransactionsFirstPage)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_TransactionsFilteredByType(benchmark::State& state) { time_page(state, "/transactions?kind=REVERSAL"); }
BENCHMARK(BM_TransactionsFilteredByType)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_ChartOfAccountsWithBalances(benchmark::State& state) { time_page(state, "/accounts"); }
BENCHMARK(BM_ChartOfAccountsWithBalances)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace quorva::bench
