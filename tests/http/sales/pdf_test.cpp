// Invoice and bill PDFs over real HTTP with the real renderer: what the document says, its
// download name, how a long invoice breaks across pages (kept as pictures for a look), that a
// logo setting cannot make the renderer read a file or reach an address, and the 503 page on a
// server whose search path has no renderer.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "core/text.hpp"
#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "models/sales/invoice.hpp"
#include "server_process.hpp"
#include "services/pdf/process.hpp"

namespace quorva::testing {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view dot_png_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Runs a poppler tool (poppler-utils) and returns what it printed.
std::string poppler(const std::string& tool, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"/usr/bin/" + tool};
  command.insert(command.end(), arguments.begin(), arguments.end());
  pdf::ChildRun run = pdf::run_child(command, "", 120s);
  EXPECT_TRUE(run.succeeded()) << tool << " (install poppler-utils): " << run.start_error << run.errors;
  return run.output;
}

// A loopback listener that never accepts: a connection attempt waits in its queue.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 16);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd_); }
  int port() const { return port_; }
  bool was_contacted() {
    int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return false;
    ::close(client);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The live child processes of `parent` (for the server: its kept renderer).
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t parent_id = 0;
    rest >> state >> parent_id;
    if (parent_id == parent && state != "Z") found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

bool process_gone(pid_t pid, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.find(") Z ") != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

class PdfRoutes : public ::testing::Test {
 protected:
  void start(std::map<std::string, std::string> environment = {}) {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books", {}, std::move(environment)));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (temp.path / "books" / "quorva.db").string());
    set("gst_registered", "true");
    set("company_name", "Tui Studio & Co");
    set("company_gst_number", "123-456-789");
    set("company_address", "12 Cuba Street\nTe Aro, Wellington 6011");
    set("company_phone", "04 123 4567");
    browser = std::make_unique<Browser>(server->port());
  }

  void set(std::string_view key, const std::string& value) {
    db::UnitOfWork unit(*pool);
    settings::set(unit, key, value);
  }

  long long add_contact(const std::string& name, const std::string& type, const std::string& account = "") {
    Page added = browser->post("/contacts", {{"name", name},
                                             {"type", type},
                                             {"address_line1", "4 Tui Lane"},
                                             {"city", "Nelson"},
                                             {"default_account_code", account},
                                             {"return_to", "/contacts"}});
    const std::string location = added.header("Location");
    return std::stoll(location.substr(location.find("contact_id=") + 11));
  }

  // Saves a document of (description, quantity, price) lines and returns its id.
  long long save(const std::string& base, long long contact, const std::vector<std::array<std::string, 3>>& lines) {
    Fields fields = {{"contact_id", std::to_string(contact)}};
    for (const auto& [description, quantity, price] : lines) {
      fields.push_back({"description", description});
      fields.push_back({"quantity", quantity});
      fields.push_back({"unit_price", price});
    }
    Page saved = browser->post(base, fields);
    EXPECT_EQ(303, saved.status) << saved.body;
    static const std::regex document(R"(^/invoices/(\d+)$)");
    std::smatch match;
    const std::string location = saved.header("Location");
    if (!std::regex_match(location, match, document)) return 0;
    return std::stoll(match[1].str());
  }

  std::string number_of(long long id) {
    db::UnitOfWork unit(*pool);
    return models::load_invoice(unit, id).value().invoice_number;
  }

  // GET the document's PDF, check it is one, and keep it as a file.
  fs::path download(long long id, const std::string& name = "document.pdf") {
    Page answer = browser->get("/invoices/" + std::to_string(id) + "/pdf");
    EXPECT_EQ(200, answer.status) << answer.body.substr(0, 2000);
    EXPECT_EQ("application/pdf", answer.header("Content-Type"));
    EXPECT_EQ(0u, answer.body.rfind("%PDF-", 0));
    last_disposition = answer.header("Content-Disposition");
    const fs::path file = temp.path / name;
    std::ofstream(file, std::ios::binary) << answer.body;
    return file;
  }

  std::string text_of(const fs::path& file, int page = 0) {
    std::vector<std::string> arguments;
    if (page > 0) arguments = {"-f", std::to_string(page), "-l", std::to_string(page)};
    arguments.push_back(file.string());
    arguments.push_back("-");
    return poppler("pdftotext", arguments);
  }

  int page_count(const fs::path& file) {
    std::smatch match;
    const std::string info = poppler("pdfinfo", {file.string()});
    static const std::regex pages(R"(Pages:\s+(\d+))");
    return std::regex_search(info, match, pages) ? std::stoi(match[1].str()) : 0;
  }

  int image_count(const fs::path& file) {
    int lines = 0;
    for (const std::string& line : text::split(poppler("pdfimages", {"-list", file.string()}), '\n')) {
      if (!text::trim(line).empty()) ++lines;
    }
    return std::max(0, lines - 2);  // two header lines
  }

  TempDir temp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<db::ConnectionPool> pool;
  std::unique_ptr<Browser> browser;
  std::string last_disposition;
};

}  // namespace

TEST_F(PdfRoutes, InvoiceAndBillPdfsCarryTheDocumentUnderASafeName) {
  start();
  set("invoice_prefix", "A/B");
  const long long customer = add_contact("Aroha Ngata", "CUSTOMER");
  const long long invoice = save("/invoices", customer, {{"Logo design", "1", "850"}, {"Business cards", "2", "95"}});
  const std::string number = number_of(invoice);
  ASSERT_EQ(0u, number.rfind("A/B-", 0));
  EXPECT_EQ(303, browser->post("/invoices/" + std::to_string(invoice) + "/post", {}).status);

  const std::string text = text_of(download(invoice));
  EXPECT_EQ("inline; filename=\"A_B-" + number.substr(4) + ".pdf\"", last_disposition);
  for (const std::string& shown :
       {number, std::string("TAX INVOICE"), std::string("Tui Studio & Co"), std::string("GST number 123-456-789"),
        std::string("Aroha Ngata"), std::string("4 Tui Lane"), std::string("Logo design"), std::string("$1,040.00"),
        std::string("$156.00"), std::string("$1,196.00"), std::string("Payment due within 14 days."),
        std::string("Thank you for your business.")}) {
    EXPECT_TRUE(contains(text, shown)) << shown << "\n" << text;
  }
  EXPECT_TRUE(contains(browser->get("/invoices/" + std::to_string(invoice)).body, "data-pdf-download"))
      << "the document page offers the PDF";

  const long long supplier = add_contact("Pipi Plumbing", "SUPPLIER", "6-3000");
  const std::string bill_text = text_of(download(save("/bills", supplier, {{"Burst pipe", "1", "200"}}), "bill.pdf"));
  for (const char* shown : {"BILL", "FROM", "Pipi Plumbing", "Tui Studio & Co", "$230.00"}) {
    EXPECT_TRUE(contains(bill_text, shown)) << shown << "\n" << bill_text;
  }
  EXPECT_FALSE(contains(bill_text, "TAX INVOICE"));

  EXPECT_EQ(404, browser->get("/invoices/999999/pdf").status);
}

TEST_F(PdfRoutes, LongInvoiceBreaksBetweenLinesAndIsKeptAsPictures) {
  start();
  const long long customer = add_contact("Aroha Ngata", "CUSTOMER");
  std::vector<std::array<std::string, 3>> lines;
  for (int i = 1; i <= 30; ++i) {
    const std::string tag = (i < 10 ? "0" : "") + std::to_string(i);
    lines.push_back({"Item" + tag +
                         "begins: site visit, measurements, drawings and a written summary of the work "
                         "agreed, ending with item" +
                         tag + "ends",
                     std::to_string(i), "125.50"});
  }
  const long long invoice = save("/invoices", customer, lines);
  const fs::path file = download(invoice);
  const int pages = page_count(file);
  ASSERT_GE(pages, 2) << "thirty long lines fill more than a page";

  int lines_seen = 0;
  for (int page = 1; page <= pages; ++page) {
    const std::string text = text_of(file, page);
    EXPECT_EQ(page == 1 ? 1 : 0, occurrences(text, "TAX INVOICE"))
        << "page " << page << ": the letterhead is not repeated";
    EXPECT_EQ(page == pages ? 1 : 0, occurrences(text, "Total including GST")) << "page " << page;
    EXPECT_EQ(1, occurrences(text, "DESCRIPTION")) << "page " << page << ": the column heading repeats";
    EXPECT_TRUE(contains(text, "Page " + std::to_string(page) + " of " + std::to_string(pages))) << text;
    for (int i = 1; i <= 30; ++i) {
      const std::string tag = (i < 10 ? "0" : "") + std::to_string(i);
      const bool begins = contains(text, "Item" + tag + "begins");
      EXPECT_EQ(begins, contains(text, "item" + tag + "ends")) << "line " << i << " is split at page " << page;
      lines_seen += begins ? 1 : 0;
    }
  }
  EXPECT_EQ(30, lines_seen) << "every line once, none repeated";

  // Pictures of the pages for a person to look at: kept with the build's artefacts when it says where.
  const char* artefacts = std::getenv("QUORVA_ARTEFACTS");
  const fs::path folder = artefacts && *artefacts ? fs::path(artefacts) : temp.path / "pictures";
  fs::create_directories(folder);
  poppler("pdftoppm", {"-png", "-r", "80", file.string(), (folder / "invoice-pdf-page").string()});
  for (int page = 1; page <= pages; ++page) {
    const fs::path picture = folder / ("invoice-pdf-page-" + std::to_string(page) + ".png");
    ASSERT_TRUE(fs::exists(picture)) << picture;
    EXPECT_GT(fs::file_size(picture), 10000u) << picture;
  }
}

TEST_F(PdfRoutes, LogoSettingCannotMakeTheRendererReadFilesOrReachAddresses) {
  start();
  const long long invoice = save("/invoices", add_contact("Aroha Ngata", "CUSTOMER"), {{"Logo design", "1", "850"}});
  const fs::path picture = temp.path / "logo.png";
  std::ofstream(picture, std::ios::binary) << pdf::run_child({"/usr/bin/base64", "-d"}, dot_png_base64, 10s).output;
  Listener listener;

  for (const std::string& logo : {"file://" + picture.string(), picture.string(),
                                  "http://127.0.0.1:" + std::to_string(listener.port()) + "/logo.png"}) {
    set("company_logo", logo);
    EXPECT_EQ(0, image_count(download(invoice))) << logo;
  }
  EXPECT_FALSE(listener.was_contacted());

  set("company_logo", "data:image/png;base64," + std::string(dot_png_base64));
  EXPECT_GE(image_count(download(invoice)), 1) << "a logo held in the setting itself is drawn";
}

TEST_F(PdfRoutes, OneRendererServesDocumentsIsReplacedWhenKilledAndEndsWithTheServer) {
  start();
  const long long invoice = save("/invoices", add_contact("Aroha Ngata", "CUSTOMER"), {{"Logo design", "1", "850"}});
  EXPECT_TRUE(contains(text_of(download(invoice)), "Logo design"));
  const std::vector<pid_t> first = children_of(server->pid());
  ASSERT_EQ(1u, first.size()) << "one renderer, kept running after the document";
  download(invoice);
  EXPECT_EQ(first, children_of(server->pid())) << "the next document goes to the same renderer";

  ::kill(first.front(), SIGKILL);
  ASSERT_TRUE(process_gone(first.front(), 10s));
  EXPECT_TRUE(contains(text_of(download(invoice)), "Logo design")) << "a fresh renderer made the document";
  const std::vector<pid_t> second = children_of(server->pid());
  ASSERT_EQ(1u, second.size());
  EXPECT_NE(first, second);

  EXPECT_EQ(0, server->stop());
  EXPECT_TRUE(process_gone(second.front(), 10s)) << "the renderer stops with the server";
}

TEST_F(PdfRoutes, WithoutTheRendererThePdfRouteAnswersThe503Page) {
  start({{"PATH", "/nonexistent"}});
  const long long invoice = save("/invoices", add_contact("Aroha Ngata", "CUSTOMER"), {{"Logo design", "1", "850"}});
  const std::string id = std::to_string(invoice);

  Page refused = browser->get("/invoices/" + id + "/pdf");
  EXPECT_EQ(503, refused.status);
  EXPECT_TRUE(contains(refused.body, "PDF output is not available on this computer"));
  EXPECT_TRUE(contains(refused.body, "weasyprint was not found on the search path"));
  EXPECT_TRUE(contains(refused.body,
                       "Use Print instead, or install them and try again. Everything on screen still works. To get a "
                       "PDF, open the page and print it (Ctrl+P), then choose &#34;Save as PDF&#34; in the print "
                       "dialog - that uses the system print dialog and needs nothing installed."))
      << refused.body;

  EXPECT_FALSE(contains(browser->get("/invoices/" + id).body, "data-pdf-download")) << "no PDF button";
  Page print = browser->get("/invoices/" + id + "/print");
  EXPECT_EQ(200, print.status) << "printing still works";
  EXPECT_FALSE(contains(print.body, "data-pdf-download"));
  EXPECT_TRUE(contains(print.body, "data-action=\"print\""));
}

}  // namespace quorva::testing
