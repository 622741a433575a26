// The invoice list on books holding many documents, timed over loopback HTTP.

#include <benchmark/benchmark.h>

#include <iostream>
#include <random>

#include "books.hpp"
#include "db/connection_pool.hpp"
#include "db/unit_of_work.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "services/sales/contacts/contacts.hpp"
#include "services/sales/invoices/invoices.hpp"

namespace quorva::bench {
namespace {
namespace fs = std::filesystem;

// Books of `count` invoices and bills (40 customers and suppliers, three lines each, most posted,
// some paid in part), built once through the invoice service, then served by quorva-server.
class DocumentBooks {
 public:
  explicit DocumentBooks(int count) : folder_(fs::temp_directory_path() / "quorva-bench-documents") {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    {
      db::ConnectionPool pool("sqlite:///" + (folder_ / "quorva.db").string());
      migrations::run_migrations(pool);
      std::cerr << "building " << count << " documents..." << std::endl;
      db::UnitOfWork unit(pool);
      std::vector<long long> customers;
      std::vector<long long> suppliers;
      for (int i = 0; i < 40; ++i) {
        contacts::ContactForm form;
        form.name = (i % 2 ? "Supplier " : "Customer ") + std::to_string(i);
        form.type = i % 2 ? "SUPPLIER" : "CUSTOMER";
        (i % 2 ? suppliers : customers).push_back(contacts::create_contact(unit, form).id);
      }
      std::mt19937_64 random(7);
      const clock::Date first = *clock::parse_iso_date("2025-04-01");
      for (int i = 0; i < count; ++i) {
        const bool bill = i % 3 == 2;
        invoices::NewDocument document;
        document.kind = bill ? invoices::DocumentKind::BILL : invoices::DocumentKind::INVOICE;
        document.contact_id = bill ? suppliers[random() % suppliers.size()] : customers[random() % customers.size()];
        document.date = clock::add_days(first, static_cast<long>(i % 600));
        for (int line = 0; line < 3; ++line) {
          document.lines.push_back({"Work item " + std::to_string(line), std::to_string(1 + random() % 5),
                                    std::to_string(10 + random() % 400) + ".50", bill ? "6-9000" : "4-1000", "GST"});
        }
        document.post_now = i % 10 != 0;  // every tenth stays a draft
        document.commit = false;
        invoices::create_invoice(unit, document);
        if (i % 2000 == 1999) unit.commit();
      }
      unit.commit();
    }
    server_ = std::make_unique<ServerOnFolder>(folder_);
  }
  ~DocumentBooks() {
    server_.reset();
    fs::remove_all(folder_);
  }
  int port() const { return server_->port(); }

 private:
  fs::path folder_;
  std::unique_ptr<ServerOnFolder> server_;
};

int documents_wanted() {
  const char* text = std::getenv("QUORVA_BENCH_DOCUMENTS");
  int value = text ? std::atoi(text) : 0;
  return value > 0 ? value : 50000;
}

int documents_port() {
  static DocumentBooks books(documents_wanted());
  return books.port();
}

void BM_InvoiceList(benchmark::State& state) { time_page(state, documents_port(), "/invoices"); }
BENCHMARK(BM_InvoiceList)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_BillList(benchmark::State& state) { time_page(state, documents_port(), "/bills"); }
BENCHMARK(BM_BillList)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
}  // namespace quorva::bench
