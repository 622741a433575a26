// The bank screen on books holding 20,000 bank lines still to code, timed over loopback HTTP.
// Every visit lists 300 lines and asks a coding suggestion for each, and each suggestion reads
// the recent journal, so the books also hold a coding history to read.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <vector>

#include "books.hpp"
#include "db/connection_pool.hpp"
#include "db/unit_of_work.hpp"
#include "models/bank/bank_transaction.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/migrations/migrations.hpp"

namespace quorva::bench {
namespace {
namespace fs = std::filesystem;

// Merchants as they appear on statements, with the account a user would code them to.
struct Merchant {
  const char* words;
  const char* account;
};
const Merchant merchants[] = {
    {"COUNTDOWN PONSONBY", "6-9000"},
    {"BP CONNECT AUCKLAND", "6-6000"},
    {"SPARK NZ TRADING", "6-7000"},
    {"ADOBE CREATIVE CLOUD", "6-3100"},
    {"WAREHOUSE STATIONERY", "6-3000"},
    {"GENESIS ENERGY", "6-2100"},
    {"AIR NEW ZEALAND", "6-6000"},
    {"Z ENERGY KAIWHARAWHARA", "6-6000"},
    {"MITRE 10 MEGA", "6-9000"},
    {"BUNNINGS PETONE", "6-9000"},
    {"XERO NZ SUBSCRIPTION", "6-3100"},
    {"ONE NZ MOBILE", "6-7000"},
    {"PAK N SAVE KILBIRNIE", "6-9000"},
    {"UBER TRIP", "6-6000"},
    {"KIWIBANK FEE", "6-8000"},
    {"GOOGLE WORKSPACE", "6-3100"},
    {"ACC LEVY", "6-4100"},
    {"TRADE ME LTD", "6-9000"},
};

// Books with `lines` bank lines to code (every description a merchant, a card number and a
// reference, so few repeat) and `history` BANK entries already coded from earlier statements.
class BankBooks {
 public:
  BankBooks(int lines, int history) : folder_(fs::temp_directory_path() / "quorva-bench-bank") {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    {
      db::ConnectionPool pool("sqlite:///" + (folder_ / "quorva.db").string());
      migrations::run_migrations(pool);
      std::cerr << "building " << lines << " bank lines and " << history << " coded entries..." << std::endl;
      db::UnitOfWork unit(pool);
      std::mt19937_64 random(4242);
      const clock::Date first = *clock::parse_iso_date("2025-04-01");
      for (int i = 0; i < history; ++i) {
        const Merchant& merchant = merchants[random() % std::size(merchants)];
        const Decimal gross = Decimal::scaled(static_cast<int64_t>(100 + random() % 50000), -2);
        const auto split = money::split_gst(gross, true);
        ledger::post_entry(unit, clock::add_days(first, i % 365), merchant.words, "", models::EntryType::BANK,
                           {{.account_code = merchant.account, .debit = split.net, .description = merchant.words},
                            {.account_code = "2-2100", .debit = split.gst, .description = "GST"},
                            {.account_code = "1-1000", .credit = split.total, .description = merchant.words}},
                           "bench", /*commit=*/false);
      }
      for (int i = 0; i < lines; ++i) {
        const Merchant& merchant = merchants[random() % std::size(merchants)];
        models::BankTransaction line;
        line.date = clock::format_iso(clock::add_days(first, 365 + i % 400));
        line.amount = (random() % 10 == 0 ? 1 : -1) * static_cast<double>(100 + random() % 50000) / 100.0;
        line.description = std::string("CARD ") + std::to_string(1000 + random() % 9000) + " " + merchant.words;
        line.reference = "REF" + std::to_string(i);
        line.bank_account = "Cheque";
        models::insert_bank_transaction(unit, line);
      }
      unit.commit();
    }
    server_ = std::make_unique<ServerOnFolder>(folder_);
  }
  ~BankBooks() {
    server_.reset();
    fs::remove_all(folder_);
  }
  int port() const { return server_->port(); }

 private:
  fs::path folder_;
  std::unique_ptr<ServerOnFolder> server_;
};

// CPU time, in milliseconds, used so far by the quorva-server processes this benchmark started:
// the server's own work, whatever else the machine is doing.
double server_cpu_ms() {
  long long ticks = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    std::getline(file, stat);
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (stat.substr(open + 1, close - open - 1) != "quorva-server") continue;
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
    // After the name: state, ppid, ... utime is field 14 and stime field 15 of the whole line.
    if (values.size() < 13 || std::stoll(values[1]) != ::getpid()) continue;
    ticks += std::stoll(values[11]) + std::stoll(values[12]);
  }
  return static_cast<double>(ticks) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// time_page, plus the server's CPU time per page as the counter server_cpu_ms.
void time_bank_page(benchmark::State& state, int port, const std::string& target) {
  const double before = server_cpu_ms();
  time_page(state, port, target);
  state.counters["server_cpu_ms"] = (server_cpu_ms() - before) / static_cast<double>(state.iterations());
}

int bank_port() {
  static BankBooks books(20000, 5000);
  return books.port();
}

void BM_BankPageToCode(benchmark::State& state) { time_bank_page(state, bank_port(), "/bank"); }
BENCHMARK(BM_BankPageToCode)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_BankPageAllLines(benchmark::State& state) { time_bank_page(state, bank_port(), "/bank?show=all"); }
BENCHMARK(BM_BankPageAllLines)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_BankPageCoded(benchmark::State& state) { time_bank_page(state, bank_port(), "/bank?show=coded"); }
BENCHMARK(BM_BankPageCoded)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
}  // namespace quorva::bench
