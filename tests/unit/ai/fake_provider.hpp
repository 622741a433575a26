#pragma once
// A language-model provider on 127.0.0.1 for the tests (plain HTTP: loopback). It answers every
// POST, whatever the path, with the replies queued in order and then with the default one, and
// keeps what it received. Replies can be slow, errors, cut short or not JSON at all.

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorva::testing {

struct FakeReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  int delay_ms = 0;  // wait this long before answering
  std::vector<std::pair<std::string, std::string>> headers;
};

struct FakeCall {
  std::string path;
  std::map<std::string, std::string> headers;  // names lower-case
  std::string body;
};

// A chat-completions answer with `text` and the finish reason.
inline FakeReply openai_reply(const std::string& text, const std::string& finish = "stop") {
  nlohmann::ordered_json body = {
      {"id", "chatcmpl-1"},
      {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}, {"finish_reason", finish}}}},
      {"usage", {{"prompt_tokens", 11}, {"completion_tokens", 7}}}};
  return FakeReply{200, body.dump()};
}

// A messages answer with `text` and the stop reason.
inline FakeReply anthropic_reply(const std::string& text, const std::string& stop = "end_turn") {
  nlohmann::ordered_json body = {{"id", "msg_1"},
                                 {"type", "message"},
                                 {"content", {{{"type", "text"}, {"text", text}}}},
                                 {"stop_reason", stop},
                                 {"usage", {{"input_tokens", 5}, {"output_tokens", 3}}}};
  return FakeReply{200, body.dump()};
}

class FakeProvider {
 public:
  FakeProvider() : default_(openai_reply("Kia ora")) {
    server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
      FakeReply reply;
      {
        std::lock_guard lock(mutex_);
        FakeCall call{request.path, {}, request.body};
        for (const auto& [name, value] : request.headers) {
          std::string lower = name;
          for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          call.headers[lower] = value;
        }
        calls_.push_back(std::move(call));
        if (!queue_.empty()) {
          reply = queue_.front();
          queue_.erase(queue_.begin());
        } else {
          reply = default_;
        }
      }
      if (reply.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
      response.status = reply.status;
      for (const auto& [name, value] : reply.headers) response.set_header(name, value);
      response.set_content(reply.body, reply.content_type);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the fake provider could not listen");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeProvider() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  void queue(FakeReply reply) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(reply));
  }
  void answer_always(FakeReply reply) {
    std::lock_guard lock(mutex_);
    default_ = std::move(reply);
  }
  std::vector<FakeCall> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<FakeReply> queue_;
  FakeReply default_;
  std::vector<FakeCall> calls_;
};

}  // namespace quorva::testing
