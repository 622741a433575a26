// The provider table's lookups, the environment's keys and the checks of a pasted key.

#include "services/ai/providers/providers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorva::providers {

namespace {

TEST(Providers, TableLookups) {
  EXPECT_EQ((std::vector<std::string>{"DeepSeek", "OpenAI", "Anthropic", "Google Gemini", "xAI", "Groq", "Mistral",
                                      "Ollama (Local)", "Custom (OpenAI-compatible)"}),
            provider_names());
  EXPECT_EQ(DEFAULT_PROVIDER, provider_names().front());
  EXPECT_TRUE(requires_api_key("DeepSeek"));
  EXPECT_FALSE(requires_api_key("Ollama (Local)"));
  EXPECT_FALSE(requires_api_key("Custom (OpenAI-compatible)"));
  EXPECT_FALSE(requires_api_key("Nobody"));
  EXPECT_TRUE(is_local(LOCAL_PROVIDER));
  EXPECT_EQ("", info("Nobody").key);
  EXPECT_EQ("gemini-2.5-flash", default_model("Google Gemini"));
  EXPECT_EQ(
      "Install Ollama from https://ollama.com/download Then run the command \"ollama pull llama3.2:3b\" Runs entirely "
      "on this computer - no key, nothing leaves your machine.",
      install_guide_text("Ollama (Local)"));
}

TEST(Providers, KeysFromTheEnvironment) {
  EXPECT_EQ("QUORVA_DEEPSEEK_API_KEYS", key_variable("DeepSeek"));
  EXPECT_EQ("QUORVA_GOOGLEGEMINI_API_KEYS", key_variable("Google Gemini"));
  EXPECT_EQ("QUORVA_OLLAMALOCAL_API_KEYS", key_variable("Ollama (Local)"));
  setenv("QUORVA_GOOGLEGEMINI_API_KEYS", " AIza-one , ,AIza-two,", 1);
  EXPECT_EQ((std::vector<std::string>{"AIza-one", "AIza-two"}), default_keys("Google Gemini"));
  unsetenv("QUORVA_GOOGLEGEMINI_API_KEYS");
  EXPECT_TRUE(default_keys("Google Gemini").empty());

  // The custom provider's own variable cannot be exported from a shell; the short name can.
  setenv("QUORVA_CUSTOM_API_KEYS", "gw-1, gw-2", 1);
  setenv("QUORVA_CUSTOMOPENAI-COMPATIBLE_API_KEYS", "gw-2,gw-0", 1);
  EXPECT_EQ((std::vector<std::string>{"gw-2", "gw-0", "gw-1"}), default_keys("Custom (OpenAI-compatible)"));
  unsetenv("QUORVA_CUSTOMOPENAI-COMPATIBLE_API_KEYS");
  EXPECT_EQ((std::vector<std::string>{"gw-1", "gw-2"}), default_keys("Custom (OpenAI-compatible)"));
  unsetenv("QUORVA_CUSTOM_API_KEYS");
}

TEST(Providers, KeyProblems) {
  struct Case {
    std::string provider, key, expected;  // "" expected: no problem
  };
  const std::vector<Case> cases = {
      {"DeepSeek", " sk-0123456789abcdefghijklmn ", ""},
      {"DeepSeek", "sk-0123456789abcdefghij",
       "That DeepSeek key is only 23 characters. Keys from DeepSeek are longer - the paste may have been cut short. "
       "Nothing was saved."},
      {"OpenAI", "pk-0123456789abcdefghijkl",
       "That does not look like a OpenAI key: they start with \"sk-\". Nothing was saved."},
      {"Anthropic", "sk-0123456789abcdefghijkl",
       "That does not look like a Anthropic key: they start with \"sk-ant-\". Nothing was saved."},
      {"xAI", "xai-0123456789abcdef", ""},
      {"Groq", "gsk_short",
       "That Groq key is only 9 characters. Keys from Groq are longer - the paste may have been cut short. Nothing was "
       "saved."},
      {"Mistral", "anything-0123456789-x", ""},
      {"Mistral", "short",
       "That Mistral key is only 5 characters. Keys from Mistral are longer - the paste may have "
       "been cut short. Nothing was saved."},
      {"Google Gemini", "x", ""},
      {"Custom (OpenAI-compatible)", "x", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, key_problem(c.provider, c.key).value_or("")) << c.provider << " " << c.key;
  }
}

}  // namespace

}  // namespace quorva::providers
