#include "web/http_server.hpp"

#include <httplib.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "core/text.hpp"
#include "services/frame/logs/logs.hpp"

namespace quorva::web {

namespace {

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

// Reads the body through the content reader: url-encoded forms of any size
// (the library's own form reader refuses large ones) and multipart uploads.
// False when the body did not arrive whole: the client stopped sending partway,
// or the body is over the limit and was skipped unread.
bool read_body(const httplib::Request& incoming, const httplib::ContentReader& reader, Request& request) {
  if (incoming.is_multipart_form_data()) {
    const bool whole = reader(
        [&](const httplib::MultipartFormData& part) {
          request.files.push_back(UploadedFile{part.name, part.filename, part.content_type, {}});
          return true;
        },
        [&](const char* data, std::size_t length) {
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
    return whole;
  }
  const bool whole = reader([&](const char* data, std::size_t length) {
    request.body.append(data, length);
    return true;
  });
  std::string content_type = text::to_lower(incoming.get_header_value("Content-Type"));
  if (content_type.rfind("application/x-www-form-urlencoded", 0) == 0) request.form = parse_url_encoded(request.body);
  return whole;
}

bool declared_over_limit(const httplib::Request& incoming) {
  long long declared = 0;
  return text::parse_whole_number(text::trim(incoming.get_header_value("Content-Length")), declared) &&
         declared > 0 && static_cast<unsigned long long>(declared) > max_request_body;
}

// The answer to a body that did not arrive whole, which is never handled: half a form could
// record the wrong figure, half a statement would import some of its lines.
void refuse_unread_body(const httplib::Request& incoming, httplib::Response& response) {
  if (declared_over_limit(incoming)) {
    response.status = 413;
    response.set_content("That is more than Quorva accepts in one go (" +
                             std::to_string(max_request_body / (1024 * 1024)) + " MB). Nothing was changed.",
                         "text/plain; charset=utf-8");
  } else {
    response.status = 400;
    response.set_content("The request stopped before all of it arrived, so nothing was changed. Try again.",
                         "text/plain; charset=utf-8");
  }
}

void to_response(const Response& outgoing, httplib::Response& response) {
  response.status = outgoing.status;
  for (const auto& [name, value] : outgoing.headers) response.set_header(name, value);
  for (const std::string& cookie : outgoing.set_cookies) response.headers.emplace("Set-Cookie", cookie);
  response.set_content(outgoing.body, outgoing.content_type);
}

}  // namespace

HttpServer::HttpServer(Application& app, ServerSettings settings)
    : app_(app), settings_(std::move(settings)), server_(std::make_unique<httplib::Server>()) {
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
    Request request = to_request(incoming);
    to_response(app_.handle(request), response);
  };
  auto with_body = [this](const httplib::Request& incoming, httplib::Response& response,
                          const httplib::ContentReader& reader) {
    Request request = to_request(incoming);
    // An upload over the limit still reaches its route, which says which file was too large.
    if (!read_body(incoming, reader, request) &&
        !(incoming.is_multipart_form_data() && declared_over_limit(incoming))) {
      refuse_unread_body(incoming, response);
      return;
    }
    to_response(app_.handle(request), response);
  };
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
