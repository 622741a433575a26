#include "web/static_files.hpp"

#include <fstream>
#include <sstream>

#include "core/text.hpp"

namespace quorva::web {
namespace fs = std::filesystem;

std::optional<fs::path> resolve_static_file(const fs::path& root, const std::string& relative) {
  if (relative.empty() || relative.front() == '/') return std::nullopt;
  for (const std::string& part : text::split(relative, '/')) {
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    for (unsigned char c : part) {
      if (c < 32 || c == '\\' || c == 0x7f) return std::nullopt;
    }
  }
  std::error_code error;
  fs::path real_root = fs::canonical(root, error);
  if (error) return std::nullopt;
  fs::path real_file = fs::canonical(root / relative, error);
  if (error) return std::nullopt;
  // canonical() has followed every link: what is left must still be inside the root.
  auto [root_end, file_it] = std::mismatch(real_root.begin(), real_root.end(), real_file.begin(), real_file.end());
  if (root_end != real_root.end()) return std::nullopt;
  if (!fs::is_regular_file(real_file, error)) return std::nullopt;
  return real_file;
}

std::string content_type_for(const fs::path& file) {
  const std::string extension = text::to_lower(file.extension().string());
  if (extension == ".css") return "text/css; charset=utf-8";
  if (extension == ".js") return "text/javascript; charset=utf-8";
  if (extension == ".svg") return "image/svg+xml";
  if (extension == ".png") return "image/png";
  if (extension == ".ico") return "image/x-icon";
  if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
  if (extension == ".woff2") return "font/woff2";
  if (extension == ".csv") return "text/csv; charset=utf-8";
  if (extension == ".json") return "application/json";
  if (extension == ".txt") return "text/plain; charset=utf-8";
  if (extension == ".html") return "text/html; charset=utf-8";
  return "application/octet-stream";
}

Response serve_static_file(const fs::path& root, const std::string& relative) {
  auto file = resolve_static_file(root, relative);
  if (!file) throw HttpError(404, "Not Found");
  std::ifstream input(*file, std::ios::binary);
  if (!input) throw HttpError(404, "Not Found");
  std::ostringstream content;
  content << input.rdbuf();
  Response response;
  response.content_type = content_type_for(*file);
  response.body = content.str();
  response.set_header("Cache-Control", "no-cache");
  return response;
}

}  // namespace quorva::web
