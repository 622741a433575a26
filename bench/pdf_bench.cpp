// Invoice PDFs: the wall time of GET /invoices/{id}/pdf over loopback HTTP (print view, renderer
// start-up, layout, PDF writing) for a short and a long invoice, and the renderer alone on the same
// HTML with its peak resident memory.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <filesystem>
#include <iostream>
#include <map>

#include "books.hpp"
#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "db/unit_of_work.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "services/pdf/pdf.hpp"
#include "services/sales/contacts/contacts.hpp"
#include "services/sales/invoices/invoices.hpp"

namespace quorva::bench {
namespace {
namespace fs = std::filesystem;

// A fresh data folder holding one posted invoice per size in `line_counts`, served by quorva-server.
class PdfBooks {
 public:
  explicit PdfBooks(std::initializer_list<int> line_counts) : folder_(fs::temp_directory_path() / "quorva-bench-pdf") {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    {
      db::ConnectionPool pool("sqlite:///" + (folder_ / "quorva.db").string());
      migrations::run_migrations(pool);
      db::UnitOfWork unit(pool);
      settings::set(unit, settings::SettingKey::gst_registered, "true");
      settings::set(unit, settings::SettingKey::company_name, "Tui Studio Ltd");
      settings::set(unit, settings::SettingKey::company_gst_number, "123-456-789");
      settings::set(unit, settings::SettingKey::company_address, "12 Cuba Street\nTe Aro, Wellington 6011");
      contacts::ContactForm customer;
      customer.name = "Aroha Ngata";
      customer.type = "CUSTOMER";
      customer.address_line1 = "4 Tui Lane";
      customer.city = "Nelson";
      const long long contact = contacts::create_contact(unit, customer).id;
      for (int lines : line_counts) {
        invoices::NewDocument document;
        document.contact_id = contact;
        document.date = clock::today();
        for (int line = 1; line <= lines; ++line) {
          document.lines.push_back({"Design work, stage " + std::to_string(line) + ": drawings, reviews and changes",
                                    std::to_string(1 + line % 4), "125.50", "4-1000", "GST"});
        }
        document.post_now = true;
        ids_[lines] = invoices::create_invoice(unit, document).id;
      }
    }
    server_ = std::make_unique<ServerOnFolder>(folder_);
  }
  ~PdfBooks() {
    server_.reset();
    fs::remove_all(folder_);
  }
  int port() const { return server_->port(); }
  std::string path(int lines, const std::string& action) const {
    return "/invoices/" + std::to_string(ids_.at(lines)) + "/" + action;
  }

 private:
  fs::path folder_;
  std::map<int, long long> ids_;
  std::unique_ptr<ServerOnFolder> server_;
};

PdfBooks& books() {
  static PdfBooks shared({3, 40});
  return shared;
}

// GET /invoices/{id}/pdf for an invoice of state.range(0) lines.
void BM_InvoicePdfOverHttp(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  time_page(state, books().port(), books().path(lines, "pdf"));
}
BENCHMARK(BM_InvoicePdfOverHttp)->Arg(3)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The renderer alone on the invoice's print view: renderer_cpu_s is the renderer's own CPU time per
// document (steadier than wall time on a busy machine); peak_renderer_MiB is the largest resident
// size any renderer process reached.
void BM_RenderInvoiceHtml(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  httplib::Client client("127.0.0.1", books().port());
  auto print = client.Get(books().path(lines, "print"));
  if (!print || print->status != 200) {
    state.SkipWithError("no print view");
    return;
  }
  std::size_t bytes = 0;
  rusage before{};
  ::getrusage(RUSAGE_CHILDREN, &before);
  for (auto _ : state) {
    try {
      bytes = pdf::render(print->body).size();
    } catch (const pdf::PdfUnavailable& unavailable) {
      state.SkipWithError(unavailable.what());
      return;
    }
  }
  rusage children{};
  ::getrusage(RUSAGE_CHILDREN, &children);
  auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
  const double cpu =
      seconds(children.ru_utime) + seconds(children.ru_stime) - seconds(before.ru_utime) - seconds(before.ru_stime);
  state.counters["renderer_cpu_s"] = cpu / static_cast<double>(state.iterations());
  state.counters["peak_renderer_MiB"] = static_cast<double>(children.ru_maxrss) / 1024.0;
  state.counters["pdf_KiB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_RenderInvoiceHtml)->Arg(3)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace quorva::bench
