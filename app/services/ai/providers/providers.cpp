#include "services/ai/providers/providers.hpp"

#include <array>

#include "core/environment.hpp"
#include "core/text.hpp"

namespace quorva::providers {

namespace {

// What a saved key of a provider must look like (the vendor's published prefix and a length no
// real key is below).
struct KeyShape {
  std::string_view provider;
  std::string_view prefix;  // "" when the vendor has no fixed prefix
  std::size_t min_length;
};

constexpr std::array<KeyShape, 6> KEY_SHAPES = {{
    {"DeepSeek", "sk-", 24},
    {"OpenAI", "sk-", 20},
    {"Anthropic", "sk-ant-", 20},
    {"xAI", "xai-", 20},
    {"Groq", "gsk_", 20},
    {"Mistral", "", 20},
}};

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

void add_keys(std::vector<std::string>& keys, const std::optional<std::string>& value) {
  if (!value) return;
  for (const std::string& piece : text::split(*value, ',')) {
    std::string key = text::trim(piece);
    if (key.empty()) continue;
    bool seen = false;
    for (const std::string& kept : keys) seen = seen || kept == key;
    if (!seen) keys.push_back(std::move(key));
  }
}

}  // namespace

const std::vector<ProviderInfo>& PROVIDERS() {
  static const std::vector<ProviderInfo> table = {
      {"DeepSeek",
       "openai",
       "deepseek-flash",
       "https://api.deepseek.com",
       8192,
       true,
       false,
       "Low cost, good at structured bookkeeping tasks.",
       {"Create a key at https://platform.deepseek.com/api_keys"}},
      {"OpenAI",
       "openai",
       "gpt-5",
       "https://api.openai.com/v1",
       16384,
       true,
       false,
       "Strong general reasoning.",
       {"Create a key at https://platform.openai.com/api-keys"}},
      {"Anthropic",
       "anthropic",
       "claude-sonnet-4-20250514",
       "https://api.anthropic.com/v1",
       16384,
       false,
       false,
       "Careful, well-explained answers.",
       {"Create a key at https://console.anthropic.com/settings/keys"}},
      {"Google Gemini",
       "openai",
       "gemini-2.5-flash",
       "https://generativelanguage.googleapis.com/v1beta/openai",
       16384,
       false,
       false,
       "Generous free tier.",
       {"Free key at https://aistudio.google.com/apikey"}},
      {"xAI",
       "openai",
       "grok-4",
       "https://api.x.ai/v1",
       16384,
       false,
       false,
       "",
       {"Create a key at https://console.x.ai"}},
      {"Groq",
       "openai",
       "openai/gpt-oss-120b",
       "https://api.groq.com/openai/v1",
       8192,
       true,
       false,
       "Very fast.",
       {"Free key at https://console.groq.com/keys"}},
      {"Mistral",
       "openai",
       "mistral-large-latest",
       "https://api.mistral.ai/v1",
       8192,
       true,
       false,
       "",
       {"Create a key at https://console.mistral.ai/api-keys"}},
      {"Ollama (Local)",
       "openai",
       "llama3.2:3b",
       "http://127.0.0.1:11434/v1",
       4096,
       false,
       true,
       "Free and private.",
       {"Install Ollama from https://ollama.com/download", "Then run the command \"ollama pull llama3.2:3b\"",
        "Runs entirely on this computer - no key, nothing leaves your machine."}},
      {"Custom (OpenAI-compatible)",
       "openai",
       "",
       "",
       8192,
       false,
       true,
       "For gateways, proxies or self-hosted models.",
       {"Point this at any OpenAI-compatible endpoint and set the model name."}},
  };
  return table;
}

std::vector<std::string> provider_names() {
  std::vector<std::string> names;
  for (const ProviderInfo& row : PROVIDERS()) names.push_back(row.key);
  return names;
}

const ProviderInfo& info(std::string_view provider) {
  static const ProviderInfo empty{};
  for (const ProviderInfo& row : PROVIDERS()) {
    if (row.key == provider) return row;
  }
  return empty;
}

std::string default_model(std::string_view provider) { return info(provider).default_model; }

bool is_local(std::string_view provider) { return info(provider).local; }

bool requires_api_key(std::string_view provider) {
  const ProviderInfo& row = info(provider);
  return !row.key.empty() && !row.local;
}

std::string install_guide_text(std::string_view provider) {
  std::string out;
  for (const std::string& step : info(provider).install_guide) {
    if (!out.empty()) out += ' ';
    out += step;
  }
  return text::trim(out);
}

std::string key_variable(std::string_view provider) {
  std::string name = "QUORVA_";
  for (char c : text::to_upper(provider)) {
    if (c != ' ' && c != '(' && c != ')') name += c;
  }
  return name + "_API_KEYS";
}

std::vector<std::string> default_keys(std::string_view provider) {
  std::vector<std::string> keys;
  add_keys(keys, env::get(key_variable(provider).c_str()));
  if (provider == CUSTOM_PROVIDER) add_keys(keys, env::get("QUORVA_CUSTOM_API_KEYS"));
  return keys;
}

std::optional<std::string> key_problem(std::string_view provider, std::string_view key) {
  const std::string trimmed = text::trim(key);
  for (const KeyShape& shape : KEY_SHAPES) {
    if (shape.provider != provider) continue;
    const std::string name(provider);
    if (!shape.prefix.empty() && trimmed.rfind(shape.prefix, 0) != 0) {
      return "That does not look like a " + name + " key: they start with \"" + std::string(shape.prefix) +
             "\". Nothing was saved.";
    }
    const std::size_t length = character_count(trimmed);
    if (length < shape.min_length) {
      return "That " + name + " key is only " + std::to_string(length) + " characters. Keys from " + name +
             " are longer - the paste may have been cut short. Nothing was saved.";
    }
  }
  return std::nullopt;
}

}  // namespace quorva::providers
