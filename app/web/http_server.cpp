#include "web/http_server.hpp"

#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <limits>
#include <thread>

#include "core/text.hpp"
#include "services/frame/logs/logs.hpp"

namespace quorva::web {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::map<std::string, std::string> parse_cookies(const std::string& header) {
  std::map<std::string, std::string> cookies;
  for (const std::string& piece : text::split(header, ';')) {
    std::size_t equals = piece.find('=');
    if (equals == std::string::npos) continue;
    std::string name = text::trim(piece.substr(0, equals));
    std::string value = text::trim(piece.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (!name.empty() && !cookies.count(name)) cookies[name] = value;
  }
  return cookies;
}

Request to_request(const httplib::Request& incoming) {
  Request request;
  request.method = incoming.method;
  request.path = incoming.path;
  if (auto mark = incoming.target.find('?'); mark != std::string::npos) {
    request.raw_query = incoming.target.substr(mark + 1);
  }
  request.remote_addr = incoming.remote_addr;
  for (const auto& [name, value] : incoming.headers) request.headers.emplace(name, value);
  request.query = parse_url_encoded(request.raw_query);
  request.cookies = parse_cookies(incoming.get_header_value("Cookie"));
  return request;
}

milliseconds until(Clock::time_point moment) { return std::chrono::duration_cast<milliseconds>(moment - Clock::now()); }

// poll() on one socket, resumed after signals: >0 ready, 0 timed out, <0 failed.
int wait_for(socket_t socket, short events, milliseconds timeout) {
  pollfd entry{socket, events, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(0, timeout.count())));
  } while (ready < 0 && errno == EINTR);
  return ready;
}

// Set by a handler on its worker thread when the connection must close once the answer is out:
// the body was not read whole, so what is left of it must never be taken for the next request.
thread_local bool close_after_answer = false;

// The most a request's line and headers may take together. The library would hold a line or a
// run of headers of any length (hundreds of MB) before judging it; browsers send a few KB.
constexpr std::size_t max_request_head = 64 * 1024;

// A connection's socket as the library reads and writes it, with one deadline for the whole of
// each request's header and body (the library itself bounds only each single read).
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(socket_t socket, const std::atomic<socket_t>& listening, milliseconds write_timeout)
      : socket_(socket), listening_(listening), write_timeout_(write_timeout) {}

  // Waits up to `idle` for the first byte of another request. False when none came, or the
  // server is stopping.
  bool wait_for_request(milliseconds idle) {
    if (begin_ < end_) return true;
    const Clock::time_point end = Clock::now() + idle;
    while (listening_ != INVALID_SOCKET) {
      const milliseconds left = until(end);
      if (left.count() <= 0) return false;
      // In short slices, so a stopping server does not wait out every idle connection.
      const int ready = wait_for(socket_, POLLIN, std::min(left, milliseconds(100)));
      if (ready != 0) return ready > 0;
    }
    return false;
  }

  // Starts the next request's clock: its header and body must have arrived by `deadline`, and
  // no more than `max_request_head` may be read until `head_read` says the headers are in.
  void begin_request(Clock::time_point deadline) {
    deadline_ = deadline;
    head_left_ = max_request_head;
  }

  // The headers are in (a handler runs): the body is counted by whoever reads it.
  void head_read() { head_left_ = std::numeric_limits<std::size_t>::max(); }

  bool is_readable() const override { return begin_ < end_ || readable_before_deadline(); }
  bool is_writable() const override { return wait_for(socket_, POLLOUT, write_timeout_) > 0; }

  // A request that runs out of time or of room for its headers is broken: whatever the
  // library answers, the connection closes after it.
  ssize_t read(char* ptr, std::size_t size) override {
    if (head_left_ == 0) {
      close_after_answer = true;
      return -1;
    }
    size = std::min(size, head_left_);
    ssize_t got;
    if (begin_ < end_) {
      got = take_buffered(ptr, size);
    } else if (!readable_before_deadline()) {
      close_after_answer = true;
      return -1;
    } else if (size >= sizeof buffer_) {
      got = receive(ptr, size);
    } else {
      const ssize_t received = receive(buffer_, sizeof buffer_);
      if (received <= 0) return received;
      begin_ = 0;
      end_ = static_cast<std::size_t>(received);
      got = take_buffered(ptr, size);
    }
    if (got > 0 && head_left_ != std::numeric_limits<std::size_t>::max()) head_left_ -= static_cast<std::size_t>(got);
    return got;
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    if (!is_writable()) return -1;
    ssize_t sent;
    do {
      sent = ::send(socket_, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(::getsockname, ip, port); }
  socket_t socket() const override { return socket_; }

 private:
  bool readable_before_deadline() const {
    const milliseconds left = until(deadline_);
    return left.count() > 0 && wait_for(socket_, POLLIN, left) > 0;
  }

  ssize_t receive(char* ptr, std::size_t size) {
    ssize_t received;
    do {
      received = ::recv(socket_, ptr, size, 0);
    } while (received < 0 && errno == EINTR);
    return received;
  }

  ssize_t take_buffered(char* ptr, std::size_t size) {
    const std::size_t count = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, count);
    begin_ += count;
    return static_cast<ssize_t>(count);
  }

  template <typename Query>
  void address_of(Query query, std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (query(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
      return;
    }
    ip = host;
    port = std::atoi(service);
  }

  socket_t socket_;
  const std::atomic<socket_t>& listening_;
  milliseconds write_timeout_;
  Clock::time_point deadline_ = Clock::now();
  std::size_t head_left_ = max_request_head;
  char buffer_[4096];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// The connection the worker thread serves, so its handlers can say when the headers are in.
thread_local ConnectionStream* current_connection = nullptr;

void headers_are_in() {
  if (current_connection) current_connection->head_read();
}

// Reads, and throws away, a little of what a client still sends after an answer that closes the
// connection: closing with unread bytes would reset it, and the client could lose the answer.
void drain_before_close(socket_t socket) {
  ::shutdown(socket, SHUT_WR);
  const Clock::time_point end = Clock::now() + std::chrono::seconds(1);
  std::size_t drained = 0;
  char scrap[16384];
  while (drained < 8 * 1024 * 1024 && wait_for(socket, POLLIN, until(end)) > 0) {
    const ssize_t received = ::recv(socket, scrap, sizeof scrap, 0);
    if (received <= 0) break;
    drained += static_cast<std::size_t>(received);
  }
}

}  // namespace

// The library's server with connections of our own: each request gets a deadline for its header
// and body, a connection whose body was left unread is closed, and answers go out uncompressed.
class ConnectionServer : public httplib::Server {
 public:
  explicit ConnectionServer(const ServerSettings& settings) : request_deadline_(settings.request_deadline) {
    const std::size_t workers = std::max<std::size_t>(1, settings.workers);
    new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  }

 private:
  bool process_and_close_socket(socket_t socket) override {
    ConnectionStream stream(socket, svr_sock_, std::chrono::seconds(write_timeout_sec_));
    current_connection = &stream;
    close_after_answer = false;
    bool answered = false;
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
      if (!stream.wait_for_request(std::chrono::seconds(keep_alive_timeout_sec_))) break;
      stream.begin_request(Clock::now() + request_deadline_);
      bool client_closes = false;
      answered = process_request(stream, left == 1, client_closes, [](httplib::Request& request) {
        // Answers go out as they are: on loopback compressing them only adds time (Brotli at
        // the library's default level took about 95 ms for the stylesheet).
        request.headers.erase("Accept-Encoding");
      });
      if (!answered || client_closes || close_after_answer) break;
    }
    current_connection = nullptr;
    if (close_after_answer) drain_before_close(socket);
    close_after_answer = false;
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    return answered;
  }

  milliseconds request_deadline_;
};

namespace {

bool declared_over_limit(const httplib::Request& incoming) {
  long long declared = 0;
  return text::parse_whole_number(text::trim(incoming.get_header_value("Content-Length")), declared) && declared > 0 &&
         static_cast<unsigned long long>(declared) > max_request_body;
}

Response plain_refusal(int status, const std::string& message) {
  Response response;
  response.status = status;
  response.content_type = "text/plain; charset=utf-8";
  response.body = message;
  return response;
}

Response too_large() {
  return plain_refusal(413, "That is more than Quorva accepts in one go (" +
                                std::to_string(max_request_body / (1024 * 1024)) + " MB). Nothing was changed.");
}

Response cut_short() {
  return plain_refusal(400, "The request stopped before all of it arrived, so nothing was changed. Try again.");
}

// What is refused from the headers alone, before any of the body is read: a compressed body (it
// could inflate far past the limit, and no browser sends one) and a declared length over the
// limit. An upload over the limit still reaches its route, which says which file was too large.
std::optional<Response> refuse_from_headers(const httplib::Request& incoming) {
  const std::string content_coding = text::to_lower(text::trim(incoming.get_header_value("Content-Encoding")));
  const std::string transfer_coding = text::to_lower(text::trim(incoming.get_header_value("Transfer-Encoding")));
  if ((!content_coding.empty() && content_coding != "identity") ||
      (!transfer_coding.empty() && transfer_coding != "chunked")) {
    return plain_refusal(415, "Quorva does not accept compressed requests. Nothing was changed.");
  }
  if (declared_over_limit(incoming) && !incoming.is_multipart_form_data()) return too_large();
  return std::nullopt;
}

enum class BodyRead { whole, cut_short, over_limit };

// Reads the body through the content reader: url-encoded forms of any size (the library's own
// form reader refuses large ones) and multipart uploads. Every byte is counted as it arrives,
// chunked or not, and reading stops as soon as what is held would pass the limit.
BodyRead read_body(const httplib::Request& incoming, const httplib::ContentReader& reader, Request& request) {
  // Without a length or chunks there is no body; reading on would wait for the deadline.
  if (!incoming.has_header("Content-Length") && !incoming.has_header("Transfer-Encoding")) return BodyRead::whole;
  std::size_t held = 0;
  bool over_limit = false;
  auto hold = [&](std::size_t length) {
    held += length;
    over_limit = held > max_request_body;
    return !over_limit;
  };
  bool whole;
  if (incoming.is_multipart_form_data()) {
    whole = reader(
        [&](const httplib::MultipartFormData& part) {
          request.files.push_back(UploadedFile{part.name, part.filename, part.content_type, {}});
          return hold(part.name.size() + part.filename.size() + part.content_type.size());
        },
        [&](const char* data, std::size_t length) {
          if (!hold(length)) return false;
          request.files.back().content.append(data, length);
          return true;
        });
    // Parts without a file name are ordinary form fields.
    std::vector<UploadedFile> uploads;
    for (UploadedFile& part : request.files) {
      if (part.filename.empty()) {
        request.form.emplace(part.field, std::move(part.content));
      } else {
        uploads.push_back(std::move(part));
      }
    }
    request.files = std::move(uploads);
  } else {
    long long declared = 0;
    if (text::parse_whole_number(text::trim(incoming.get_header_value("Content-Length")), declared) && declared > 0 &&
        static_cast<unsigned long long>(declared) <= max_request_body) {
      request.body.reserve(static_cast<std::size_t>(declared));  // held once, not grown by doubling
    }
    whole = reader([&](const char* data, std::size_t length) {
      if (!hold(length)) return false;
      request.body.append(data, length);
      return true;
    });
    std::string content_type = text::to_lower(incoming.get_header_value("Content-Type"));
    if (whole && content_type.rfind("application/x-www-form-urlencoded", 0) == 0) {
      request.form = parse_url_encoded(request.body);
    }
  }
  if (whole) return BodyRead::whole;
  return over_limit || declared_over_limit(incoming) ? BodyRead::over_limit : BodyRead::cut_short;
}

void to_response(const Response& outgoing, httplib::Response& response) {
  response.status = outgoing.status;
  for (const auto& [name, value] : outgoing.headers) response.set_header(name, value);
  for (const std::string& cookie : outgoing.set_cookies) response.headers.emplace("Set-Cookie", cookie);
  response.set_content(outgoing.body, outgoing.content_type);
}

// An answer given with the body (or the rest of it) unread: the connection closes after it.
void answer_and_close(const httplib::Request& incoming, const Response& outgoing, httplib::Response& response) {
  to_response(outgoing, response);
  // The library says so itself when the client asked to close.
  if (text::to_lower(incoming.get_header_value("Connection")) != "close") response.set_header("Connection", "close");
  close_after_answer = true;
}

}  // namespace

HttpServer::HttpServer(Application& app, ServerSettings settings)
    : app_(app), settings_(std::move(settings)), server_(std::make_unique<ConnectionServer>(settings_)) {
  install_handlers();
}

HttpServer::~HttpServer() = default;

void HttpServer::install_handlers() {
  httplib::Server& server = *server_;
  server.set_tcp_nodelay(true);
  server.set_keep_alive_timeout(1);
  server.set_payload_max_length(max_request_body);
  server.set_read_timeout(30, 0);
  server.set_write_timeout(30, 0);

  auto without_body = [this](const httplib::Request& incoming, httplib::Response& response) {
    headers_are_in();
    Request request = to_request(incoming);
    to_response(app_.handle(request), response);
  };
  // The guard decides before any of the body is read, and a body it refuses is never read.
  auto with_body = [this](const httplib::Request& incoming, httplib::Response& response,
                          const httplib::ContentReader& reader) {
    headers_are_in();
    Request request = to_request(incoming);
    std::optional<Response> refused = app_.admit(request);
    if (!refused) refused = refuse_from_headers(incoming);
    if (refused) return answer_and_close(incoming, *refused, response);
    const BodyRead read = read_body(incoming, reader, request);
    if (read == BodyRead::whole) return to_response(app_.handle_admitted(request), response);
    // An upload over the limit still reaches its route, which says which file was too large.
    if (incoming.is_multipart_form_data() && declared_over_limit(incoming)) {
      return answer_and_close(incoming, app_.handle_admitted(request), response);
    }
    // Never handled: half a form could record the wrong figure, half a statement would import some of its lines.
    answer_and_close(incoming, read == BodyRead::over_limit ? too_large() : cut_short(), response);
  };
  // A client that asks before sending its body hears a refusal before it sends any of it.
  server.set_expect_100_continue_handler([this](const httplib::Request& incoming, httplib::Response& response) {
    headers_are_in();
    Request request = to_request(incoming);
    std::optional<Response> refused = app_.admit(request);
    if (!refused) refused = refuse_from_headers(incoming);
    if (!refused) return 100;
    answer_and_close(incoming, *refused, response);
    return response.status;
  });
  server.Get(".*", without_body);
  server.Options(".*", without_body);
  server.Post(".*", with_body);
  server.Put(".*", with_body);
  server.Patch(".*", with_body);
  server.Delete(".*", with_body);

  if (settings_.log_level == "info" || settings_.log_level == "debug") {
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
      std::string query;
      if (auto mark = request.target.find('?'); mark != std::string::npos) query = request.target.substr(mark + 1);
      logs::request_line(request.remote_addr, request.method, request.path, query, response.status, 0);
    });
  }
}

bool HttpServer::run() {
  // However run() ends, a waiting stop() is let go.
  struct Finished {
    std::atomic<bool>& flag;
    ~Finished() { flag = true; }
  } finished{finished_};
  try {
    app_.start_up();
  } catch (const std::exception& error) {
    logs::capture(error, nullptr, "server", "start-up failed");
    std::cerr << "Quorva could not start: " << error.what() << std::endl;
    app_.shut_down();
    return false;
  }
  if (stop_requested_) {
    app_.shut_down();
    return true;
  }
  if (!server_->bind_to_port(settings_.host, settings_.port)) {
    std::cerr << "Quorva could not listen on " << settings_.host << ":" << settings_.port << std::endl;
    logs::error("quorva", "could not listen on " + settings_.host + ":" + std::to_string(settings_.port));
    app_.shut_down();
    return false;
  }
  bound_ = true;
  // The socket is listening from here: connections wait in its queue until the loop accepts them.
  *ready_ = true;
  if (on_listening) on_listening();
  if (!stop_requested_) server_->listen_after_bind();
  *ready_ = false;
  finished_ = true;
  app_.shut_down();
  return true;
}

void HttpServer::stop() {
  if (stop_requested_.exchange(true)) return;
  // The listening loop ignores a stop that comes before it runs, so wait until it runs, or until
  // run() has seen the request and will not start it. Start-up may take a while on large books.
  while (!finished_ && !(bound_ && server_->is_running())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server_->stop();
}

bool HttpServer::ready() const { return *ready_; }

}  // namespace quorva::web
