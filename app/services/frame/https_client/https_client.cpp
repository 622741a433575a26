#include "services/frame/https_client/https_client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

#include "core/environment.hpp"
#include "core/identity.hpp"
#include "core/network.hpp"
#include "core/text.hpp"

namespace quorva::https_client {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

void initialise_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_https(std::string_view url) { return text::to_lower(std::string(url.substr(0, 8))) == "https://"; }

// Whether the address is http:// to this computer's loopback, read by the transfer library's own
// address parser so the host judged is the host it would connect to.
bool is_plain_loopback(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  auto part = [&](CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(parsed.get(), which, &value, 0) != CURLUE_OK || value == nullptr) return std::string();
    std::string out(value);
    curl_free(value);
    return out;
  };
  if (text::to_lower(part(CURLUPART_SCHEME)) != "http") return false;
  std::string host = text::to_lower(part(CURLUPART_HOST));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host == "localhost" || network::is_loopback_address(host);
}

std::string trimmed(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && (text[start] == ' ' || text[start] == '\t')) ++start;
  while (end > start &&
         (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n')) {
    --end;
  }
  return std::string(text.substr(start, end - start));
}

struct Transfer {
  explicit Transfer(const Request& request) : request(request) {}
  const Request& request;
  CURL* handle = nullptr;
  Response response;
  std::size_t received = 0;
  bool headers_told = false;
  bool too_large = false;
  bool stopped = false;
  std::string ca_file;  // QUORVA_CA_FILE, added to the verified roots
};

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    transfer.response.headers.clear();  // a new response (after a redirect or a 100 Continue)
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    transfer.response.headers.emplace_back(text::to_lower(std::string(line.substr(0, colon))),
                                           trimmed(line.substr(colon + 1)));
  }
  return size * count;
}

std::size_t on_body_piece(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!transfer.headers_told) {
    transfer.headers_told = true;
    long status = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = status;
    if (transfer.request.on_headers) transfer.request.on_headers(status, transfer.response.headers);
  }
  transfer.received += length;
  if (transfer.received > transfer.request.max_answer_bytes) {
    transfer.too_large = true;
    return 0;  // a short count fails the transfer
  }
  if (transfer.request.on_body) {
    if (!transfer.request.on_body(std::string_view(data, length))) {
      transfer.stopped = true;
      return 0;
    }
  } else {
    transfer.response.body.append(data, length);
  }
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.request.cancelled && transfer.request.cancelled()) {
    transfer.stopped = true;
    return 1;
  }
  return 0;
}

// Adds the certificates of QUORVA_CA_FILE to the roots the connection already trusts.
CURLcode add_extra_roots(CURL*, void* ssl_context, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
  if (store == nullptr || X509_STORE_load_file(store, transfer.ca_file.c_str()) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

TransferError::Kind kind_of(CURLcode code, const Transfer& transfer) {
  if (transfer.too_large) return TransferError::Kind::too_large;
  if (transfer.stopped) return TransferError::Kind::stopped;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return TransferError::Kind::connect;
    case CURLE_OPERATION_TIMEDOUT: return TransferError::Kind::timeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return TransferError::Kind::certificate;
    case CURLE_FILESIZE_EXCEEDED: return TransferError::Kind::too_large;
    case CURLE_UNSUPPORTED_PROTOCOL: return TransferError::Kind::not_https;
    default: return TransferError::Kind::other;
  }
}

}  // namespace

std::string Response::header(std::string_view name) const {
  const std::string wanted = text::to_lower(std::string(name));
  for (const auto& [key, value] : headers) {
    if (key == wanted) return value;
  }
  return {};
}

std::string user_agent() {
  return std::string(identity::product_name) + "/" + std::string(identity::version) + " (+" +
         std::string(identity::maker_url) + ")";
}

Response send(const Request& request) {
  initialise_once();
  const bool plain_loopback = request.allow_plain_loopback && is_plain_loopback(request.url);
  if (!is_https(request.url) && !plain_loopback) {
    throw TransferError(TransferError::Kind::not_https, "Only https:// addresses are fetched: " + request.url);
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) throw TransferError(TransferError::Kind::other, "The HTTPS client could not start.");
  CURL* curl = handle.get();

  Transfer transfer(request);
  transfer.handle = curl;
  if (auto file = env::get_nonblank("QUORVA_CA_FILE")) transfer.ca_file = *file;

  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, plain_loopback ? "http" : "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // safe on any thread
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_answer_bytes));
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);  // no compressed answers: the cap counts real bytes
  if (!transfer.ca_file.empty()) {
    // The extra roots go into the store of each new connection, so no shared store may be reused.
    curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &add_extra_roots);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &transfer);
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body_piece);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    throw TransferError(TransferError::Kind::other, "The HTTPS client sends only GET and POST, not " + request.method);
  }

  bool named_agent = false;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(nullptr, &curl_slist_free_all);
  for (const auto& [name, value] : request.headers) {
    if (text::to_lower(name) == "user-agent") named_agent = true;
    const std::string line = name + ": " + value;
    header_list.reset(curl_slist_append(header_list.release(), line.c_str()));
  }
  if (!named_agent) {
    const std::string line = "User-Agent: " + user_agent();
    header_list.reset(curl_slist_append(header_list.release(), line.c_str()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());

  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    std::string message = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
    if (transfer.too_large)
      message = "The answer was larger than " + std::to_string(request.max_answer_bytes) + " bytes.";
    throw TransferError(kind_of(code, transfer), message);
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = status;
  return std::move(transfer.response);
}

}  // namespace quorva::https_client
