// The outgoing HTTPS client against a real TLS server on loopback with a certificate made for
// the test: it trusts that certificate only through QUORVA_CA_FILE, never fetches http://, follows
// no redirect unless asked, caps the answer, keeps to its time limit and can be cancelled.

#include "services/frame/https_client/https_client.hpp"

#include <gtest/gtest.h>

#include "../../http/fake_feed.hpp"
#include "../ai/fake_provider.hpp"

namespace quorva::https_client {

namespace {

using testing::FakeAnswer;
using testing::FakeFeed;
using Kind = TransferError::Kind;

// The kind of failure a request ends in; nothing when it got an answer.
std::optional<Kind> failure_of(const Request& request) {
  try {
    send(request);
  } catch (const TransferError& failure) {
    return failure.kind;
  }
  return std::nullopt;
}

Request get(const std::string& url) {
  Request request;
  request.url = url;
  request.timeout = std::chrono::seconds(10);
  return request;
}

class HttpsClient : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUORVA_CA_FILE", feed.cert_file().c_str(), 1);
    feed.answer("/hello", FakeAnswer{200, "kia ora", "text/plain", {{"X-Answer", "yes"}}});
  }
  void TearDown() override { unsetenv("QUORVA_CA_FILE"); }
  FakeFeed feed;
};

TEST_F(HttpsClient, TrustsTheTestAuthorityOnlyThroughTheCaFile) {
  Request request = get(feed.base() + "/hello");
  request.headers = {{"Accept", "text/plain"}};
  const Response answer = send(request);
  EXPECT_EQ(200, answer.status);
  EXPECT_EQ("kia ora", answer.body);
  EXPECT_EQ("yes", answer.header("x-answer"));
  EXPECT_EQ("yes", answer.header("X-Answer"));
  const testing::FakeRequest seen = feed.requests().back();
  EXPECT_EQ("Quorva/" QUORVA_VERSION " (+https://halvora.example)", seen.headers.at("User-Agent"));
  EXPECT_EQ("text/plain", seen.headers.at("Accept"));

  unsetenv("QUORVA_CA_FILE");
  EXPECT_EQ(Kind::certificate, failure_of(get(feed.base() + "/hello"))) << "the system's roots do not know it";
  setenv("QUORVA_CA_FILE", "   ", 1);
  EXPECT_EQ(Kind::certificate, failure_of(get(feed.base() + "/hello"))) << "a blank value names no file";
  setenv("QUORVA_CA_FILE", "/nonexistent/roots.pem", 1);
  EXPECT_EQ(Kind::certificate, failure_of(get(feed.base() + "/hello")));
}

TEST_F(HttpsClient, RefusesWhatIsNotHttpsAndFollowsRedirectsOnlyWhenAsked) {
  EXPECT_EQ(Kind::not_https, failure_of(get("http://127.0.0.1:" + std::to_string(feed.port()) + "/hello")));
  EXPECT_EQ(Kind::not_https, failure_of(get("ftp://127.0.0.1/hello")));
  EXPECT_TRUE(feed.requests().empty()) << "nothing was sent";

  feed.answer("/moved", FakeAnswer{302, "", "text/plain", {{"Location", "/hello"}}});
  feed.answer(
      "/downgrade",
      FakeAnswer{302, "", "text/plain", {{"Location", "http://127.0.0.1:" + std::to_string(feed.port()) + "/hello"}}});
  const Response kept = send(get(feed.base() + "/moved"));
  EXPECT_EQ(302, kept.status) << "not followed by default";
  Request follow = get(feed.base() + "/moved");
  follow.follow_redirects = true;
  EXPECT_EQ("kia ora", send(follow).body);
  follow.url = feed.base() + "/downgrade";
  EXPECT_EQ(Kind::not_https, failure_of(follow)) << "a redirect to http:// is refused";
}

TEST_F(HttpsClient, CapsTheAnswerAndStreamsWhenAsked) {
  feed.answer("/big", FakeAnswer{200, std::string(300000, 'z'), "application/octet-stream"});
  Request capped = get(feed.base() + "/big");
  capped.max_answer_bytes = 100000;
  EXPECT_EQ(Kind::too_large, failure_of(capped));
  FakeAnswer unannounced(200, std::string(300000, 'z'), "application/octet-stream");
  unannounced.chunked = true;
  feed.answer("/chunked", unannounced);
  capped.url = feed.base() + "/chunked";
  EXPECT_EQ(Kind::too_large, failure_of(capped)) << "counted as it arrives when no length is announced";
  capped.max_answer_bytes = 300000;
  EXPECT_EQ(300000u, send(capped).body.size());

  Request streamed = get(feed.base() + "/big");
  std::size_t seen = 0;
  long told_status = 0;
  std::string told_length;
  streamed.on_headers = [&](long status, const std::vector<std::pair<std::string, std::string>>& headers) {
    told_status = status;
    for (const auto& [name, value] : headers) {
      if (name == "content-length") told_length = value;
    }
  };
  streamed.on_body = [&](std::string_view piece) {
    seen += piece.size();
    return true;
  };
  const Response answer = send(streamed);
  EXPECT_EQ(300000u, seen);
  EXPECT_TRUE(answer.body.empty()) << "a streamed body is not kept as well";
  EXPECT_EQ(200, told_status);
  EXPECT_EQ("300000", told_length);

  streamed.on_body = [](std::string_view) { return false; };
  EXPECT_EQ(Kind::stopped, failure_of(streamed));
}

TEST_F(HttpsClient, PostsItsBody) {
  Request post = get(feed.base() + "/hello");
  post.method = "POST";
  post.body = R"({"question":"GST?"})";
  post.headers = {{"Content-Type", "application/json"}, {"User-Agent", "Assistant/1"}};
  EXPECT_EQ(200, send(post).status);
  const testing::FakeRequest seen = feed.requests().back();
  EXPECT_EQ(R"({"question":"GST?"})", seen.body);
  EXPECT_EQ("Assistant/1", seen.headers.at("User-Agent")) << "a request may name its own agent";
}

TEST_F(HttpsClient, TimeLimitCancellationAndNoServer) {
  feed.answer("/slow", FakeAnswer{200, "late", "text/plain", {}, 3000});
  Request slow = get(feed.base() + "/slow");
  slow.timeout = std::chrono::milliseconds(500);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Kind::timeout, failure_of(slow));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));

  Request cancelled = get(feed.base() + "/slow");
  cancelled.cancelled = [] { return true; };
  EXPECT_EQ(Kind::stopped, failure_of(cancelled));

  EXPECT_EQ(Kind::connect, failure_of(get("https://127.0.0.1:" + std::to_string(testing::closed_port()) + "/")));
}

// Plain http:// is fetched only when a request allows it and the host is this computer's loopback.
TEST(HttpsClientPlain, OnlyToLoopbackAndOnlyWhenAllowed) {
  testing::FakeProvider local;
  const std::string port = std::to_string(local.port());
  Request request = get("http://127.0.0.1:" + port + "/v1/chat/completions");
  request.method = "POST";
  EXPECT_EQ(Kind::not_https, failure_of(request)) << "not allowed by default";
  EXPECT_TRUE(local.calls().empty());
  request.allow_plain_loopback = true;
  for (const std::string& host : {"127.0.0.1", "localhost", "[::1]", "127.1.2.3", "LOCALHOST"}) {
    request.url = "http://" + host + ":" + port + "/v1/chat/completions";
    const std::size_t before = local.calls().size();
    const std::optional<Kind> failure = failure_of(request);
    // [::1] may have nothing listening (the fake listens on 127.0.0.1); it must still be tried.
    if (host != "[::1]" && host != "127.1.2.3") {
      EXPECT_EQ(std::nullopt, failure) << host;
      EXPECT_EQ(before + 1, local.calls().size()) << host;
    } else {
      EXPECT_NE(Kind::not_https, failure.value_or(Kind::other)) << host;
    }
  }
  for (const std::string& url : std::vector<std::string>{"http://192.0.2.10/v1", "http://127.0.0.1.example/v1", "http://localhost.example/v1",
        "http://example.com@192.0.2.10/", "ftp://127.0.0.1/", "http://10.0.0.1:" + port + "/"}) {
    request.url = url;
    EXPECT_EQ(Kind::not_https, failure_of(request)) << url;
  }
}

}  // namespace

}  // namespace quorva::https_client
