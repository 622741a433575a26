// Requests that would cost the server memory or workers: bodies past the limit however they are
// framed or encoded, headers without end, refusals that need no body, and clients that send
// slowly. The server holds little, refuses in words where it can, and keeps answering others.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <httplib.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "server_process.hpp"

namespace quorva::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long mib = 1024;  // in the KiB of /proc

std::string form_head(const std::string& framing, const std::string& extra = "") {
  return "POST /transactions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
         framing + "\r\n" + extra + "Connection: close\r\n\r\n";
}

// A form that would record an expense, followed by `size` bytes of padding in its reference.
std::string form_of_size(std::size_t size) {
  std::string form = "type=expense&date=2026-06-30&amount=11.50&description=Padded&reference=";
  form.append(size, 'x');
  return form;
}

std::string chunk_of(const std::string& piece) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
  return size + piece + "\r\n";
}

std::string chunked(const std::string& body) { return chunk_of(body) + "0\r\n\r\n"; }

// `size` bytes of a form squeezed with gzip: a small body that inflates far past the limit.
std::string gzipped_form(std::size_t size) {
  httplib::detail::gzip_compressor compressor;
  std::string packed;
  const std::string block(1024 * 1024, 'x');
  const std::string start = form_of_size(0);
  auto append = [&](const char* data, std::size_t length) {
    packed.append(data, length);
    return true;
  };
  compressor.compress(start.data(), start.size(), false, append);
  for (std::size_t sent = start.size(); sent < size; sent += block.size()) {
    compressor.compress(block.data(), block.size(), sent + block.size() >= size, append);
  }
  return packed;
}

// Sends `head`, then the pieces `next` makes (given their number) until `total` bytes have gone
// or the server stops listening, then `tail`: large requests without holding them here.
void send_streamed(RawConnection& client, const std::string& head, std::size_t total,
                   const std::function<std::string(int)>& next, const std::string& tail = "") {
  if (!client.send(head)) return;
  std::size_t sent = 0;
  for (int number = 0; sent < total; ++number) {
    const std::string piece = next(number);
    if (!client.send(piece)) return;
    sent += piece.size();
  }
  client.send(tail);
}

class RequestLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books"));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
  }

  long entries() {
    SQLite::Database database((temp.path / "books" / "quorva.db").string());
    return database.execAndGet("SELECT COUNT(*) FROM journal_entries").getInt64();
  }

  TempDir temp;
  std::unique_ptr<ServerProcess> server;
};

}  // namespace

// Each request is sent whole while its answer is read; the server's peak memory stays far below
// what the request would take if it were held, and nothing is recorded.
TEST_F(RequestLimits, BodiesAndHeadersPastTheLimitAreRefusedWithoutBeingHeld) {
  constexpr std::size_t large = 200 * 1024 * 1024;
  const std::string compressed = gzipped_form(512 * 1024 * 1024);
  ASSERT_LT(compressed.size(), 2u * 1024 * 1024);
  const std::string megabyte(1024 * 1024, 'x');
  struct Case {
    const char* what;
    std::function<void(RawConnection&)> send;
    std::vector<int> statuses;  // 0: the connection closed without an answer
  };
  const std::vector<Case> cases = {
      {"a chunked form of 200 MB",
       [&](RawConnection& client) {
         send_streamed(
             client, form_head("Transfer-Encoding: chunked") + chunk_of(form_of_size(0)), large,
             [&](int) { return chunk_of(megabyte); }, "0\r\n\r\n");
       },
       {413}},
      {"a gzip form of under 2 MB that inflates to 512 MB",
       [&](RawConnection& client) {
         client.send(form_head("Content-Length: " + std::to_string(compressed.size()), "Content-Encoding: gzip\r\n") +
                     compressed);
       },
       {415}},
      {"the same gzip form, chunked",
       [&](RawConnection& client) {
         client.send(form_head("Transfer-Encoding: chunked", "Content-Encoding: gzip\r\n") + chunked(compressed));
       },
       {415}},
      {"a form declaring 200 MB",
       [&](RawConnection& client) {
         send_streamed(client, form_head("Content-Length: " + std::to_string(large)) + form_of_size(0), large,
                       [&](int) { return megabyte; });
       },
       {413}},
      {"200 MB of header lines",
       [](RawConnection& client) {
         send_streamed(client, "GET /help HTTP/1.1\r\nHost: 127.0.0.1\r\n", large, [](int number) {
           std::string lines;
           for (int i = 0; i < 1000; ++i) {
             lines += "X-Filler-" + std::to_string(number) + "-" + std::to_string(i) + ": " + std::string(1000, 'v') +
                      "\r\n";
           }
           return lines;
         });
       },
       {0, 400, 431}},
  };
  for (const Case& c : cases) {
    RawConnection client(server->port());
    ASSERT_TRUE(client.connected());
    std::thread sender([&] { c.send(client); });
    const std::string answer = client.read_answer(60s);
    client.stop_sending();
    sender.join();
    const int status = status_of(answer);
    EXPECT_NE(c.statuses.end(), std::find(c.statuses.begin(), c.statuses.end(), status))
        << c.what << " answered " << status << ": " << answer.substr(0, 300);
    const long peak = server->memory_kib("VmHWM");
    ASSERT_GT(peak, 0);
    if (memory_figures_hold) {
      EXPECT_LT(peak, 150 * mib) << c.what << " raised the server's peak memory to " << peak / mib << " MiB";
    }
  }
  EXPECT_EQ(0, entries());
  Browser browser(server->port());
  EXPECT_EQ(200, browser.get("/help").status);
}

// A request the guard refuses, or one refused by its headers, is answered before its body has
// been sent; a client that asks first with "Expect: 100-continue" hears the same before sending;
// and a post that has no body is not kept waiting for one.
TEST_F(RequestLimits, RefusalsComeBeforeTheBody) {
  struct Case {
    const char* what;
    std::string head;
    int status;
  };
  const std::string length = "Content-Length: 1000000";
  const std::vector<Case> cases = {
      {"a write from another site", form_head(length, "Origin: http://elsewhere.example\r\n"), 403},
      {"a compressed body", form_head(length, "Content-Encoding: br\r\n"), 415},
      {"a body over the limit", form_head("Content-Length: 40000000"), 413},
      {"a write from another site that asks first",
       form_head(length, "Origin: http://elsewhere.example\r\nExpect: 100-continue\r\n"), 403},
      {"a body over the limit that asks first", form_head("Content-Length: 40000000", "Expect: 100-continue\r\n"), 413},
      {"a good form that asks first", form_head(length, "Expect: 100-continue\r\n"), 100},
      // Neither a length nor chunks: there is no body to wait for.
      {"a post without a body", "POST /setup/finish HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 303},
  };
  for (const Case& c : cases) {
    RawConnection client(server->port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(c.head));
    // The answer arrives while the client still holds back its body.
    const std::string answer = client.read_answer(3s);
    EXPECT_EQ(c.status, status_of(answer)) << c.what << ": " << answer.substr(0, 300);
  }
  EXPECT_EQ(0, entries());
}

// Forty clients send their requests a byte at a time, some in the headers and some in a body they
// promised. Everyone else is still answered at once, and the slow ones lose their connections at
// the request deadline instead of holding a worker each for as long as they like.
TEST_F(RequestLimits, SlowClientsNeitherStopOthersNorKeepTheirConnections) {
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server->port()));
    ASSERT_TRUE(slow.back()->connected());
    ASSERT_TRUE(slow.back()->send(i % 2 == 0 ? std::string("GET /help HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
                                             : form_head("Content-Length: 100000") + "type=expense&description="));
  }
  std::jthread trickle([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      for (auto& client : slow) client->send("a");
      std::this_thread::sleep_for(500ms);
    }
  });
  std::this_thread::sleep_for(1500ms);  // every slow client has a worker's attention by now

  httplib::Client normal("127.0.0.1", server->port());
  normal.set_read_timeout(10, 0);
  const auto asked = Clock::now();
  auto answer = normal.Get("/help");
  ASSERT_TRUE(answer) << "no answer while slow clients were connected";
  EXPECT_EQ(200, answer->status);
  EXPECT_LT(Clock::now() - asked, 5s);

  // The deadline is 15 s from each slow request's first byte.
  const auto started = Clock::now();
  std::size_t closed = 0;
  while (Clock::now() - started < 40s) {
    closed = static_cast<std::size_t>(
        std::count_if(slow.begin(), slow.end(), [](auto& client) { return client->closed_by_server(); }));
    if (closed == slow.size()) break;
    std::this_thread::sleep_for(250ms);
  }
  trickle.request_stop();
  EXPECT_EQ(slow.size(), closed) << "slow clients still connected 40 s later";
  EXPECT_EQ(0, entries());
}

// Answers go out as they are, whatever encodings the browser offers, and the stylesheet and
// scripts a page links to are kept by the browser: a content address cached for a year, an ETag
// on every file, and 304 without a body when the file has not changed.
TEST(ResponseHeaders, AnswersAreNotCompressedAndStaticFilesAreCached) {
  TempDir temp;
  ServerProcess server{ServerOptions(temp.path / "books")};
  ASSERT_TRUE(server.wait_until_ready()) << server.error_output();
  Browser browser(server.port());
  const httplib::Headers offers = {{"Accept-Encoding", "gzip, deflate, br, zstd"}};

  const Page overview = browser.get("/", offers);
  for (const char* target : {"/", "/bank", "/help", "/static/css/quorva.css", "/static/js/quorva.js"}) {
    const Page page = browser.get(target, offers);
    EXPECT_EQ(200, page.status) << target;
    EXPECT_EQ("", page.header("Content-Encoding")) << target;
  }

  // The layout links the stylesheet and its script by content address.
  for (const std::string file : {"css/quorva.css", "js/quorva.js"}) {
    const std::string link = "/static/" + file + "?v=";
    const std::size_t at = overview.body.find(link);
    ASSERT_NE(std::string::npos, at) << file << " is not linked by content address";
    const std::string digest = overview.body.substr(at + link.size(), 16);
    const Page kept = browser.get(link + digest, offers);
    EXPECT_EQ(200, kept.status) << file;
    EXPECT_EQ("public, max-age=31536000, immutable", kept.header("Cache-Control")) << file;
    EXPECT_EQ("\"" + digest + "\"", kept.header("ETag")) << file;

    // Without the current digest (no address, or an older one) the file must be asked for again.
    for (const std::string& other : {"/static/" + file, link + "0123456789abcdef"}) {
      const Page asked = browser.get(other, offers);
      EXPECT_EQ("no-cache", asked.header("Cache-Control")) << other;
      EXPECT_EQ(kept.header("ETag"), asked.header("ETag")) << other;
      EXPECT_EQ(kept.body, asked.body) << other;
    }
    const Page unchanged = browser.get("/static/" + file, {{"If-None-Match", kept.header("ETag")}});
    EXPECT_EQ(304, unchanged.status) << file;
    EXPECT_TRUE(unchanged.body.empty()) << file;
    EXPECT_EQ(200, browser.get("/static/" + file, {{"If-None-Match", "\"0123456789abcdef\""}}).status) << file;
  }
  EXPECT_FALSE(browser.get("/favicon.ico").header("ETag").empty());
}

}  // namespace quorva::testing
