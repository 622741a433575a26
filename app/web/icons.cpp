#include "web/icons.hpp"

#include "core/text.hpp"

#include <array>
#include <utility>

namespace quorva::web {
namespace {

struct IconDrawing {
  std::string_view name;
  std::string_view path;
};

// Drawn for Quorva on a 24 x 24 grid with a 1.7 stroke, round caps and
// joins. Only M, L, H, V, A and Z are used, and every sub-path starts with an
// upper-case M, because the renderer emits one <path> per sub-path. Keep
// details at least ~2 units apart or they merge at 18 px.
constexpr std::array<IconDrawing, 37> kIcons{{
    {"home", "M3 11L12 3.5L21 11M5.5 9.5V20H18.5V9.5M10 20V14.5H14V20"},
    {"invoice",
     "M6 3H14L19 8V20A1 1 0 0 1 18 21H6A1 1 0 0 1 5 20V4A1 1 0 0 1 6 3Z"
     "M14 3V8H19M8.5 8.5H11M8.5 12.5H15.5M8.5 16H15.5"},
    {"bill",
     "M5 3H19V21L16.67 19.5L14.33 21L12 19.5L9.67 21L7.33 19.5L5 21Z"
     "M8.5 7.5H15.5M8.5 11H15.5M8.5 14.5H12.5"},
    {"bank", "M3 9L12 4L21 9ZM6 12V17M10 12V17M14 12V17M18 12V17M3.5 20H20.5"},
    {"book",
     "M5 19.5V5.5A2 2 0 0 1 7 3.5H19V17.5H7A2 2 0 0 0 5 19.5A2 2 0 0 0 7 21.5H19"
     "M19 17.5V21.5M9 8H15M9 11.5H13"},
    {"clock", "M12 3A9 9 0 1 1 12 21A9 9 0 1 1 12 3ZM12 7.5V12L15 14"},
    {"chart", "M4 4V20H20M8.5 16V12.5M12.5 16V8M16.5 16V10.5"},
    {"receipt",
     "M6 3L8 4.5L10 3L12 4.5L14 3L16 4.5L18 3V21L16 19.5L14 21L12 19.5L10 21L8 19.5L6 21Z"
     "M9 15L15 9M9.6 8.5A1.1 1.1 0 1 1 9.6 10.7A1.1 1.1 0 1 1 9.6 8.5Z"
     "M14.4 13.3A1.1 1.1 0 1 1 14.4 15.5A1.1 1.1 0 1 1 14.4 13.3Z"},
    {"spark", "M12 3A11 11 0 0 0 21 12A11 11 0 0 0 12 21A11 11 0 0 0 3 12A11 11 0 0 0 12 3Z"},
    {"shield",
     "M12 3L19.5 6V11.5A9.5 9.5 0 0 1 12 21A9.5 9.5 0 0 1 4.5 11.5V6Z"
     "M8.8 12L11 14.2L15.2 10"},
    {"people",
     "M9 4.8A3.2 3.2 0 1 1 9 11.2A3.2 3.2 0 1 1 9 4.8Z"
     "M3 20V19A5 5 0 0 1 8 14H10A5 5 0 0 1 15 19V20"
     "M15.5 4.9A3 3 0 0 1 15.5 10.9M17.5 14.2A4.5 4.5 0 0 1 21 18.6V20"},
    {"list", "M8.5 6.5H20M8.5 12H20M8.5 17.5H20M4 6.5H4.5M4 12H4.5M4 17.5H4.5"},
    {"repeat",
     "M4 11V9.5A3 3 0 0 1 7 6.5H19M16 3.5L19 6.5L16 9.5"
     "M20 13V14.5A3 3 0 0 1 17 17.5H5M8 20.5L5 17.5L8 14.5"},
    {"cog",
     "M13.16 5.1L14.33 3A9.3 9.3 0 0 1 16.72 3.99L16.06 6.3A7 7 0 0 1 17.7 7.94"
     "L20.01 7.28A9.3 9.3 0 0 1 21 9.67L18.9 10.84A7 7 0 0 1 18.9 13.16"
     "L21 14.33A9.3 9.3 0 0 1 20.01 16.72L17.7 16.06A7 7 0 0 1 16.06 17.7"
     "L16.72 20.01A9.3 9.3 0 0 1 14.33 21L13.16 18.9A7 7 0 0 1 10.84 18.9"
     "L9.67 21A9.3 9.3 0 0 1 7.28 20.01L7.94 17.7A7 7 0 0 1 6.3 16.06"
     "L3.99 16.72A9.3 9.3 0 0 1 3 14.33L5.1 13.16A7 7 0 0 1 5.1 10.84"
     "L3 9.67A9.3 9.3 0 0 1 3.99 7.28L6.3 7.94A7 7 0 0 1 7.94 6.3"
     "L7.28 3.99A9.3 9.3 0 0 1 9.67 3L10.84 5.1A7 7 0 0 1 13.16 5.1Z"
     "M12 8.8A3.2 3.2 0 1 1 12 15.2A3.2 3.2 0 1 1 12 8.8Z"},
    {"help",
     "M12 3A9 9 0 1 1 12 21A9 9 0 1 1 12 3Z"
     "M9.5 9.5A2.5 2.5 0 1 1 12 12V13.5M12 16.8H12.01"},
    {"plus", "M12 5V19M5 12H19"},
    {"search", "M10.5 4.5A6 6 0 1 1 10.5 16.5A6 6 0 1 1 10.5 4.5ZM15 15L20 20"},
    {"download",
     "M12 4V15M7.5 10.5L12 15L16.5 10.5"
     "M4 16V19A1.5 1.5 0 0 0 5.5 20.5H18.5A1.5 1.5 0 0 0 20 19V16"},
    {"upload",
     "M12 15V4M7.5 8.5L12 4L16.5 8.5"
     "M4 16V19A1.5 1.5 0 0 0 5.5 20.5H18.5A1.5 1.5 0 0 0 20 19V16"},
    {"print",
     "M7 8V3.5H17V8"
     "M7 17.5H5A1.5 1.5 0 0 1 3.5 16V9.5A1.5 1.5 0 0 1 5 8H19A1.5 1.5 0 0 1 20.5 9.5"
     "V16A1.5 1.5 0 0 1 19 17.5H17"
     "M7 14H17V20.5H7ZM17 11H17.01"},
    {"check", "M5 12.5L10 17.5L19.5 7"},
    {"alert", "M12 3.5L21.5 20H2.5ZM12 10V14M12 17H12.01"},
    {"x", "M6 6L18 18M18 6L6 18"},
    {"arrow-right", "M4.5 12H19.5M13.5 6L19.5 12L13.5 18"},
    {"arrow-up", "M12 19.5V4.5M6 10.5L12 4.5L18 10.5"},
    {"arrow-down", "M12 4.5V19.5M6 13.5L12 19.5L18 13.5"},
    {"calendar",
     "M5.5 5H18.5A1.5 1.5 0 0 1 20 6.5V18.5A1.5 1.5 0 0 1 18.5 20H5.5"
     "A1.5 1.5 0 0 1 4 18.5V6.5A1.5 1.5 0 0 1 5.5 5Z"
     "M4 9.5H20M8 3V6.5M16 3V6.5M8 13.5H8.01M12 13.5H12.01M16 13.5H16.01M8 16.8H8.01"},
    {"wand",
     "M4 20L14 10M12.3 8.3L15.7 11.7"
     "M18 2.5V7.5M15.5 5H20.5M20 12V15M18.5 13.5H21.5"},
    {"lock",
     "M6.5 10.5H17.5A1.5 1.5 0 0 1 19 12V19A1.5 1.5 0 0 1 17.5 20.5H6.5"
     "A1.5 1.5 0 0 1 5 19V12A1.5 1.5 0 0 1 6.5 10.5Z"
     "M8 10.5V7.5A4 4 0 0 1 16 7.5V10.5M12 14.5V16.5"},
    {"database",
     "M4.5 6A7.5 2.8 0 1 1 19.5 6A7.5 2.8 0 1 1 4.5 6Z"
     "M4.5 6V18A7.5 2.8 0 0 0 19.5 18V6M4.5 12A7.5 2.8 0 0 0 19.5 12"},
    {"logout",
     "M9.5 20.5H6A1.5 1.5 0 0 1 4.5 19V5A1.5 1.5 0 0 1 6 3.5H9.5"
     "M10 12H20.5M16.5 8L20.5 12L16.5 16"},
    {"user",
     "M12 4.2A3.8 3.8 0 1 1 12 11.8A3.8 3.8 0 1 1 12 4.2Z"
     "M4.5 20.5V19.5A5 5 0 0 1 9.5 14.5H14.5A5 5 0 0 1 19.5 19.5V20.5"},
    {"send", "M21 3L10.5 13.5M21 3L14.5 21L10.5 13.5L3 9.5Z"},
    {"tag",
     "M3.5 11V4.5A1 1 0 0 1 4.5 3.5H11L20.5 13L13 20.5Z"
     "M8 6.5A1.5 1.5 0 1 1 8 9.5A1.5 1.5 0 1 1 8 6.5Z"},
    {"filter", "M3.5 4.5H20.5L14 12.5V19L10 21V12.5Z"},
    {"info", "M12 3A9 9 0 1 1 12 21A9 9 0 1 1 12 3ZM12 11V16.5M12 7.5H12.01"},
    {"sparkles",
     "M10 6A9 9 0 0 0 17 13A9 9 0 0 0 10 20A9 9 0 0 0 3 13A9 9 0 0 0 10 6Z"
     "M18 2.5A4.2 4.2 0 0 0 21.2 5.7A4.2 4.2 0 0 0 18 8.9A4.2 4.2 0 0 0 14.8 5.7"
     "A4.2 4.2 0 0 0 18 2.5Z"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kAliases{{
    {"dashboard", "home"},
    {"transactions", "book"},
    {"customers", "people"},
    {"ai", "sparkles"},
}};

constexpr std::string_view kFallbackIcon = "info";

std::string_view resolve_alias(std::string_view name) {
  for (const auto& [alias, target] : kAliases) {
    if (alias == name) return target;
  }
  return name;
}

const IconDrawing* find_icon(std::string_view name) {
  for (const auto& icon : kIcons) {
    if (icon.name == name) return &icon;
  }
  return nullptr;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

const std::vector<std::string>& icon_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> result;
    result.reserve(kIcons.size());
    for (const auto& icon : kIcons) result.emplace_back(icon.name);
    return result;
  }();
  return names;
}

std::string_view icon_path_data(std::string_view name) {
  if (const IconDrawing* icon = find_icon(resolve_alias(name))) return icon->path;
  return find_icon(kFallbackIcon)->path;
}

std::vector<std::string> split_subpaths(std::string_view path_data) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= path_data.size()) {
    std::size_t next_move = path_data.find('M', start);
    std::size_t end = next_move == std::string_view::npos ? path_data.size() : next_move;
    std::string_view piece = trim(path_data.substr(start, end - start));
    if (!piece.empty()) pieces.push_back("M" + std::string(piece));
    if (next_move == std::string_view::npos) break;
    start = next_move + 1;
  }
  return pieces;
}

std::string icon_svg(std::string_view name, int size, std::string_view class_name) {
  const std::string size_text = std::to_string(size);
  std::string svg;
  svg.reserve(512);
  svg += "<svg class=\"";
  text::append_html_escaped(svg, class_name);
  svg += "\" width=\"" + size_text + "\" height=\"" + size_text + "\"";
  svg +=
      " viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"1.7\""
      " stroke-linecap=\"round\" stroke-linejoin=\"round\" aria-hidden=\"true\">";
  for (const std::string& piece : split_subpaths(icon_path_data(name))) {
    svg += "<path d=\"" + piece + "\"/>";
  }
  svg += "</svg>";
  return svg;
}

}  // namespace quorva::web
