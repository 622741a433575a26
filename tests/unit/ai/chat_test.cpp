// The chat client against a fake provider on loopback: the exact requests of both interfaces, the
// retries and their waits, refusals, truncation, bodies that are not answers, the failure log, and
// keys kept out of every message and the log.

#include "services/ai/chat/chat.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../temp_folder.hpp"
#include "core/network.hpp"
#include "fake_provider.hpp"
#include "services/frame/https_client/https_client.hpp"
#include "services/frame/logs/logs.hpp"

namespace quorva::chat {

namespace {

using testing::anthropic_reply;
using testing::FakeProvider;
using testing::FakeReply;
using testing::openai_reply;
using Waits = std::vector<std::chrono::milliseconds>;
using namespace std::chrono_literals;

std::string read_text(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

// A configured failure log in a temporary folder, and a fake provider.
class Chat : public ::testing::Test {
 protected:
  void SetUp() override {
    logs::LogSettings settings;
    settings.log_file = folder.path / "quorva.log";
    settings.data_dir = folder.path;
    logs::reset_for_tests();
    logs::configure(settings);
  }
  void TearDown() override { logs::reset_for_tests(); }

  std::string log_text() { return read_text(folder.path / "quorva.log"); }

  // A connection to the fake for `provider`, its base path appended.
  Connection to_fake(const std::string& provider, const std::string& path, nlohmann::json config = {}) {
    if (!config.is_object()) config = nlohmann::json::object();
    config["base_url"] = fake.base() + path;
    if (!config.contains("api_keys")) config["api_keys"] = {"sk-test-0123456789abcdefghij"};
    return resolve_connection(provider, config);
  }

  // Options whose waits are recorded, not slept.
  CallOptions recorded(Waits& waits) {
    CallOptions options;
    options.timeout = 5s;
    options.wait = [&waits](std::chrono::milliseconds pause) { waits.push_back(pause); };
    return options;
  }

  // The message of the LLMError a call ends in ("" when it succeeds).
  template <typename Error = LLMError, typename Call>
  std::string failure_of(Call&& call) {
    try {
      call();
    } catch (const Error& error) {
      return error.what();
    }
    return "";
  }

  quorva::testing::TempFolder folder;
  FakeProvider fake;
};

const std::string reference_tail = " - the full detail is in Settings, under Logs & diagnostics.";

TEST_F(Chat, SendsEachInterfaceItsExactRequest) {
  struct Case {
    std::string provider, path, model;
    bool json;
    int max_tokens;
    bool with_key;
    std::string expected_path, expected_body;
  };
  const std::string messages =
      R"("messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"How is the year going?"}])";
  const std::vector<Case> cases = {
      {"DeepSeek", "", "", true, 0, true, "/chat/completions",
       R"({"model":"deepseek-flash",)" + messages +
           R"(,"temperature":0.2,"max_tokens":8192,"response_format":{"type":"json_object"},"thinking":{"type":"disabled"}})"},
      {"OpenAI", "/v1", "o3-mini", true, 900, true, "/v1/chat/completions",
       R"({"model":"o3-mini",)" + messages +
           R"(,"max_completion_tokens":900,"response_format":{"type":"json_object"}})"},
      {"OpenAI", "/v1", "gpt-4.1", false, 0, true, "/v1/chat/completions",
       R"({"model":"gpt-4.1",)" + messages + R"(,"temperature":0.2,"max_tokens":16384})"},
      {"Ollama (Local)", "/v1", "", true, 0, false, "/v1/chat/completions",
       R"({"model":"llama3.2:3b",)" + messages + R"(,"temperature":0.2,"max_tokens":4096})"},
      {"Custom (OpenAI-compatible)", "/gw", "house-model", true, 0, false, "/gw/chat/completions",
       R"({"model":"house-model",)" + messages + R"(,"temperature":0.2,"max_tokens":8192})"},
      {"Anthropic", "/v1", "", true, 1200, true, "/v1/messages",
       R"({"model":"claude-sonnet-4-20250514","max_tokens":1200,"temperature":0.2,"system":"Be brief.",)"
       R"("messages":[{"role":"user","content":"How is the year going?"}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider + " " + c.model);
    nlohmann::json config = nlohmann::json::object();
    if (!c.model.empty()) config["model"] = c.model;
    config["api_keys"] = c.with_key ? nlohmann::json{"sk-test-0123456789abcdefghij"} : nlohmann::json::array();
    const Connection connection = to_fake(c.provider, c.path, config);
    fake.answer_always(connection.api_style == "anthropic" ? anthropic_reply("Fine.") : openai_reply("Fine."));
    Waits waits;
    CallOptions options = recorded(waits);
    options.json_mode = c.json;
    options.max_tokens = c.max_tokens;
    const std::size_t before = fake.calls().size();
    const LLMResult result = chat(connection, "Be brief.", "How is the year going?", options);
    EXPECT_EQ("Fine.", result.text);
    ASSERT_EQ(before + 1, fake.calls().size());
    testing::FakeCall call = fake.calls().back();
    EXPECT_EQ(c.expected_path, call.path);
    EXPECT_EQ(c.expected_body, call.body);
    EXPECT_EQ("application/json", call.headers["content-type"]);
    EXPECT_EQ(https_client::user_agent(), call.headers["user-agent"]);
    if (connection.api_style == "anthropic") {
      EXPECT_EQ("sk-test-0123456789abcdefghij", call.headers["x-api-key"]);
      EXPECT_EQ("2023-06-01", call.headers["anthropic-version"]);
      EXPECT_EQ(0u, call.headers.count("authorization"));
    } else if (c.with_key) {
      EXPECT_EQ("Bearer sk-test-0123456789abcdefghij", call.headers["authorization"]);
    } else {
      EXPECT_EQ(0u, call.headers.count("authorization")) << "no key, no header";
    }
  }
}

TEST_F(Chat, ReadsAnswersOfBothShapes) {
  const Connection openai = to_fake("Mistral", "/v1");
  fake.queue(
      FakeReply{200, R"({"choices":[{"message":{"content":[{"type":"text","text":"Sales "},)"
                     R"({"type":"image","text":"x"},{"type":"output_text","text":"rose. "}]},"finish_reason":"stop"}],)"
                     R"("usage":{"input_tokens":3,"output_tokens":4}})"});
  LLMResult result = chat(openai, "s", "u");
  EXPECT_EQ("Sales rose.", result.text);
  EXPECT_EQ("stop", result.finish_reason);
  EXPECT_EQ(3, result.prompt_tokens);
  EXPECT_EQ(4, result.completion_tokens);
  EXPECT_EQ("Mistral", result.provider);
  EXPECT_EQ("mistral-large-latest", result.model);

  const Connection anthropic = to_fake("Anthropic", "/v1");
  fake.queue(FakeReply{200, R"({"content":[{"type":"text","text":" One."},{"type":"tool_use","text":"no"},)"
                            R"({"type":"text","text":""},{"type":"text","text":"Two. "}],"stop_reason":"end_turn"})"});
  result = chat(anthropic, "s", "u");
  EXPECT_EQ("One.\nTwo.", result.text);
  EXPECT_EQ("end_turn", result.finish_reason);
  EXPECT_EQ(0, result.prompt_tokens);
}

TEST_F(Chat, RetriesPassingFailuresWithGrowingWaits) {
  const Connection connection = to_fake("DeepSeek", "");
  fake.queue(FakeReply{503, "busy"});
  fake.queue(FakeReply{503, "busy"});
  fake.queue(openai_reply("Third time lucky."));
  Waits waits;
  EXPECT_EQ("Third time lucky.", chat(connection, "s", "u", recorded(waits)).text);
  EXPECT_EQ((Waits{1500ms, 3000ms}), waits);
  EXPECT_EQ(3u, fake.calls().size());

  fake.answer_always(FakeReply{503, "still busy"});
  waits.clear();
  const std::string message = failure_of([&] { chat(connection, "s", "u", recorded(waits)); });
  EXPECT_EQ(0u, message.rfind("DeepSeek error 503. still busy Reference ERR-", 0)) << message;
  EXPECT_NE(std::string::npos, message.find(reference_tail));
  EXPECT_EQ((Waits{1500ms, 3000ms}), waits);
  EXPECT_EQ(6u, fake.calls().size());
  const std::string log = log_text();
  EXPECT_NE(std::string::npos, log.find("DeepSeek error 503. still busy"));
  EXPECT_NE(std::string::npos, log.find("provider: DeepSeek"));
  EXPECT_NE(std::string::npos, log.find("endpoint: " + fake.base()));
}

TEST_F(Chat, RefusalsAreTriedOnceWithTheirHint) {
  const std::string long_body = std::string(380, 'x') + "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  struct Case {
    int status;
    std::string expected_start;
    std::size_t attempts;
  };
  const std::vector<Case> cases = {
      {401, "DeepSeek error 401. The API key was rejected - check it in Settings. " + long_body.substr(0, 400), 1},
      {402, "DeepSeek error 402. The account has no credit left. " + long_body.substr(0, 400), 1},
      {404, "DeepSeek error 404. The model name may not exist for this account. " + long_body.substr(0, 400), 1},
      {400, "DeepSeek error 400. " + long_body.substr(0, 400), 1},
      {302, "DeepSeek error 302. " + long_body.substr(0, 400), 1},  // a redirect is not followed
      {429, "DeepSeek error 429. Rate limit reached - wait a moment and try again. " + long_body.substr(0, 400), 3},
  };
  const Connection connection = to_fake("DeepSeek", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    fake.answer_always(FakeReply{c.status, long_body, "text/plain", 0, {{"Location", fake.base() + "/elsewhere"}}});
    const std::size_t before = fake.calls().size();
    Waits waits;
    const std::string message = failure_of([&] { chat(connection, "s", "u", recorded(waits)); });
    EXPECT_EQ(c.expected_start + " Reference ERR-", message.substr(0, c.expected_start.size() + 15));
    EXPECT_EQ(c.attempts, fake.calls().size() - before);
    for (std::size_t i = before; i < fake.calls().size(); ++i) EXPECT_NE("/elsewhere", fake.calls()[i].path);
  }
}

TEST_F(Chat, AProviderThatIsDownOrSlowIsTriedThreeTimes) {
  nlohmann::json config = {{"base_url", "http://127.0.0.1:" + std::to_string(network::pick_free_port("127.0.0.1"))},
                           {"api_keys", {"sk-test-0123456789abcdefghij"}}};
  Waits waits;
  std::string message = failure_of([&] { chat(resolve_connection("DeepSeek", config), "s", "u", recorded(waits)); });
  EXPECT_EQ(0u, message.rfind("Cannot reach DeepSeek: ", 0)) << message;
  EXPECT_NE(std::string::npos, message.find(" Reference ERR-"));
  EXPECT_EQ((Waits{1500ms, 3000ms}), waits);

  fake.answer_always(FakeReply{200, openai_reply("late").body, "application/json", 700});
  waits.clear();
  CallOptions options = recorded(waits);
  options.timeout = 150ms;
  message = failure_of([&] { chat(to_fake("DeepSeek", ""), "s", "u", options); });
  EXPECT_EQ(0u, message.rfind("Cannot reach DeepSeek: ", 0)) << message;
  EXPECT_EQ(3u, fake.calls().size());
  EXPECT_EQ(2u, waits.size());
}

TEST_F(Chat, TruncatedAnswersAreRefusedNamingTheCapSent) {
  Waits waits;
  CallOptions own_cap = recorded(waits);
  own_cap.max_tokens = 900;
  const Connection deepseek = to_fake("DeepSeek", "");
  fake.queue(openai_reply("The year so far", "length"));
  EXPECT_EQ(0u, failure_of<LLMTruncated>([&] { chat(deepseek, "s", "u", own_cap); })
                    .rfind("DeepSeek stopped at the 900-token limit, so the answer was incomplete. Raise the limit in "
                           "Settings or ask for something narrower. Reference ERR-",
                           0));
  fake.queue(anthropic_reply("Half an answer", "max_tokens"));
  EXPECT_EQ(0u, failure_of<LLMTruncated>([&] {
                  chat(to_fake("Anthropic", "/v1"), "s", "u", recorded(waits));
                }).rfind("Anthropic stopped at the 16384-token limit", 0));
  CallOptions above_cap = recorded(waits);
  above_cap.max_tokens = 50000;  // a call's own cap never raises the connection's
  fake.queue(openai_reply("More", "length"));
  EXPECT_EQ(0u, failure_of<LLMTruncated>([&] {
                  chat(deepseek, "s", "u", above_cap);
                }).rfind("DeepSeek stopped at the 8192-token limit", 0));
  EXPECT_NE(std::string::npos, fake.calls().back().body.find(R"("max_tokens":8192)"));

  fake.queue(openai_reply("", "length"));
  EXPECT_EQ(0u, failure_of([&] {
                  chat(deepseek, "s", "u", own_cap);
                }).rfind("DeepSeek returned an empty response. Reference ERR-", 0));
  EXPECT_TRUE(waits.empty()) << "none of these is retried";
}

TEST_F(Chat, BodiesThatAreNotAnswersFailAtOnce) {
  const std::string long_html = "<html>" + std::string(400, 'h') + "</html>";
  struct Case {
    std::string body, expected_start;
  };
  const std::vector<Case> cases = {
      {long_html, "DeepSeek returned a non-JSON response: " + long_html.substr(0, 300) + " Reference ERR-"},
      {"\xff\xfe not json", "DeepSeek returned a non-JSON response: \xEF\xBF\xBD\xEF\xBF\xBD not json Reference"},
      {R"({"choices":[]})", R"(Unexpected DeepSeek response: {"choices":[]} Reference ERR-)"},
      {R"({"error":"none"})", R"(Unexpected DeepSeek response: {"error":"none"} Reference ERR-)"},
  };
  const Connection connection = to_fake("DeepSeek", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    fake.answer_always(FakeReply{200, c.body});
    const std::size_t before = fake.calls().size();
    Waits waits;
    const std::string message = failure_of([&] { chat(connection, "s", "u", recorded(waits)); });
    EXPECT_EQ(c.expected_start, message.substr(0, c.expected_start.size()));
    EXPECT_EQ(1u, fake.calls().size() - before);
  }
}

TEST_F(Chat, KeysAndAddressPasswordsNeverReachAMessageOrTheLog) {
  // Shapes the log's own scrubber does not know: only the connection knows they are secret.
  const std::string key = R"(Qv"odd\key/with spaces+=)";
  const std::string password = "hunter2-Pa55";
  nlohmann::json config = {
      {"base_url", "http://gateway-user:" + password + "@127.0.0.1:" + std::to_string(fake.port()) + "/v1"},
      {"api_keys", {key}},
      {"model", "m"}};
  const Connection connection = resolve_connection("Custom (OpenAI-compatible)", config);
  const std::string escaped = nlohmann::json(key).dump().substr(1, nlohmann::json(key).dump().size() - 2);
  fake.answer_always(FakeReply{400, R"({"error":"bad key )" + escaped + " raw " + key +
                                        " from gateway-user:" + password + " pass " + password +
                                        " encoded Qv%22odd%5Ckey%2Fwith%20spaces%2B%3D\"}"});
  Waits waits;
  const std::string message = failure_of([&] { chat(connection, "s", "u", recorded(waits)); });
  EXPECT_NE(
      std::string::npos,
      message.find(
          "error 400. {\"error\":\"bad key [removed] raw [removed] from [removed] pass [removed] encoded [removed]"))
      << message;
  fake.answer_always(FakeReply{200, "not json " + key + " " + password});
  const std::string non_json = failure_of([&] { chat(connection, "s", "u", recorded(waits)); });
  EXPECT_NE(std::string::npos, non_json.find("not json [removed] [removed]")) << non_json;
  // A key across the point where the detail is cut leaves no piece of itself behind.
  fake.answer_always(FakeReply{401, std::string(390, 'a') + key + " the end"});
  const std::string cut = failure_of([&] { chat(connection, "s", "u", recorded(waits)); });
  EXPECT_EQ(std::string::npos, cut.find("Qv\"o")) << cut;
  EXPECT_NE(std::string::npos, cut.find(std::string(390, 'a') + "[removed]")) << cut;
  const std::string log = log_text();
  for (const std::string& secret : {key, escaped, password, std::string("Qv%22odd")}) {
    EXPECT_EQ(std::string::npos, message.find(secret)) << secret;
    EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
  }
  EXPECT_NE(std::string::npos, log.find("endpoint: http://[removed]@127.0.0.1:")) << log;
  EXPECT_EQ("http://[removed]@127.0.0.1:8/v1", safe_endpoint("http://u:p@127.0.0.1:8/v1"));
}

TEST_F(Chat, NothingIsSentWithoutAUsableConnection) {
  struct Case {
    std::string provider;
    nlohmann::json config;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", nlohmann::json::object(), "Choose an AI provider in Settings."},
      {"DeepSeek", nlohmann::json::object(),
       "DeepSeek needs an API key. Create a key at https://platform.deepseek.com/api_keys"},
      {"Google Gemini",
       {{"api_keys", {"  ", 7}}},
       "Google Gemini needs an API key. Free key at https://aistudio.google.com/apikey"},
      {"Custom (OpenAI-compatible)",
       {{"model", "m"}},
       "Custom (OpenAI-compatible) has no web address configured - set it in Settings."},
      {"Custom (OpenAI-compatible)",
       {{"base_url", "http://127.0.0.1:9/v1"}},
       "Custom (OpenAI-compatible) has no model name configured - set it in Settings."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    EXPECT_EQ(c.expected,
              failure_of<LLMNotConfigured>([&] { chat(resolve_connection(c.provider, c.config), "s", "u"); }));
  }
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_EQ(std::string::npos, log_text().find("ERR-")) << "not configured is never logged";

  // A key goes over plain http:// only to this computer.
  const Connection remote = resolve_connection(
      "Custom (OpenAI-compatible)", {{"base_url", "http://192.0.2.10/v1"}, {"model", "m"}, {"api_keys", {"k-123456"}}});
  EXPECT_EQ(0u, failure_of([&] {
                  chat(remote, "s", "u");
                }).rfind("Custom (OpenAI-compatible) is set to a plain http:// address on another computer.", 0));
}

TEST_F(Chat, ChatJsonReadsTheObjectOrRecordsWhyNot) {
  fake.queue(openai_reply("Here you go:\n```json\n{\"account\": \"4-1000\"}\n```"));
  const auto [object, result] = chat_json(to_fake("DeepSeek", ""), "s", "u");
  EXPECT_EQ("4-1000", object.at("account"));
  EXPECT_NE(std::string::npos, fake.calls().back().body.find(R"("response_format":{"type":"json_object"})"));
  fake.queue(openai_reply("No idea, sorry."));
  EXPECT_EQ(0u, failure_of([&] {
                  chat_json(to_fake("DeepSeek", ""), "s", "u");
                }).rfind("The model did not return usable JSON. It said: No idea, sorry. Reference ERR-", 0));
  fake.queue(openai_reply("Kia ora"));
  EXPECT_EQ("Kia ora", ping(to_fake("Groq", "/openai/v1")).text);
  EXPECT_EQ(R"({"model":"openai/gpt-oss-120b","messages":[{"role":"system","content":"You are a connection test. )"
            R"(Reply with exactly: connected"},{"role":"user","content":"Reply with exactly: connected"}],)"
            R"("temperature":0.2,"max_tokens":32})",
            fake.calls().back().body);
}

TEST(ExtractJson, FindsTheFirstObject) {
  struct Case {
    std::string reply, expected;
  };
  const std::vector<Case> cases = {
      {"Here it is.\n```json\n{\"a\": 1}\n```\nThanks", R"({"a":1})"},
      {"```\n{\"a\": 2}\n```", R"({"a":2})"},
      {"  {\"a\": 3}  ", R"({"a":3})"},
      {"Sure! The result is {\"a\": {\"b\": \"}{\"}} and that is all.", R"({"a":{"b":"}{"}})"},
      {"Broken {\"a\": } then {\"c\": \"x\\\"}\"}", R"({"c":"x\"}"})"},
      {"[1, 2]", R"({"items":[1,2]})"},
      {"```json\n[{\"a\": 1}]\n```", R"({"items":[{"a":1}]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, extract_json(c.reply).dump()) << c.reply;

  auto message = [](const std::string& reply) {
    try {
      extract_json(reply);
    } catch (const LLMError& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  EXPECT_EQ("The model returned an empty response.", message(" \n "));
  EXPECT_EQ("The model did not return usable JSON. It said:  no { json here", message(" no { json here"));
  EXPECT_EQ("The model did not return usable JSON. It said: " + std::string(300, 'z'), message(std::string(400, 'z')));
}

TEST(Connections, ResolveFromTheTableAndTheSettings) {
  struct Case {
    std::string provider;
    nlohmann::json config;
    std::string base_url, model;
    int cap;
    bool json_mode;
    std::string api_style;
  };
  const std::vector<Case> cases = {
      {"DeepSeek", nlohmann::json::object(), "https://api.deepseek.com", "deepseek-flash", 8192, true, "openai"},
      {"Anthropic",
       {{"max_output_tokens", 2000}},
       "https://api.anthropic.com/v1",
       "claude-sonnet-4-20250514",
       2000,
       false,
       "anthropic"},
      {"OpenAI",
       {{"max_output_tokens", 4000.5}, {"base_url", " https://proxy.example/v1// "}},
       "https://proxy.example/v1",
       "gpt-5",
       8192,
       true,
       "openai"},
      {"Groq",
       {{"max_output_tokens", "lots"}, {"model", " m2 "}},
       "https://api.groq.com/openai/v1",
       "m2",
       8192,
       true,
       "openai"},
      {"Ollama (Local)", nlohmann::json::object(), "http://127.0.0.1:11434/v1", "llama3.2:3b", 4096, false, "openai"},
      {"Someone Else", nlohmann::json::object(), "", "", 8192, false, "openai"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    const Connection connection = resolve_connection(c.provider, c.config);
    EXPECT_EQ(c.base_url, connection.base_url);
    EXPECT_EQ(c.model, connection.model);
    EXPECT_EQ(c.cap, connection.max_output_tokens);
    EXPECT_EQ(c.json_mode, connection.json_mode);
    EXPECT_EQ(c.api_style, connection.api_style);
  }
  const Connection keyed = resolve_connection("xAI", {{"api_keys", {" ", 5, " xai-one "}}}, 0.7);
  EXPECT_EQ("xai-one", keyed.api_key);
  EXPECT_EQ(0.7, keyed.temperature);
  EXPECT_EQ("xAI / grok-4", keyed.describe());
  EXPECT_EQ("Custom (OpenAI-compatible) / (no model set)",
            resolve_connection("Custom (OpenAI-compatible)", {}).describe());

  for (const auto& [key, masked] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"abcd", "abcd"}, {"abcde", "...bcde"}, {"sk-0123456789wxyz", "...wxyz"}}) {
    EXPECT_EQ(masked, mask_api_key(key));
  }
}

}  // namespace

}  // namespace quorva::chat
