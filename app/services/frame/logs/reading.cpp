// Reading the failure log back: the last lines, the block headers, its size
// and age, and emptying it. A missing or unreadable file gives empty results.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include "services/frame/logs/logs.hpp"
#include "services/frame/logs/state.hpp"

namespace quorva::logs {
namespace {

constexpr std::size_t header_search_lines = 800;

std::optional<std::filesystem::path> log_file() {
  auto settings = detail::configured_settings();
  if (!settings) return std::nullopt;
  return settings->log_file;
}

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t width = lead < 0x80                    ? 1
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
    bool valid = width > 0 && i + width <= text.size();
    for (std::size_t k = 1; valid && k < width; ++k) {
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (valid && width >= 3) {
      unsigned char second = static_cast<unsigned char>(text[i + 1]);
      // Overlong forms, surrogates and code points past U+10FFFF.
      if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
          (lead == 0xF4 && second > 0x8F)) {
        valid = false;
      }
    }
    if (valid) {
      out.append(text.substr(i, width));
      i += width;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// The last `limit` lines of the file, read from its end so a long file costs
// only what is shown.
std::vector<std::string> last_lines(const std::filesystem::path& file, std::size_t limit) {
  std::vector<std::string> lines;
  if (limit == 0) return lines;
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return lines;
  stream.seekg(0, std::ios::end);
  std::streamoff end = stream.tellg();
  if (end <= 0) return lines;

  std::string buffer;
  std::size_t line_breaks = 0;
  std::streamoff start = end;
  constexpr std::streamoff chunk = 64 * 1024;
  // One line more than asked, so the first kept line is known to be whole.
  while (start > 0 && line_breaks <= limit) {
    std::streamoff step = std::min(chunk, start);
    start -= step;
    std::string piece(static_cast<std::size_t>(step), '\0');
    stream.seekg(start);
    if (!stream.read(piece.data(), step)) return {};
    line_breaks += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
    buffer.insert(0, piece);
  }

  std::size_t position = 0;
  while (position < buffer.size()) {
    std::size_t newline = buffer.find('\n', position);
    std::size_t stop = newline == std::string::npos ? buffer.size() : newline;
    std::string_view line(buffer.data() + position, stop - position);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(valid_utf8(line));
    position = stop + 1;
  }
  // A partial first line (the chunk started mid-line) is dropped when the file goes on before it.
  if (start > 0 && !lines.empty()) lines.erase(lines.begin());
  if (lines.size() > limit) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(limit));
  return lines;
}

std::string_view trimmed(std::string_view line) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  std::size_t first = line.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  std::size_t last = line.find_last_not_of(blanks);
  return line.substr(first, last - first + 1);
}

bool matches_date_time(std::string_view text) {
  // YYYY-MM-DD HH:MM:SS
  static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd";
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

// A block header, the whole (trimmed) line:
// "[2026-09-18 15:30:02] ERROR ERR-...  kind  summary". Anything after the
// kind is the summary, however much it looks like another header.
std::optional<Entry> parse_header(std::string_view line) {
  line = trimmed(line);
  if (line.size() < 22 || line[0] != '[' || line.substr(20, 2) != "] ") return std::nullopt;
  Entry entry;
  entry.when = std::string(line.substr(1, 19));
  if (!matches_date_time(entry.when)) return std::nullopt;
  std::string_view rest = line.substr(22);

  std::size_t space = rest.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  entry.level = std::string(rest.substr(0, space));
  if (entry.level != "ERROR" && entry.level != "WARNING") return std::nullopt;
  rest.remove_prefix(space + 1);

  std::size_t gap = rest.find("  ");
  if (gap == std::string_view::npos || gap == 0 || rest.substr(0, gap).find(' ') != std::string_view::npos) {
    return std::nullopt;
  }
  entry.ref = std::string(rest.substr(0, gap));
  rest.remove_prefix(gap + 2);

  gap = rest.find("  ");
  if (gap == std::string_view::npos || gap == 0 || rest.substr(0, gap).find(' ') != std::string_view::npos) {
    return std::nullopt;
  }
  entry.kind = std::string(rest.substr(0, gap));
  entry.summary = std::string(rest.substr(gap + 2));
  return entry;
}

}  // namespace

std::vector<std::string> tail(std::size_t limit) {
  auto file = log_file();
  if (!file) return {};
  try {
    return last_lines(*file, limit);
  } catch (...) {
    return {};
  }
}

std::vector<Entry> entries(std::size_t limit) {
  std::vector<Entry> found;
  std::vector<std::string> lines = tail(header_search_lines);
  for (auto line = lines.rbegin(); line != lines.rend() && found.size() < limit; ++line) {
    if (auto entry = parse_header(*line)) found.push_back(std::move(*entry));
  }
  return found;
}

void clear() {
  auto file = log_file();
  if (!file) return;
  // No O_CREAT: clearing a log that is not there leaves nothing behind.
  int descriptor = ::open(file->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (descriptor >= 0) ::close(descriptor);
}

std::string size_label() {
  auto file = log_file();
  std::error_code error;
  if (!file || !std::filesystem::is_regular_file(*file, error)) return "no log yet";
  std::uintmax_t size = std::filesystem::file_size(*file, error);
  if (error) return "no log yet";
  char label[64];
  if (size < 1024) {
    std::snprintf(label, sizeof label, "%ju bytes", size);
  } else if (size < 1024 * 1024) {
    std::snprintf(label, sizeof label, "%.1f KB", static_cast<double>(size) / 1024.0);
  } else {
    std::snprintf(label, sizeof label, "%.1f MB", static_cast<double>(size) / (1024.0 * 1024.0));
  }
  return label;
}

std::string last_written() {
  auto file = log_file();
  struct stat status {};
  if (!file || ::stat(file->c_str(), &status) != 0) return "never";
  std::tm local{};
  localtime_r(&status.st_mtime, &local);
  // Month names spelled here: the C locale's %b would follow the process locale.
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char label[64];
  std::snprintf(label, sizeof label, "%02d %s %04d %02d:%02d", local.tm_mday, months[local.tm_mon],
                local.tm_year + 1900, local.tm_hour, local.tm_min);
  return label;
}

}  // namespace quorva::logs
