/*
 * Turns a relative address into a file under the root and answers with its content, or builds the
 * address that pages link to. Both ways go through resolve_static_file() first, then read the
 * whole file and take its digest. The same digest serves as the ETag and as the "v" query value,
 * which is how a request shows that it asks for the current content. static_address() shares a
 * table of digests between threads under a mutex; serving a file computes the digest afresh.
 */
#include "web/static_files.hpp"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "core/text.hpp"
#include "services/access/crypto/crypto.hpp"

namespace quorva::web {
namespace fs = std::filesystem;

// Checks the text of the path before touching the disk, then the real location. Empty parts are
// refused too, so "css//a.css" gives nothing. A missing file or root makes canonical() report an
// error, which also gives nothing.
std::optional<fs::path> resolve_static_file(const fs::path& root, const std::string& relative) {
  if (relative.empty() || relative.front() == '/') return std::nullopt;
  for (const std::string& part : text::split(relative, '/')) {
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    // The unsigned type matters: as signed chars, the bytes of UTF-8 letters would be negative and
    // fail the test for control characters.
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
  // Paths are compared by component, not by character: with root "/srv/static", the file
  // "/srv/static-old/a.css" differs at the second name and is refused, though the strings share a
  // prefix.
  if (root_end != real_root.end()) return std::nullopt;
  if (!fs::is_regular_file(real_file, error)) return std::nullopt;
  return real_file;
}

// Goes by the last extension, in any letter case: "LOGO.PNG" is image/png, and "a.tar.gz" falls
// through to the general binary type.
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

namespace {

std::optional<std::string> read_whole_file(const fs::path& file) {
  std::ifstream input(file, std::ios::binary);
  if (!input) return std::nullopt;
  std::ostringstream content;
  content << input.rdbuf();
  return content.str();
}

// Sixteen hex digits of the SHA-256 of the content: enough to tell versions of a file apart.
std::string digest_of(std::string_view content) { return crypto::sha256_hex(content).substr(0, 16); }

// Whether an If-None-Match header names this ETag (or is "*").
bool names_etag(const std::string& if_none_match, const std::string& etag) {
  for (const std::string& piece : text::split(if_none_match, ',')) {
    std::string candidate = text::trim(piece);
    // A weak tag counts as equal to the strong one, so W/"abc" matches "abc".
    if (candidate.rfind("W/", 0) == 0) candidate = candidate.substr(2);
    if (candidate == etag || candidate == "*") return true;
  }
  return false;
}

}  // namespace

Response serve_static_file(const fs::path& root, const std::string& relative, const Request& request) {
  auto file = resolve_static_file(root, relative);
  if (!file) throw HttpError(404, "Not Found");
  std::optional<std::string> content = read_whole_file(*file);
  if (!content) throw HttpError(404, "Not Found");
  const std::string digest = digest_of(*content);
  const std::string etag = "\"" + digest + "\"";
  Response response;
  response.content_type = content_type_for(*file);
  response.set_header("ETag", etag);
  // Only the address that names this very content may be kept without asking again.
  response.set_header("Cache-Control",
                      request.query_value("v") == digest ? "public, max-age=31536000, immutable" : "no-cache");
  // The headers are set before this return so that a 304 carries the ETag and caching rule as
  // well.
  if (names_etag(request.header("If-None-Match"), etag)) {
    response.status = 304;
    return response;
  }
  response.body = std::move(*content);
  return response;
}

std::string static_address(const fs::path& root, const std::string& relative) {
  const std::string plain = "/static/" + relative;
  auto file = resolve_static_file(root, relative);
  if (!file) return plain;
  std::error_code error;
  // Time and size are taken before the content is read. If the file changes in between, the entry
  // holds the old stamp and the next call computes the digest again.
  const auto modified = fs::last_write_time(*file, error);
  const auto size = fs::file_size(*file, error);
  if (error) return plain;

  // Every page asks for the same few files: their digests are kept until a file changes.
  struct Known {
    fs::file_time_type modified;
    std::uintmax_t size = 0;
    std::string digest;
  };
  static std::mutex mutex;
  static std::map<fs::path, Known> known;
  {
    std::lock_guard lock(mutex);
    auto found = known.find(*file);
    if (found != known.end() && found->second.modified == modified && found->second.size == size) {
      return plain + "?v=" + found->second.digest;
    }
  }
  // Reading and hashing happen outside the lock, so a slow file does not hold up other threads.
  // Two threads may do the same work; the later one overwrites the entry.
  std::optional<std::string> content = read_whole_file(*file);
  if (!content) return plain;
  std::string digest = digest_of(*content);
  std::lock_guard lock(mutex);
  known[*file] = Known{modified, size, digest};
  return plain + "?v=" + digest;
}

}  // namespace quorva::web
