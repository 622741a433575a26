// The real Quorva program on a virtual display: starting on fresh books, reusing a server,
// meeting a server of another version, a server that never answers, signals, a server killed,
// and the page bridge. Every test ends with no server of its own left running.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "desktop_process.hpp"
#include "server_process.hpp"

namespace quorva::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto page_wait = 90s;
constexpr auto end_wait = 60s;

const std::string stop_line = "Quorva stopped. Your books are safe.";

struct Books {
  TempDir temp;
  fs::path data = temp.path / "books";
  fs::path home = temp.path / "home";
  Books() {
    fs::create_directories(data);
    prepare_home(home);
  }
  DesktopOptions options(fs::path program = QUORVA_DESKTOP_BINARY) const { return {program, data, home, {}}; }
};

// A folder holding a copy of Quorva and, when given, `server` as its quorva-server.
fs::path program_folder(const fs::path& where, const std::optional<fs::path>& server) {
  fs::create_directories(where);
  fs::copy_file(QUORVA_DESKTOP_BINARY, where / "Quorva", fs::copy_options::overwrite_existing);
  if (server) fs::copy_file(*server, where / "quorva-server", fs::copy_options::overwrite_existing);
  return where / "Quorva";
}

// The one server the program started, once the window shows its page.
pid_t only_server(const DesktopProcess& desktop) {
  std::vector<pid_t> servers = desktop.servers();
  EXPECT_EQ(1u, servers.size());
  return servers.empty() ? -1 : servers.front();
}

bool lock_is_free(const fs::path& data) {
  int fd = ::open((data / ".quorva.lock").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) ::close(fd);
  return free;
}

// Quits the program with `signal_number` and checks that its server stopped cleanly with it.
void quit_and_check_stopped(DesktopProcess& desktop, int signal_number, pid_t server, const Books& books) {
  desktop.send(signal_number);
  auto status = desktop.wait_for_exit(end_wait);
  ASSERT_TRUE(status.has_value()) << "Quorva kept running\n" << desktop.trace();
  EXPECT_EQ(0, *status) << desktop.trace();
  EXPECT_TRUE(ended_within(server, end_wait)) << "the server kept running";
  EXPECT_FALSE(fs::exists(books.data / ".port")) << "the port file is removed after stopping the server";
  EXPECT_TRUE(lock_is_free(books.data));
}

}  // namespace

TEST(Desktop, FreshBooksOpenOnSetupThenTheOverviewAndQuittingStopsTheServer) {
  Books books;
  {
    DesktopProcess desktop(books.options());
    auto loaded = desktop.wait_for_trace("loaded: http://127.0.0.1:", page_wait);
    ASSERT_TRUE(loaded) << desktop.trace();
    auto setup = desktop.wait_for_trace("/setup", page_wait);
    ASSERT_TRUE(setup) << "fresh books open on the first-run setup\n" << desktop.trace();
    const int port = port_in(*setup);
    EXPECT_EQ(std::to_string(port), read_text(books.data / ".port"));
    EXPECT_NE(std::string::npos, desktop.trace().find("page: loading")) << "the loading page comes first";
    pid_t server = only_server(desktop);
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(screenshot("desktop-fresh-books").empty());

    // The server was started with the desktop's environment.
    std::string environ_text = read_text("/proc/" + std::to_string(server) + "/environ");
    for (const std::string& entry : std::vector<std::string>{"QUORVA_DESKTOP=1", "QUORVA_HOST=127.0.0.1",
                                                             "QUORVA_PORT=0", "QUORVA_DATA_DIR=" + books.data.string(),
                                                             "QUORVA_PORT_FILE=" + (books.data / ".port").string()}) {
      EXPECT_NE(std::string::npos, environ_text.find(std::string(1, '\0') + entry + '\0')) << entry;
    }
    ASSERT_TRUE(httplib::Client("127.0.0.1", port).Post("/setup/finish"));
    quit_and_check_stopped(desktop, SIGTERM, server, books);
  }
  std::string output = read_text(books.data / "quorva-server.log");
  EXPECT_EQ(1u, occurrences(output, stop_line)) << output;
  EXPECT_TRUE(fs::exists(books.home / ".config/quorva/window.ini")) << "the window's frame is remembered";

  // Started again on the same books: the overview, and Ctrl+C stops it the same way.
  DesktopProcess desktop(books.options());
  auto loaded = desktop.wait_for_trace("loaded: http://127.0.0.1:", page_wait);
  ASSERT_TRUE(loaded) << desktop.trace();
  EXPECT_TRUE(loaded->ends_with("/")) << *loaded;
  pid_t server = only_server(desktop);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(std::string::npos, desktop.trace().find("/setup")) << desktop.trace();
  EXPECT_FALSE(screenshot("desktop-overview").empty());
  quit_and_check_stopped(desktop, SIGINT, server, books);
  output = read_text(books.data / "quorva-server.log");
  EXPECT_EQ(2u, occurrences(output, stop_line)) << "each run appends its lines\n" << output;
  EXPECT_EQ(2u, occurrences(output, "Running at http://127.0.0.1:")) << output;
}

TEST(Desktop, ASameVersionServerIsReusedAndLeftRunning) {
  Books books;
  ServerProcess running(ServerOptions(books.data));
  ASSERT_TRUE(running.wait_until_ready()) << running.error_output();
  std::ofstream(books.data / ".port", std::ios::binary) << "  " << running.port() << "\n";

  DesktopProcess desktop(books.options());
  auto loaded = desktop.wait_for_trace("loaded: http://127.0.0.1:", page_wait);
  ASSERT_TRUE(loaded) << desktop.trace();
  EXPECT_EQ(running.port(), port_in(*loaded));
  EXPECT_TRUE(desktop.servers().empty()) << "no server of its own";

  desktop.send(SIGTERM);
  ASSERT_TRUE(desktop.wait_for_exit(end_wait)) << desktop.trace();
  EXPECT_TRUE(running.running()) << "a reused server is never stopped";
  EXPECT_TRUE(fs::exists(books.data / ".port")) << "nor its port file removed";
  EXPECT_EQ(0, running.stop());
}

TEST(Desktop, AServerOfAnotherVersionIsLeftAloneAndItsOwnStarted) {
  Books books;
  const fs::path record = books.temp.path / "requests.txt";
  // The stand-in is started the way the program itself would not: straight from the test.
  pid_t fake = -1;
  {
    std::string program = QUORVA_FAKE_SERVER;
    std::string port_file = (books.data / ".port").string();
    std::vector<std::string> pairs = {"FAKE_SERVER_MODE=serve", "FAKE_SERVER_VERSION=1.0.0",
                                      "FAKE_SERVER_RECORD=" + record.string()};
    std::vector<char*> envp;
    for (std::string& pair : pairs) envp.push_back(pair.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{program.data(), port_file.data(), nullptr};
    fake = ::fork();
    if (fake == 0) {
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
  }
  for (int i = 0; i < 400 && read_text(books.data / ".port").empty(); ++i) std::this_thread::sleep_for(50ms);
  const std::string fake_port = read_text(books.data / ".port");
  ASSERT_FALSE(fake_port.empty());

  {
    DesktopProcess desktop(books.options());
    auto loaded = desktop.wait_for_trace("loaded: http://127.0.0.1:", page_wait);
    ASSERT_TRUE(loaded) << desktop.trace();
    EXPECT_NE(fake_port, std::to_string(port_in(*loaded)));
    pid_t server = only_server(desktop);
    const std::string log = read_text(books.data / "quorva.log");
    EXPECT_EQ(1u, occurrences(log, "Quorva 2.6.7 found a server for 1.0.0 on port " + fake_port +
                                       "; starting this version's own server instead.\n"))
        << log;
    EXPECT_EQ(1u, occurrences(read_text(record), "GET /health")) << "the other server is not asked again";
    quit_and_check_stopped(desktop, SIGTERM, server, books);
  }
  EXPECT_FALSE(ended_within(fake, 0s)) << "the other version's server is not stopped";
  ::kill(fake, SIGKILL);
  int status = 0;
  ::waitpid(fake, &status, 0);
}

TEST(Desktop, AServerThatEndsAtOnceEndsTheProgram) {
  // Another program holds the books' lock, so the program's own server gives up at once.
  Books books;
  int fd = ::open((books.data / ".quorva.lock").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ASSERT_EQ(0, ::flock(fd, LOCK_EX | LOCK_NB));
  DesktopProcess desktop(books.options());
  auto status = desktop.wait_for_exit(end_wait);
  ::close(fd);
  ASSERT_TRUE(status.has_value()) << desktop.trace();
  EXPECT_EQ(0, *status);
  EXPECT_NE(std::string::npos,
            read_text(books.data / "quorva-server.log").find("Quorva is already open on these books."));
}

TEST(Desktop, KillingTheServerEndsTheProgram) {
  Books books;
  DesktopProcess desktop(books.options());
  ASSERT_TRUE(desktop.wait_for_trace("loaded: http://127.0.0.1:", page_wait)) << desktop.trace();
  pid_t server = only_server(desktop);
  ::kill(server, SIGKILL);
  auto status = desktop.wait_for_exit(end_wait);
  ASSERT_TRUE(status.has_value()) << "Quorva outlived its server\n" << desktop.trace();
  EXPECT_EQ(0, *status);
  EXPECT_FALSE(fs::exists(books.data / ".port"));
}

TEST(Desktop, KillingTheProgramStopsItsServerCleanly) {
  Books books;
  DesktopProcess desktop(books.options());
  ASSERT_TRUE(desktop.wait_for_trace("loaded: http://127.0.0.1:", page_wait)) << desktop.trace();
  pid_t server = only_server(desktop);
  desktop.send(SIGKILL);
  ASSERT_TRUE(desktop.wait_for_exit(end_wait));
  EXPECT_TRUE(ended_within(server, end_wait)) << "an orphaned server would keep the books locked";
  EXPECT_TRUE(lock_is_free(books.data));
  EXPECT_EQ(1u, occurrences(read_text(books.data / "quorva-server.log"), stop_line));
}

TEST(Desktop, FailurePagesWhenTheServerIsMissingCannotRunOrNeverAnswers) {
  Books books;
  {
    // Nothing beside the program.
    DesktopProcess desktop(books.options(program_folder(books.temp.path / "alone", std::nullopt)));
    ASSERT_TRUE(desktop.wait_for_trace("page: failure: The Quorva server is missing from this app.", page_wait))
        << desktop.trace();
    std::this_thread::sleep_for(1000ms);
    EXPECT_FALSE(screenshot("desktop-missing-server").empty());
    desktop.send(SIGTERM);
    EXPECT_TRUE(desktop.wait_for_exit(end_wait));
  }
  {
    // A server file that cannot be run.
    const fs::path broken = books.temp.path / "broken-server";
    std::ofstream(broken) << "#!/nonexistent/interpreter\n";
    fs::permissions(broken, fs::perms::owner_all);
    DesktopProcess desktop(books.options(program_folder(books.temp.path / "broken", broken)));
    ASSERT_TRUE(desktop.wait_for_trace("page: failure: Quorva could not start.", page_wait)) << desktop.trace();
    desktop.send(SIGTERM);
    EXPECT_TRUE(desktop.wait_for_exit(end_wait));
  }
  {
    // A server that never writes its port: the time-out page after 60 seconds, not before.
    DesktopOptions options = books.options(program_folder(books.temp.path / "silent", fs::path(QUORVA_FAKE_SERVER)));
    options.environment["FAKE_SERVER_MODE"] = "silent";
    const auto started = std::chrono::steady_clock::now();
    DesktopProcess desktop(options);
    ASSERT_TRUE(desktop.wait_for_trace("page: loading", page_wait)) << desktop.trace();
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(screenshot("desktop-loading").empty());
    auto timed_out = desktop.wait_for_trace("page: failure: Quorva took too long to start.", 150s);
    ASSERT_TRUE(timed_out) << desktop.trace();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 59s);
    pid_t server = only_server(desktop);
    desktop.send(SIGTERM);
    EXPECT_TRUE(desktop.wait_for_exit(end_wait));
    EXPECT_TRUE(ended_within(server, end_wait)) << "a server that never answered is still stopped";
  }
}

TEST(Desktop, ThePageBridgeAndWhereAddressesGo) {
  Books books;
  const fs::path page = books.temp.path / "page.html";
  const fs::path record = books.temp.path / "requests.txt";
  std::ofstream(page) << R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Bridge</title></head>
<body><h1>Bridge</h1>
<script>
function report(what) { return fetch('/report?' + what); }
function post(value) { window.webkit.messageHandlers.quorva.postMessage(value); }
function click(address) {
  var link = document.createElement('a');
  link.href = address;
  document.body.appendChild(link);
  link.click();
}
var other = 'http://localhost:' + location.port + '/';
var steps = [
  function () { report('confirm=' + (window.confirm('Sure?') ? 'yes' : 'no')); },
  function () { post('Print'); post(42); post('pdf'); },
  function () { post('pdf:/invoices/1/print'); },
  function () {
    var notice = document.querySelector('#quorva-desktop-notice p');
    report('notice=' + encodeURIComponent(notice ? notice.textContent : 'none'));
  },
  function () { window.print(); },
  function () { click('https://example.com/outside'); },
  function () { click(other + 'localhost'); },
  function () { click('http://127.0.0.1:' + location.port + '@example.com/'); },
  function () { click('quorva://log'); },
  function () {
    var frame = document.createElement('iframe');
    frame.src = other + 'framed';
    document.body.appendChild(frame);
  },
  function () { report('still=' + encodeURIComponent(location.href)); },
  function () { post('quit'); }
];
var next = 0;
function step() { if (next < steps.length) { steps[next++](); setTimeout(step, 700); } }
window.addEventListener('load', function () { setTimeout(step, 300); });
</script></body></html>
)html";
  DesktopOptions options = books.options(program_folder(books.temp.path / "fake", fs::path(QUORVA_FAKE_SERVER)));
  options.environment = {{"FAKE_SERVER_MODE", "serve"},
                         {"FAKE_SERVER_VERSION", "2.6.7"},
                         {"FAKE_SERVER_PAGE", page.string()},
                         {"FAKE_SERVER_RECORD", record.string()}};
  DesktopProcess desktop(options);
  auto loaded = desktop.wait_for_trace("loaded: http://127.0.0.1:", page_wait);
  ASSERT_TRUE(loaded) << desktop.trace();
  const std::string origin = "http://127.0.0.1:" + std::to_string(port_in(*loaded));
  const std::string other = "http://localhost:" + std::to_string(port_in(*loaded)) + "/";
  pid_t server = only_server(desktop);
  for (int i = 0; i < 200 && read_text(record).find("notice=") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(screenshot("desktop-notice").empty());

  // The page's "quit" ends the program, and with it the server it started.
  auto status = desktop.wait_for_exit(end_wait);
  ASSERT_TRUE(status.has_value()) << desktop.trace();
  EXPECT_EQ(0, *status);
  EXPECT_TRUE(ended_within(server, end_wait));

  const std::string requests = read_text(record);
  const std::string trace = desktop.trace();
  EXPECT_NE(std::string::npos, requests.find("GET / | Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, "
                                             "like Gecko) QuorvaDesktop/2.6.7 | "))
      << requests;
  EXPECT_NE(std::string::npos, requests.find("GET /report?confirm=no ")) << "no script dialogs\n" << requests;
  EXPECT_NE(std::string::npos,
            requests.find("GET /report?notice=Saving a PDF from the Quorva window is not available in this version "
                          "yet, so nothing was saved. "))
      << requests;
  EXPECT_NE(std::string::npos, requests.find("GET /report?still=" + origin + "/ ")) << "links leave the page as it was";
  EXPECT_EQ(1u, occurrences(trace, "message: print\n")) << "window.print goes through the bridge\n" << trace;
  for (const std::string& line : std::vector<std::string>{
           "open outside: https://example.com/outside", "open outside: " + other + "localhost",
           "open outside: " + (books.data / "quorva.log").string(), "cancelled: " + other + "framed"}) {
    EXPECT_NE(std::string::npos, trace.find(line + "\n")) << line << "\n" << trace;
  }
  EXPECT_EQ(std::string::npos, trace.find("open outside: " + other + "framed"))
      << "a frame nobody asked for stays shut";
  EXPECT_EQ(std::string::npos, trace.find("loaded: " + other)) << trace;
  EXPECT_EQ(std::string::npos, trace.find("loaded: https://example.com")) << trace;
  // The user's default application got the outside addresses.
  const std::string opened = read_text(books.home / "opened.txt");
  EXPECT_NE(std::string::npos, opened.find("https://example.com/outside\n")) << opened;
}

}  // namespace quorva::testing

namespace quorva::testing {

TEST(Desktop, CookiesOutliveTheProgram) {
  // The sign-in is a cookie with a lifetime; the next run of the program still sends it.
  Books books;
  const fs::path page = books.temp.path / "page.html";
  const fs::path record = books.temp.path / "requests.txt";
  std::ofstream(page) << "<!doctype html><title>Cookie</title><script>window.addEventListener('load', function () {"
                         " setTimeout(function () { window.webkit.messageHandlers.quorva.postMessage('quit'); }, 1500);"
                         " });</script>";
  DesktopOptions options = books.options(program_folder(books.temp.path / "fake", fs::path(QUORVA_FAKE_SERVER)));
  options.environment = {{"FAKE_SERVER_MODE", "serve"},
                         {"FAKE_SERVER_VERSION", "2.6.7"},
                         {"FAKE_SERVER_PAGE", page.string()},
                         {"FAKE_SERVER_RECORD", record.string()},
                         {"FAKE_SERVER_COOKIE", "kept=yes; Max-Age=3600; Path=/; HttpOnly; SameSite=Lax"}};
  for (int run = 0; run < 2; ++run) {
    DesktopProcess desktop(options);
    auto status = desktop.wait_for_exit(end_wait);
    ASSERT_TRUE(status.has_value()) << desktop.trace();
  }
  const std::string requests = read_text(record);
  EXPECT_EQ(1u, occurrences(requests, "| cookie=kept=yes\n")) << "the second run sends what the first was given\n"
                                                              << requests;
}

}  // namespace quorva::testing

namespace quorva::testing {

TEST(Desktop, TheMenusAnswerTheirKeys) {
  if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
  Books books;
  DesktopProcess desktop(books.options());
  auto loaded = desktop.wait_for_trace("loaded: http://127.0.0.1:", page_wait);
  ASSERT_TRUE(loaded) << desktop.trace();
  ASSERT_TRUE(desktop.wait_for_trace("/setup", page_wait)) << desktop.trace();
  const std::string origin = "http://127.0.0.1:" + std::to_string(port_in(*loaded));
  pid_t server = only_server(desktop);
  // Without a window manager the keyboard goes to the window under the pointer.
  ASSERT_EQ(0, std::system("xdotool mousemove 800 500"));
  auto press = [](const std::string& keys) { return std::system(("xdotool key " + keys).c_str()); };

  const std::size_t loads = occurrences(desktop.trace(), "loaded: " + origin + "/setup");
  ASSERT_EQ(0, press("ctrl+r"));
  for (int i = 0; i < 400 && occurrences(desktop.trace(), "loaded: " + origin + "/setup") == loads; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(loads + 1, occurrences(desktop.trace(), "loaded: " + origin + "/setup")) << "Reload\n" << desktop.trace();

  ASSERT_EQ(0, press("ctrl+p"));
  EXPECT_TRUE(desktop.wait_for_trace("notice: Printing from the Quorva window is not available", 30s))
      << "Print… answers with a notice\n"
      << desktop.trace();
  ASSERT_EQ(0, press("ctrl+question"));
  EXPECT_TRUE(desktop.wait_for_trace("loaded: " + origin + "/help", page_wait)) << "Quorva Help\n" << desktop.trace();

  ASSERT_EQ(0, press("ctrl+q"));
  auto status = desktop.wait_for_exit(end_wait);
  ASSERT_TRUE(status.has_value()) << "Quit Quorva\n" << desktop.trace();
  EXPECT_EQ(0, *status);
  EXPECT_TRUE(ended_within(server, end_wait));
}

}  // namespace quorva::testing
