// The diagnostics text: made to be pasted into an assistant, so it says what
// the software runs on, what went wrong lately and how the log ends.

#include "core/identity.hpp"
#include "services/frame/logs/logs.hpp"
#include "services/frame/logs/scrub.hpp"
#include "services/frame/logs/state.hpp"

namespace quorva::logs {
namespace {

constexpr std::size_t diagnostics_tail_lines = 200;

std::string item_text(const nlohmann::ordered_json& value) {
  return value.is_string() ? value.get<std::string>()
                           : value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string rstrip(std::string text) {
  while (!text.empty() && std::string_view(" \t\r\n\f\v").find(text.back()) != std::string_view::npos) {
    text.pop_back();
  }
  return text;
}

}  // namespace

std::string diagnostics(std::size_t limit) {
  auto settings = detail::configured_settings();
  std::vector<std::string> lines;
  lines.push_back("# " + std::string(identity::product_name) + " diagnostics");
  lines.push_back("");
  lines.push_back("## What this software is running on");
  const nlohmann::ordered_json environment = detail::environment(settings);
  for (const auto& [key, value] : environment.items()) {
    lines.push_back("- " + key + ": " + item_text(value));
  }

  lines.push_back("");
  lines.push_back("## Recent problems");
  std::vector<Entry> recent = entries(limit);
  if (recent.empty()) lines.push_back("- none recorded");
  for (const Entry& entry : recent) {
    lines.push_back("- " + entry.when + "  " + entry.ref + "  " + entry.kind + "  " + entry.summary);
  }

  std::string last_lines;
  for (const std::string& line : tail(diagnostics_tail_lines)) {
    if (!last_lines.empty()) last_lines += "\n";
    last_lines += rstrip(line);
  }
  lines.push_back("");
  lines.push_back("## The log");
  lines.push_back("Full log: " + (settings ? settings->log_file.string() : std::string()));
  lines.push_back("Last lines follow.");
  lines.push_back("");
  lines.push_back("```");
  lines.push_back(rstrip(last_lines));
  lines.push_back("```");
  lines.push_back("");
  lines.push_back("Please find the cause of the most recent problem, explain it in plain");
  lines.push_back("language, and tell me what to change or what to do next.");

  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\n";
    text += lines[i];
  }
  return scrub(text);
}

}  // namespace quorva::logs
