// The PDF renderer through the real weasyprint: the child-process runner, the availability
// probe, rendering, and the rule that a document can fetch nothing but data: URLs.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/base64.hpp"
#include "core/text.hpp"
#include "services/pdf/pdf.hpp"
#include "services/pdf/process.hpp"
#include "services/pdf/worker.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A 1 x 1 PNG.
constexpr std::string_view dot_png_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A poppler tool's output on `pdf` (written to a file first).
std::string poppler(const std::string& tool, const std::string& pdf, const fs::path& folder,
                    std::vector<std::string> options = {}) {
  const fs::path file = folder / "document.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  std::vector<std::string> arguments = {"/usr/bin/" + tool};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(file.string());
  if (tool == "pdftotext") arguments.push_back("-");
  pdf::ChildRun run = pdf::run_child(arguments, "", 60s);
  EXPECT_TRUE(run.succeeded()) << tool << " (install poppler-utils): " << run.start_error << run.errors;
  return run.output;
}

// Images in the PDF: the data rows of `pdfimages -list` (two header lines).
int image_count(const std::string& pdf, const fs::path& folder) {
  int lines = 0;
  for (const std::string& line : text::split(poppler("pdfimages", pdf, folder, {"-list"}), '\n')) {
    if (!text::trim(line).empty()) ++lines;
  }
  return std::max(0, lines - 2);
}

// A loopback listener that never accepts: anything that tries to connect shows up in its queue.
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

TEST(PdfProcess, RunsAProgramWithInputOutputErrorsAndExitStatus) {
  // A megabyte through cat: both pipes must keep moving or the two processes would deadlock.
  const std::string big(1 << 20, 'q');
  pdf::ChildRun echoed = pdf::run_child({"/bin/cat"}, big, 30s);
  EXPECT_TRUE(echoed.succeeded());
  EXPECT_EQ(big.size(), echoed.output.size());

  pdf::ChildRun failed = pdf::run_child({"/bin/sh", "-c", "echo partial; echo 'it broke' >&2; exit 7"}, "", 30s);
  EXPECT_FALSE(failed.succeeded());
  EXPECT_EQ(7, failed.exit_code);
  EXPECT_EQ("partial\n", failed.output);
  EXPECT_EQ("it broke\n", failed.errors);

  // A child that ends without reading its input must not take the caller down with SIGPIPE.
  pdf::ChildRun ignored = pdf::run_child({"/bin/true"}, big, 30s);
  EXPECT_TRUE(ignored.succeeded());

  pdf::ChildRun missing = pdf::run_child({"/nonexistent/renderer"}, "", 30s);
  EXPECT_FALSE(missing.started);
  EXPECT_FALSE(missing.start_error.empty());
}

TEST(PdfProcess, KillsAChildThatRunsOverItsTimeLimit) {
  pdf::ChildRun slow = pdf::run_child({"/bin/sleep", "30"}, "", 300ms);
  EXPECT_TRUE(slow.timed_out);
  EXPECT_EQ(SIGKILL, slow.signal);
  EXPECT_FALSE(slow.succeeded());
}

TEST(PdfProcess, PassesOnNoDescriptorButTheStandardThree) {
  testing::TempFolder folder;
  const int open_here = ::open((folder.path / "secret").c_str(), O_CREAT | O_WRONLY, 0600);  // inheritable
  ASSERT_GT(open_here, 2);
  const std::string probe = "test -e /proc/self/fd/" + std::to_string(open_here) + " && echo inherited || echo closed";
  pdf::ChildRun run = pdf::run_child({"/bin/sh", "-c", probe}, "", 30s);
  ::close(open_here);
  EXPECT_EQ("closed\n", run.output);
}

TEST(PdfRenderer, IsAvailableAndTurnsHtmlIntoPdf) {
  const pdf::Availability first = pdf::available();
  ASSERT_TRUE(first.works) << first.reason << " (install weasyprint)";
  EXPECT_EQ("", first.reason);
  EXPECT_TRUE(pdf::offered());
  ASSERT_TRUE(pdf::available_if_known().has_value());

  testing::TempFolder folder;
  const std::string pdf =
      pdf::render("<!DOCTYPE html><html><body><h1>Kia ora</h1><p>Tui &amp; Kea Ltd</p></body></html>");
  EXPECT_EQ(0u, pdf.rfind("%PDF-", 0));
  const std::string text = poppler("pdftotext", pdf, folder.path);
  EXPECT_TRUE(contains(text, "Kia ora")) << text;
  EXPECT_TRUE(contains(text, "Tui & Kea Ltd")) << text;
}

TEST(PdfRenderer, FetchesNothingButDataAddresses) {
  ASSERT_TRUE(pdf::available().works) << pdf::available().reason;
  testing::TempFolder folder;
  const fs::path picture = folder.path / "logo.png";
  std::ofstream(picture, std::ios::binary) << *base64::url_decode(dot_png_base64);
  const fs::path style = folder.path / "style.css";
  std::ofstream(style) << "p { color: red; }";
  Listener listener;
  const std::string http = "http://127.0.0.1:" + std::to_string(listener.port());

  // Every way a document can name another resource, pointed at a real file or a live address.
  const std::string hostile =
      "<!DOCTYPE html><html><head>"
      "<link rel=\"stylesheet\" href=\"file://" +
      style.string() +
      "\">"
      "<link rel=\"stylesheet\" href=\"" +
      http +
      "/style.css\">"
      "<style>@import url(\"" +
      http +
      "/import.css\");"
      "@font-face { font-family: Remote; src: url(\"" +
      http +
      "/font.woff\"); }"
      "body { background: url(\"file://" +
      picture.string() +
      "\"); font-family: Remote; }</style>"
      "</head><body><p>Letterhead</p>"
      "<img src=\"" +
      picture.string() +
      "\">"
      "<img src=\"file://" +
      picture.string() +
      "\">"
      "<img src=\"" +
      http +
      "/logo.png\">"
      "<img src=\"https://127.0.0.1:" +
      std::to_string(listener.port()) +
      "/logo.png\">"
      "<object data=\"file://" +
      picture.string() +
      "\"></object>"
      "<svg width=\"10\" height=\"10\"><image href=\"file://" +
      picture.string() +
      "\" width=\"10\" height=\"10\"/></svg>"
      "</body></html>";
  const long renderer = pdf::renderer_process_id();
  const std::string refused = pdf::render(hostile);
  EXPECT_EQ(0u, refused.rfind("%PDF-", 0)) << "a refused resource does not stop the document";
  EXPECT_EQ(0, image_count(refused, folder.path)) << "no file was read into the document";
  EXPECT_FALSE(listener.was_contacted()) << "no address was reached";

  const std::string embedded = pdf::render("<!DOCTYPE html><html><body><img src=\"data:image/png;base64," +
                                           std::string(dot_png_base64) + "\" style=\"width:20px\"></body></html>");
  EXPECT_GE(image_count(embedded, folder.path), 1) << "a data: image is drawn";
  EXPECT_NE(0, renderer);
  EXPECT_EQ(renderer, pdf::renderer_process_id()) << "all through the one kept renderer";
}

TEST(PdfRenderer, AKilledRendererIsReplacedForTheDocumentAndAStoppedOneStartsAgain) {
  ASSERT_TRUE(pdf::available().works) << pdf::available().reason;
  testing::TempFolder folder;
  const std::string document = "<!DOCTYPE html><html><body><p>M\u0101ori kupu: t\u0101ng\u0101ta</p></body></html>";
  pdf::render(document);
  const long first = pdf::renderer_process_id();
  ASSERT_NE(0, first);
  ASSERT_EQ(0, ::kill(static_cast<pid_t>(first), SIGKILL));
  EXPECT_TRUE(contains(poppler("pdftotext", pdf::render(document), folder.path), "tāngāta"));
  const long second = pdf::renderer_process_id();
  EXPECT_NE(0, second);
  EXPECT_NE(first, second);

  pdf::stop_renderer();
  EXPECT_EQ(0, pdf::renderer_process_id());
  EXPECT_NE(0, ::kill(static_cast<pid_t>(second), 0)) << "the stopped renderer is gone";
  EXPECT_EQ(0u, pdf::render(document).rfind("%PDF-", 0));
  EXPECT_NE(0, pdf::renderer_process_id());
}

TEST(PdfWorker, KillsARendererThatRunsOverItsLimitAndReplacesOneAfterItsShare) {
  ASSERT_TRUE(pdf::available().works) << pdf::available().reason;
  pdf::Worker worker(pdf::renderer_arguments(), /*documents_per_process=*/2);
  const std::string small = "<p>one</p>";
  std::string long_table = "<table>";
  for (int i = 0; i < 4000; ++i) long_table += "<tr><td>row " + std::to_string(i) + "</td><td>$1.00</td></tr>";
  long_table += "</table>";

  pdf::Worker::Answer warm = worker.render(small, 60s);
  ASSERT_TRUE(warm.answered && warm.fresh) << warm.run.errors;
  const pid_t renderer = worker.process_id();
  ASSERT_NE(0, renderer);

  pdf::Worker::Answer hung = worker.render(long_table, 50ms);
  EXPECT_TRUE(hung.run.timed_out);
  EXPECT_FALSE(hung.answered);
  EXPECT_EQ(SIGKILL, hung.run.signal);
  EXPECT_EQ(0, worker.process_id());
  EXPECT_NE(0, ::kill(renderer, 0)) << "killed and reaped";

  // A fresh renderer for the next document, replaced once it has answered its two.
  pdf::Worker::Answer after = worker.render(small, 60s);
  EXPECT_TRUE(after.fresh);
  EXPECT_EQ(0u, after.run.output.rfind("%PDF-", 0));
  const pid_t next = worker.process_id();
  EXPECT_NE(renderer, next);
  EXPECT_TRUE(worker.render(small, 60s).answered);
  EXPECT_EQ(0, worker.process_id()) << "two documents were its share";
  EXPECT_NE(0, ::kill(next, 0));
}

}  // namespace
}  // namespace quorva
