#pragma once
// The only way the program talks to a language model. One path serves every vendor with an
// OpenAI-compatible chat-completions interface, one branch the messages interface. A call sends one
// system prompt and one user message, caps the answer's length, retries passing failures with
// growing waits, refuses to pass off a cut-short answer as whole, and reads JSON out of a reply for
// the features that fill in a form. Keys are sent only over https://, or over plain http:// to a
// model server on this computer; redirects are never followed; the text of every failure is
// cleared of the connection's key and of any user:password in its address before it is logged or
// shown. The client keeps no shared state: a call runs, and waits, in the request that made it.

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/user_error.hpp"

namespace quorva::chat {

// Statuses worth asking again for.
inline constexpr int RETRYABLE_STATUS[] = {408, 409, 425, 429, 500, 502, 503, 504};
inline constexpr int MAX_RETRIES = 3;  // attempts in all
inline constexpr std::chrono::seconds REQUEST_TIMEOUT{180};

// Any provider failure; the message is a sentence for the user, shown as it is.
struct LLMError : UserError {
  using UserError::UserError;
};
// The assistant is off or has no usable connection. Never written to the failure log.
struct LLMNotConfigured : LLMError {
  using LLMError::LLMError;
};
// The model hit its output cap before finishing.
struct LLMTruncated : LLMError {
  using LLMError::LLMError;
};

// Where and how one feature call talks to a model; resolved once per call.
struct Connection {
  std::string provider;  // a key of the provider table; an unknown one acts as OpenAI-compatible with no defaults
  std::string base_url;  // trimmed, no trailing "/"
  std::string model;
  std::string api_key;  // "" for none
  int max_output_tokens = 8192;
  bool json_mode = false;  // the provider accepts the JSON response format
  std::string api_style = "openai";
  double temperature = 0.2;
  nlohmann::json extra = nlohmann::json::object();  // further options, carried but not sent

  bool is_local() const;
  // "{provider} / {model}", "(no model set)" for an empty model.
  std::string describe() const;
};

// One answer.
struct LLMResult {
  std::string text, provider, model;
  std::string finish_reason;  // "" when absent
  long long prompt_tokens = 0, completion_tokens = 0;
};

// How one call is made. `max_tokens` (when above 0) lowers the connection's cap for this call; it
// never raises it. `wait` sleeps before a retry: tests pass one that only records.
struct CallOptions {
  bool json_mode = false;
  int max_tokens = 0;
  std::chrono::milliseconds timeout = REQUEST_TIMEOUT;
  std::function<void(std::chrono::milliseconds)> wait;  // empty: sleep this thread
};

// A connection from the provider table and a configuration object with optional members
// `base_url`, `model`, `max_output_tokens`, `api_keys` (a list; one of its non-blank texts is
// chosen at random, so several keys share the load) and `extra`.
Connection resolve_connection(std::string_view provider, const nlohmann::json& config, double temperature = 0.2);

// Throws LLMNotConfigured naming the first thing missing: the provider, its key, its address, its
// model.
void validate_connection(const Connection& connection);

// The request body, members in the order the interfaces document.
nlohmann::ordered_json build_payload(const Connection& connection, std::string_view system_prompt,
                                     std::string_view user_content, bool json_requested, int max_tokens);

// The request headers, in the order sent.
std::vector<std::pair<std::string, std::string>> build_headers(const Connection& connection);

// One completion: validates, sends, retries, guards against truncation. Throws an LLMError (its
// message with a failure-log reference unless it is LLMNotConfigured).
LLMResult chat(const Connection& connection, std::string_view system_prompt, std::string_view user_content,
               const CallOptions& options = {});

// `chat` with JSON mode asked for, then extract_json on the text (whose failure is recorded too).
std::pair<nlohmann::json, LLMResult> chat_json(const Connection& connection, std::string_view system_prompt,
                                               std::string_view user_content, CallOptions options = {});

// The first JSON object in a model's reply: a fenced block's content, else the whole text, else the
// first balanced {...} span that parses as an object. An array alone becomes {"items": [...]}.
// Throws LLMError when there is none.
nlohmann::json extract_json(std::string_view text);

// The smallest call, for the connection test: capped at 32 tokens, 60 seconds.
LLMResult ping(const Connection& connection, const CallOptions& options = {});

// The key itself when it has 4 characters or fewer, else "..." and its last 4.
std::string mask_api_key(std::string_view key);

// The text with the connection's key (as written, JSON-escaped and percent-encoded) and any
// user:password of its address replaced by "[removed]".
std::string scrub_secrets(std::string_view text, const Connection& connection);

// The base address with any user:password replaced by "[removed]".
std::string safe_endpoint(std::string_view base_url);

// Writes the failure to the failure log (kind "ai", a note naming provider, model and endpoint)
// and returns an error of the same kind whose message ends with its reference.
// LLMNotConfigured comes back untouched; so does any error when the log cannot take it.
std::exception_ptr record_failure(const LLMError& error, const Connection& connection);

}  // namespace quorva::chat
