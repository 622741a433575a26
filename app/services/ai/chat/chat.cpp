#include "services/ai/chat/chat.hpp"

#include <algorithm>
#include <random>
#include <thread>

#include "core/text.hpp"
#include "services/ai/providers/providers.hpp"
#include "services/frame/https_client/https_client.hpp"
#include "services/frame/logs/logs.hpp"

namespace quorva::chat {

namespace {

using Json = nlohmann::json;
using Kind = https_client::TransferError::Kind;

constexpr std::string_view REMOVED = "[removed]";

// The bytes as UTF-8, each byte that starts no valid character replaced by U+FFFD.
std::string decoded(std::string_view bytes) {
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    const std::size_t width = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (width > 0 && i + width <= bytes.size() && text::is_valid_utf8(bytes.substr(i, width))) {
      out.append(bytes.substr(i, width));
      i += width;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string first(std::string_view text, std::size_t characters) { return text::cut_utf8(text, characters); }

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string percent_encoded(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

// The user-information part of an address ("user:password" in https://user:password@host/), or "".
std::string_view userinfo_of(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  const std::size_t start = scheme + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::string_view authority = url.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  return at == std::string_view::npos ? std::string_view{} : authority.substr(0, at);
}

void remove_all(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  text = text::replace_all(std::move(text), secret, REMOVED);
}

bool is_retryable(long status) {
  return std::find(std::begin(RETRYABLE_STATUS), std::end(RETRYABLE_STATUS), status) != std::end(RETRYABLE_STATUS);
}

std::string hint_for(long status) {
  switch (status) {
    case 401: return "The API key was rejected - check it in Settings.";
    case 402: return "The account has no credit left.";
    case 403: return "The key is not allowed to use this model.";
    case 404: return "The model name may not exist for this account.";
    case 429: return "Rate limit reached - wait a moment and try again.";
    default: return "";
  }
}

bool is_reasoning_model(const Connection& connection) {
  if (connection.provider != "OpenAI") return false;
  const std::string model = text::to_lower(connection.model);
  for (std::string_view prefix : {"o1", "o3", "o4", "gpt-5", "gpt-6"}) {
    if (model.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The cap sent with a call: the call's own when it gives one below the connection's.
int limit_for(const Connection& connection, int max_tokens) {
  if (max_tokens > 0 && max_tokens < connection.max_output_tokens) return max_tokens;
  return connection.max_output_tokens;
}

long long count_of(const Json& usage, const char* name, const char* other) {
  for (const char* key : {name, other}) {
    auto found = usage.find(key);
    if (found != usage.end() && found->is_number_integer()) return found->get<long long>();
    if (found != usage.end() && found->is_number_unsigned())
      return static_cast<long long>(found->get<unsigned long long>());
  }
  return 0;
}

std::string text_member(const Json& object, const char* name) {
  if (!object.is_object()) return {};
  auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Reads a 2xx answer into a result; a body of the wrong shape is an LLMError.
LLMResult read_answer(const Connection& connection, const std::string& body_bytes) {
  const std::string body = decoded(body_bytes);
  Json answer = Json::parse(body, nullptr, false);
  // Cleared before it is cut, so no piece of a key survives at the cut.
  if (answer.is_discarded()) {
    throw LLMError(connection.provider +
                   " returned a non-JSON response: " + first(scrub_secrets(body, connection), 300));
  }
  LLMResult result;
  result.provider = connection.provider;
  result.model = connection.model;
  if (connection.api_style == "anthropic") {
    std::string joined;
    if (answer.is_object() && answer.contains("content") && answer["content"].is_array()) {
      for (const Json& part : answer["content"]) {
        if (text_member(part, "type") != "text") continue;
        const std::string piece = text_member(part, "text");
        if (piece.empty()) continue;
        if (!joined.empty()) joined += '\n';
        joined += piece;
      }
    }
    result.text = text::trim(joined);
    result.finish_reason = text_member(answer, "stop_reason");
  } else {
    if (!answer.is_object() || !answer.contains("choices") || !answer["choices"].is_array() ||
        answer["choices"].empty()) {
      throw LLMError("Unexpected " + connection.provider + " response: " + first(scrub_secrets(body, connection), 300));
    }
    const Json& choice = answer["choices"][0];
    const Json message = choice.is_object() && choice.contains("message") ? choice["message"] : Json();
    const Json content = message.is_object() && message.contains("content") ? message["content"] : Json();
    std::string joined;
    if (content.is_array()) {
      for (const Json& part : content) {
        const std::string type = text_member(part, "type");
        if (type == "text" || type == "output_text") joined += text_member(part, "text");
      }
    } else if (content.is_string()) {
      joined = content.get<std::string>();
    } else if (!content.is_null()) {
      joined = content.dump();
    }
    result.text = text::trim(joined);
    result.finish_reason = text_member(choice, "finish_reason");
  }
  if (answer.is_object() && answer.contains("usage") && answer["usage"].is_object()) {
    result.prompt_tokens = count_of(answer["usage"], "prompt_tokens", "input_tokens");
    result.completion_tokens = count_of(answer["usage"], "completion_tokens", "output_tokens");
  }
  return result;
}

// One attempt's failure: its message and whether another attempt may help.
struct Failure {
  std::string message;
  bool retry = false;
};

[[noreturn]] void raise_recorded(const LLMError& error, const Connection& connection) {
  std::rethrow_exception(record_failure(error, connection));
}

std::size_t balanced_end(std::string_view text, std::size_t start) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

std::optional<Json> first_object_in(std::string_view text) {
  for (std::size_t start = text.find('{'); start != std::string_view::npos; start = text.find('{', start + 1)) {
    const std::size_t end = balanced_end(text, start);
    if (end == std::string_view::npos) continue;
    Json span = Json::parse(text.substr(start, end - start), nullptr, false);
    if (!span.is_discarded() && span.is_object()) return span;
  }
  return std::nullopt;
}

}  // namespace

bool Connection::is_local() const { return providers::is_local(provider); }

std::string Connection::describe() const { return provider + " / " + (model.empty() ? "(no model set)" : model); }

Connection resolve_connection(std::string_view provider, const nlohmann::json& config, double temperature) {
  const providers::ProviderInfo& row = providers::info(provider);
  Connection connection;
  connection.provider = std::string(provider);
  const Json settings = config.is_object() ? config : Json::object();

  std::string base = text::trim(text_member(settings, "base_url"));
  if (base.empty()) base = row.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  connection.base_url = base;

  connection.model = text::trim(text_member(settings, "model"));
  if (connection.model.empty()) connection.model = row.default_model;

  connection.max_output_tokens = row.max_output_tokens > 0 ? row.max_output_tokens : 8192;
  if (auto cap = settings.find("max_output_tokens"); cap != settings.end()) {
    long long value = 0;
    bool whole = false;
    if (cap->is_number_integer()) {
      value = cap->get<long long>();
      whole = true;
    } else if (cap->is_string()) {
      whole = text::parse_whole_number(text::trim(cap->get<std::string>()), value);
    }
    connection.max_output_tokens = whole && value > 0 && value <= 1'000'000 ? static_cast<int>(value) : 8192;
  }

  std::vector<std::string> keys;
  if (auto listed = settings.find("api_keys"); listed != settings.end() && listed->is_array()) {
    for (const Json& key : *listed) {
      if (!key.is_string()) continue;
      std::string cleaned = text::trim(key.get<std::string>());
      if (!cleaned.empty()) keys.push_back(std::move(cleaned));
    }
  }
  if (!keys.empty()) {
    thread_local std::mt19937 random{std::random_device{}()};
    connection.api_key = keys[std::uniform_int_distribution<std::size_t>(0, keys.size() - 1)(random)];
  }

  connection.json_mode = row.json_mode && !row.local;
  connection.api_style = row.api_style.empty() ? "openai" : row.api_style;
  connection.temperature = temperature;
  if (auto extra = settings.find("extra"); extra != settings.end() && extra->is_object()) connection.extra = *extra;
  return connection;
}

void validate_connection(const Connection& connection) {
  const std::string& provider = connection.provider;
  if (text::trim(provider).empty()) throw LLMNotConfigured("Choose an AI provider in Settings.");
  if (providers::requires_api_key(provider) && connection.api_key.empty()) {
    throw LLMNotConfigured(text::trim(provider + " needs an API key. " + providers::install_guide_text(provider)));
  }
  if (connection.base_url.empty()) {
    throw LLMNotConfigured(provider + " has no web address configured - set it in Settings.");
  }
  if (connection.model.empty()) {
    throw LLMNotConfigured(provider + " has no model name configured - set it in Settings.");
  }
}

nlohmann::ordered_json build_payload(const Connection& connection, std::string_view system_prompt,
                                     std::string_view user_content, bool json_requested, int max_tokens) {
  const int limit = limit_for(connection, max_tokens);
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["model"] = connection.model;
  if (connection.api_style == "anthropic") {
    payload["max_tokens"] = limit;
    payload["temperature"] = connection.temperature;
    payload["system"] = std::string(system_prompt);
    payload["messages"] = nlohmann::ordered_json::array(
        {nlohmann::ordered_json{{"role", "user"}, {"content", std::string(user_content)}}});
    return payload;
  }
  payload["messages"] = nlohmann::ordered_json::array(
      {nlohmann::ordered_json{{"role", "system"}, {"content", std::string(system_prompt)}},
       nlohmann::ordered_json{{"role", "user"}, {"content", std::string(user_content)}}});
  if (is_reasoning_model(connection)) {
    payload["max_completion_tokens"] = limit;
  } else {
    payload["temperature"] = connection.temperature;
    payload["max_tokens"] = limit;
  }
  if (json_requested && connection.json_mode) payload["response_format"] = {{"type", "json_object"}};
  if (connection.provider == "DeepSeek") payload["thinking"] = {{"type", "disabled"}};
  return payload;
}

std::vector<std::pair<std::string, std::string>> build_headers(const Connection& connection) {
  std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"},
                                                              {"User-Agent", https_client::user_agent()}};
  if (connection.api_style == "anthropic") {
    headers.emplace_back("x-api-key", connection.api_key);
    headers.emplace_back("anthropic-version", "2023-06-01");
  } else if (!connection.api_key.empty()) {
    headers.emplace_back("Authorization", "Bearer " + connection.api_key);
  }
  return headers;
}

LLMResult chat(const Connection& connection, std::string_view system_prompt, std::string_view user_content,
               const CallOptions& options) {
  validate_connection(connection);  // LLMNotConfigured: never logged
  const std::string& provider = connection.provider;
  const int limit = limit_for(connection, options.max_tokens);

  https_client::Request request;
  request.method = "POST";
  request.url = connection.base_url + (connection.api_style == "anthropic" ? "/messages" : "/chat/completions");
  request.headers = build_headers(connection);
  request.body = build_payload(connection, system_prompt, user_content, options.json_mode, options.max_tokens)
                     .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  request.timeout = options.timeout;
  request.follow_redirects = false;     // a 3xx is an error: the key must not travel on
  request.allow_plain_loopback = true;  // a model server on this computer; anything else needs https://

  std::string last_failure;
  for (int attempt = 0; attempt < MAX_RETRIES; ++attempt) {
    Failure failure;
    try {
      const https_client::Response response = https_client::send(request);
      if (response.status >= 200 && response.status < 300) {
        LLMResult result;
        try {
          result = read_answer(connection, response.body);
        } catch (const LLMError& error) {
          raise_recorded(LLMError(scrub_secrets(error.what(), connection)), connection);
        }
        if ((result.finish_reason == "length" || result.finish_reason == "max_tokens") && !result.text.empty()) {
          raise_recorded(LLMTruncated(provider + " stopped at the " + std::to_string(limit) +
                                      "-token limit, so the answer was incomplete. Raise the limit in Settings or "
                                      "ask for something narrower."),
                         connection);
        }
        if (result.text.empty()) raise_recorded(LLMError(provider + " returned an empty response."), connection);
        return result;
      }
      const std::string detail = first(text::trim(scrub_secrets(decoded(response.body), connection)), 400);
      std::string message = provider + " error " + std::to_string(response.status) + ".";
      if (const std::string hint = hint_for(response.status); !hint.empty()) message += " " + hint;
      if (!detail.empty()) message += " " + detail;
      failure = Failure{message, is_retryable(response.status)};
    } catch (const https_client::TransferError& error) {
      if (error.kind == Kind::connect || error.kind == Kind::timeout) {
        failure = Failure{"Cannot reach " + provider + ": " + error.what(), true};
      } else if (error.kind == Kind::not_https) {
        raise_recorded(LLMError(provider + " is set to a plain http:// address on another computer. Quorva sends "
                                           "requests only over https://, except to a model server on this computer."),
                       connection);
      } else {
        raise_recorded(
            LLMError(scrub_secrets("Unexpected error talking to " + provider + ": " + error.what(), connection)),
            connection);
      }
    }
    last_failure = scrub_secrets(failure.message, connection);
    if (!failure.retry || attempt + 1 == MAX_RETRIES) break;
    const std::chrono::milliseconds pause(1500 << attempt);
    if (options.wait) {
      options.wait(pause);
    } else {
      std::this_thread::sleep_for(pause);
    }
  }
  raise_recorded(LLMError(last_failure), connection);
}

std::pair<nlohmann::json, LLMResult> chat_json(const Connection& connection, std::string_view system_prompt,
                                               std::string_view user_content, CallOptions options) {
  options.json_mode = true;
  LLMResult result = chat(connection, system_prompt, user_content, options);
  try {
    return {extract_json(result.text), std::move(result)};
  } catch (const LLMError& error) {
    raise_recorded(LLMError(scrub_secrets(error.what(), connection)), connection);
  }
}

nlohmann::json extract_json(std::string_view text) {
  const std::string reply = text::trim(text);
  if (reply.empty()) throw LLMError("The model returned an empty response.");
  std::string candidate = reply;
  if (const std::size_t open = reply.find("```"); open != std::string::npos) {
    std::size_t start = open + 3;
    if (text::to_lower(reply.substr(start, 4)) == "json") start += 4;
    if (const std::size_t close = reply.find("```", start); close != std::string::npos) {
      candidate = text::trim(std::string_view(reply).substr(start, close - start));
    }
  }
  Json parsed = Json::parse(candidate, nullptr, false);
  if (!parsed.is_discarded() && parsed.is_object()) return parsed;
  if (!parsed.is_discarded() && parsed.is_array()) return Json{{"items", std::move(parsed)}};
  if (auto found = first_object_in(candidate)) return *found;
  if (candidate != reply) {
    if (auto found = first_object_in(reply)) return *found;
  }
  throw LLMError("The model did not return usable JSON. It said: " + first(text, 300));
}

LLMResult ping(const Connection& connection, const CallOptions& options) {
  CallOptions call = options;
  call.json_mode = false;
  call.max_tokens = 32;
  call.timeout = std::chrono::seconds(60);
  if (options.timeout < REQUEST_TIMEOUT) call.timeout = std::min(call.timeout, options.timeout);
  return chat(connection, "You are a connection test. Reply with exactly: connected", "Reply with exactly: connected",
              call);
}

std::string mask_api_key(std::string_view key) {
  std::size_t characters = 0;
  for (unsigned char c : key) characters += (c & 0xC0) != 0x80 ? 1 : 0;
  if (characters <= 4) return std::string(key);
  std::size_t start = key.size();
  for (std::size_t seen = 0; seen < 4;) {
    --start;
    if ((static_cast<unsigned char>(key[start]) & 0xC0) != 0x80) ++seen;
  }
  return "..." + std::string(key.substr(start));
}

std::string scrub_secrets(std::string_view text, const Connection& connection) {
  std::string out(text);
  std::vector<std::string> secrets;
  auto add = [&](const std::string& secret) {
    if (secret.empty()) return;
    secrets.push_back(secret);
    const std::string quoted = Json(secret).dump(-1, ' ', false, Json::error_handler_t::replace);
    secrets.push_back(quoted.substr(1, quoted.size() - 2));
    secrets.push_back(percent_encoded(secret));
  };
  add(text::trim(connection.api_key));
  const std::string_view userinfo = userinfo_of(connection.base_url);
  if (!userinfo.empty()) {
    add(std::string(userinfo));
    add(percent_decoded(userinfo));
    if (const std::size_t colon = userinfo.find(':'); colon != std::string_view::npos) {
      add(std::string(userinfo.substr(colon + 1)));
      add(percent_decoded(userinfo.substr(colon + 1)));
    }
  }
  // Longest first, so a secret holding another is removed whole.
  std::sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const std::string& secret : secrets) remove_all(out, secret);
  return out;
}

std::string safe_endpoint(std::string_view base_url) {
  const std::string_view userinfo = userinfo_of(base_url);
  if (userinfo.empty()) return std::string(base_url);
  const std::size_t at = static_cast<std::size_t>(userinfo.data() - base_url.data());
  return std::string(base_url.substr(0, at)) + std::string(REMOVED) +
         std::string(base_url.substr(at + userinfo.size()));
}

std::exception_ptr record_failure(const LLMError& error, const Connection& connection) {
  if (dynamic_cast<const LLMNotConfigured*>(&error) != nullptr) return std::make_exception_ptr(error);
  const bool truncated = dynamic_cast<const LLMTruncated*>(&error) != nullptr;
  const std::string message = scrub_secrets(error.what(), connection);
  auto same_kind = [&](const std::string& text) {
    return truncated ? std::make_exception_ptr(LLMTruncated(text)) : std::make_exception_ptr(LLMError(text));
  };
  const std::string note = "provider: " + connection.provider + "\nmodel: " + connection.model +
                           "\nendpoint: " + scrub_secrets(safe_endpoint(connection.base_url), connection);
  const std::string reference = truncated ? logs::capture(LLMTruncated(message), nullptr, "ai", note)
                                          : logs::capture(LLMError(message), nullptr, "ai", note);
  if (!logs::last_capture_written()) return same_kind(message);
  return same_kind(message + " Reference " + reference +
                   " - the full detail is in Settings, under Logs & diagnostics.");
}

}  // namespace quorva::chat
