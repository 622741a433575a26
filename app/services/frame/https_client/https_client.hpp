#pragma once
// The program's one outgoing HTTPS client (the update feed, and later the assistant's chat
// requests). Only https:// addresses are fetched, and the server's certificate is always checked:
// against the system's trusted roots, plus the certificates in the file named by QUORVA_CA_FILE
// when that is set and not blank (a private or test authority). Nothing here ever turns
// verification off. Redirects are not followed unless a request asks, and then only to https://.
// The answer's body is capped, so a broken or hostile server cannot fill memory or the disk.

#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorva::https_client {

// One request. `timeout` bounds the whole exchange, connecting included.
struct Request {
  std::string method = "GET";                                // "GET" or "POST" (a POST sends `body`)
  std::string url;                                           // must begin with "https://"
  std::vector<std::pair<std::string, std::string>> headers;  // User-Agent defaults to user_agent()
  std::string body;
  std::chrono::milliseconds timeout{std::chrono::seconds(20)};
  bool follow_redirects = false;                    // at most 5, https:// only
  // Also fetch a plain http:// address whose host is this computer's loopback (127.0.0.0/8,
  // [::1] or localhost): a model server on the user's own computer. Any other http:// address is
  // still refused with not_https, and a redirect is still followed only to https://.
  bool allow_plain_loopback = false;
  std::size_t max_answer_bytes = 16 * 1024 * 1024;  // more body than this fails with too_large
  // When set, the body is handed over piece by piece as it arrives instead of being kept in the
  // Response; returning false stops the transfer (failing it with `stopped`).
  std::function<bool(std::string_view)> on_body;
  // Called as headers arrive: the status and the headers so far (names lower-case), before any
  // body piece. For a streaming caller that wants Content-Length first.
  std::function<void(long status, const std::vector<std::pair<std::string, std::string>>&)> on_headers;
  // Polled during the transfer (about once a second and whenever data moves); true stops it.
  std::function<bool()> cancelled;
};

// The server's answer, whatever its status. Header names are lower-case, in the order received
// (of the last response when redirects were followed).
struct Response {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // empty when the request streamed it to on_body
  // The first header of that name (any case), or "".
  std::string header(std::string_view name) const;
};

// A request that got no complete answer. `what()` is the transfer library's description.
struct TransferError : std::runtime_error {
  enum class Kind {
    not_https,    // the address (or a redirect's) is not https:// (nor an allowed loopback http://)
    connect,      // name lookup or connection failed
    timeout,      // the time limit ran out
    certificate,  // the server's certificate could not be verified
    too_large,    // the body passed max_answer_bytes
    stopped,      // on_body answered false, or cancelled() answered true
    other,        // anything else (a broken answer, a local failure)
  };
  TransferError(Kind kind, const std::string& message) : std::runtime_error(message), kind(kind) {}
  Kind kind;
};

// Sends the request and waits for the whole answer. Any HTTP status is an answer (the caller
// judges 404 or 500); throws TransferError when there is no complete answer.
Response send(const Request& request);

// "Quorva/<version> (+<maker's web address>)", sent unless a request names its own.
std::string user_agent();

}  // namespace quorva::https_client
