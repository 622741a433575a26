#pragma once
// The language-model vendors the assistant can talk to, one row each: how to reach them, which
// interface family they speak, how long an answer may be, and what the settings screen says about
// them. Adding a vendor means adding a row here. Also the key checks that refuse an obviously
// cut-short paste, and the keys a user may supply through the environment instead of storing them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorva::providers {

inline constexpr std::string_view DEFAULT_PROVIDER = "DeepSeek";
inline constexpr std::string_view LOCAL_PROVIDER = "Ollama (Local)";
inline constexpr std::string_view CUSTOM_PROVIDER = "Custom (OpenAI-compatible)";

// One vendor. `key` is both the stored name and the label shown.
struct ProviderInfo {
  std::string key;
  std::string api_style;      // "openai" (chat completions) or "anthropic" (messages)
  std::string default_model;  // "" when the user must set it
  std::string base_url;       // the requests go to this + "/chat/completions" or "/messages"; "" when the user sets it
  int max_output_tokens = 0;  // the answer-length cap; 0 in the empty row of an unknown provider
  bool json_mode = false;     // accepts the JSON response format
  bool local = false;         // needs no key
  std::string note;           // "" when none is shown
  // Shown when a key is missing, one step per entry (cloud vendors: one step naming the page
  // where keys are made).
  std::vector<std::string> install_guide;
};

// The table, in the order the settings screen lists it.
const std::vector<ProviderInfo>& PROVIDERS();

// The provider keys in table order.
std::vector<std::string> provider_names();

// The row of `provider`, or an empty row (no key, no defaults) for an unknown one.
const ProviderInfo& info(std::string_view provider);
std::string default_model(std::string_view provider);
bool is_local(std::string_view provider);
// True for a known provider that is not local; an unknown provider is not asked for a key.
bool requires_api_key(std::string_view provider);

// The install guide as one sentence: its steps joined by a space, trimmed.
std::string install_guide_text(std::string_view provider);

// "QUORVA_" + the key upper-cased without spaces and parentheses + "_API_KEYS"
// ("QUORVA_GOOGLEGEMINI_API_KEYS").
std::string key_variable(std::string_view provider);

// The keys supplied through key_variable(provider): a comma-separated list, each trimmed, empty
// ones dropped. The custom provider's own variable holds a hyphen, which a shell cannot export, so
// QUORVA_CUSTOM_API_KEYS is read for it as well (its keys after those of the other, no repeats).
std::vector<std::string> default_keys(std::string_view provider);

// Why `key` (trimmed) cannot be a key of `provider`, as a sentence ending "Nothing was saved.";
// nothing when it fits the provider's shape or the provider has none.
std::optional<std::string> key_problem(std::string_view provider, std::string_view key);

}  // namespace quorva::providers
