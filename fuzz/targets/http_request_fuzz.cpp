// Raw HTTP requests through the server library's own request parser (query strings, cookies,
// url-encoded and multipart bodies), then through our code that turns them into a web::Request,
// and on to the parts handlers read: form fields, uploads, query values, cookies and the flash.
//
// The functions that build a web::Request live in http_server.cpp's unnamed namespace, so the
// file is compiled into this target. The application it would hand requests to is not: the
// symbols HttpServer refers to are defined below and never called here.

#include "../../app/web/http_server.cpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "web/flash.hpp"
#include "web/forms.hpp"

namespace quorva::web {
Response Application::handle(Request&) { std::abort(); }
std::optional<Response> Application::admit(Request&) { std::abort(); }
Response Application::handle_admitted(Request&) { std::abort(); }
void Application::start_up() { std::abort(); }
void Application::shut_down() { std::abort(); }
}  // namespace quorva::web

namespace quorva::logs {
std::string capture(const std::exception&, const RequestDetails*, std::string_view, std::string_view) { std::abort(); }
void error(std::string_view, std::string_view) { std::abort(); }
void request_line(std::string_view, std::string_view, std::string_view, std::string_view, int, double) { std::abort(); }
}  // namespace quorva::logs

namespace {

using namespace quorva;

// The request bytes as a connection that has sent them and then gone quiet.
class RequestBytes : public httplib::Stream {
 public:
  explicit RequestBytes(std::string_view bytes) : bytes_(bytes) {}

  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, std::size_t size) override {
    const std::size_t count = std::min(size, bytes_.size() - position_);
    std::memcpy(ptr, bytes_.data() + position_, count);
    position_ += count;
    return static_cast<ssize_t>(count);
  }
  ssize_t write(const char*, std::size_t size) override { return static_cast<ssize_t>(size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 50000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 43121;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

// Reads what handlers read, so every part of the built request is touched.
void consume(web::Request& request) {
  web::flash::read(request);
  for (const auto& [name, value] : request.form) {
    try {
      request.form_values(name);
    } catch (const web::HttpError& refused) {
      // Form text that is not UTF-8, or holds a NUL, is refused as a whole, and only so.
      if (refused.status != 400) __builtin_trap();
    }
    web::form_number(value, 0);
    web::form_date(value);
  }
  for (const auto& [name, value] : request.query) request.query_value(name);
  for (const web::UploadedFile& file : request.files) {
    if (file.filename.empty()) __builtin_trap();  // parts without a file name are form fields
  }
  request.cookie("quorva_session");
  request.header("Content-Length");
}

// A server with the same catch-all handlers and limits as HttpServer, answering from the parsed
// request instead of the application.
class RequestParser : public httplib::Server {
 public:
  RequestParser() {
    set_payload_max_length(web::max_request_body);
    auto without_body = [](const httplib::Request& incoming, httplib::Response&) {
      web::Request request = web::to_request(incoming);
      consume(request);
    };
    auto with_body = [](const httplib::Request& incoming, httplib::Response&, const httplib::ContentReader& reader) {
      web::Request request = web::to_request(incoming);
      web::read_body(incoming, reader, request);
      consume(request);
    };
    Get(".*", without_body);
    Options(".*", without_body);
    Post(".*", with_body);
    Put(".*", with_body);
    Patch(".*", with_body);
    Delete(".*", with_body);
  }

  void parse(std::string_view bytes) {
    RequestBytes connection(bytes);
    bool connection_closed = false;
    process_request(connection, true, connection_closed, nullptr);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static RequestParser parser;
  parser.parse(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
