#include "web/renderer.hpp"

#include <cctype>
#include <fstream>
#include <sstream>

#include "core/clock.hpp"
#include "core/environment.hpp"
#include "core/identity.hpp"
#include "core/text.hpp"
#include "services/practice/updates/updates.hpp"
#include "web/guard.hpp"
#include "web/navigation.hpp"
#include "web/static_files.hpp"

namespace quorva::web {

using nlohmann::json;

Renderer::Renderer(const std::filesystem::path& templates_dir, std::filesystem::path static_dir,
                   db::ConnectionPool& pool)
    : environment_(std::make_unique<tmpl::Environment>(templates_dir)),
      static_dir_(std::move(static_dir)),
      pool_(pool) {
  install_filters_and_globals(*environment_);
  // static_url('css/quorva.css'): the file's content address, which browsers may keep.
  environment_->add_function("static_url", [dir = static_dir_](const tmpl::Arguments& args) -> nlohmann::json {
    const bool named = !args.positional.empty() && args.positional.front().is_string();
    return static_address(dir, named ? args.positional.front().get<std::string>() : std::string());
  });
}

json Renderer::common_context(const Request& request, json values) const {
  auto set_default = [&](const char* name, auto&& compute) {
    if (!values.contains(name)) values[name] = compute();
  };
  set_default("now", [] { return clock::format_iso(clock::today()); });
  set_default("flash", [&]() -> json {
    if (!request.flash) return nullptr;
    return json{{"message", request.flash->message}, {"level", request.flash->level}};
  });
  const std::string role = request.role.empty() ? "owner" : request.role;
  set_default("role", [&] { return role; });
  set_default("role_label", [&] { return role_label(role); });
  set_default("can_settings", [&] { return role_can(role, "settings"); });
  set_default("can_write", [&] { return role_can(role, "write"); });
  set_default("signed_in", [&] { return request.signed_in; });
  set_default("desktop", [&] { return is_desktop_request(request); });
  set_default("pdf_available", [&] { return can_save_pdf(request); });
  set_default("read_only", [&] { return request.read_only; });
  // The sidebar line: the known release when it is newer and not put off (no network).
  set_default("update", [&]() -> json {
    const std::optional<updates::Release> release = updates::available(pool_);
    return release ? updates::release_record(*release) : json::object();
  });
  values["nav_sections"] = navigation_for(request.path);
  if (!values.contains("badges") || !values.contains("company") || !values.contains("letterhead") ||
      !values.contains("training")) {
    PageFrame frame = page_frame(pool_);
    set_default("badges", [&] { return std::move(frame.badges); });
    set_default("company", [&] { return frame.company; });
    set_default("letterhead", [&] { return std::move(frame.letterhead); });
    set_default("training", [&] { return std::move(frame.training); });
  }
  values["current_path"] = request.path;
  json query = json::object();
  for (const auto& [name, value] : request.query) {
    if (!query.contains(name)) query[name] = value;
  }
  values["query"] = std::move(query);
  values["request"] = json{{"method", request.method}, {"path", request.path}, {"query_string", request.raw_query}};
  return values;
}

Response Renderer::render(const Request& request, const std::string& name, json values, int status) const {
  Response response;
  response.status = status;
  response.body = environment_->render(name, common_context(request, std::move(values)));
  return response;
}

std::string Renderer::print_context(const std::string& name, json values) const {
  values["now"] = clock::format_iso(clock::today());
  json head = letterhead(pool_);
  values["company"] = head["name"];
  values["letterhead"] = std::move(head);
  values["bare"] = true;
  std::string html = environment_->render(name, values);

  std::ifstream css_file(static_dir_ / "css" / "quorva.css", std::ios::binary);
  if (!css_file) return html;
  std::stringstream css;
  css << css_file.rdbuf();
  const std::string style = "<style>" + css.str() + "</style>";
  // Every <link ...> tag that names quorva.css becomes the inline stylesheet.
  const std::string lower = text::to_lower(html);
  std::string out;
  std::size_t last = 0;
  for (std::size_t at = lower.find("<link"); at != std::string::npos; at = lower.find("<link", at + 1)) {
    const std::size_t after = at + 5;
    if (after < lower.size() && std::isalnum(static_cast<unsigned char>(lower[after]))) continue;  // <linkx
    const std::size_t close = lower.find('>', after);
    if (close == std::string::npos) break;
    const std::size_t named = lower.find("quorva.css", after);
    if (named == std::string::npos || named > close) continue;
    out.append(html, last, at - last);
    out += style;
    last = close + 1;
    at = close;
  }
  out.append(html, last, std::string::npos);
  return out;
}

}  // namespace quorva::web
