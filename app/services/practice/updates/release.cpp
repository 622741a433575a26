#include "services/practice/updates/release.hpp"

#include <sys/utsname.h>

#include <cctype>
#include <limits>

#include "core/environment.hpp"
#include "core/identity.hpp"
#include "core/text.hpp"

namespace quorva::updates {

namespace {

using nlohmann::json;

// What a platform's download is called in the feed.
struct DownloadMembers {
  const char* url;
  const char* label;
  const char* size;
  const char* minimum_system;
};

std::optional<DownloadMembers> members_for(Platform platform) {
  switch (platform) {
    case Platform::macos: return DownloadMembers{"macos_apple_silicon_url", "macOS", "size_bytes", "minimum_system"};
    case Platform::windows:
      return DownloadMembers{"windows_x64_url", "Windows", "windows_x64_size_bytes", "windows_x64_minimum_system"};
    case Platform::linux_x64:
      return DownloadMembers{"linux_x64_url", "Linux", "linux_x64_size_bytes", "linux_x64_minimum_system"};
    case Platform::other: break;
  }
  return std::nullopt;
}

// A text member, trimmed; anything that is not text counts as missing.
std::string text_member(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return {};
  return text::trim(found->get<std::string>());
}

// The same, untrimmed (the notes keep their own layout).
std::string raw_text_member(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

std::size_t characters_in(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
  return count;
}

bool is_lower_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Missing, null or "" count as 0; a whole number of 0 or more is the size; anything else is refused.
std::int64_t size_member(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null() || (found->is_string() && found->get<std::string>().empty())) {
    return 0;
  }
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(value);
    }
  } else if (found->is_number_integer()) {
    const auto value = found->get<std::int64_t>();
    if (value >= 0) return value;
  }
  throw UpdateError("The version feed carried an invalid download size.");
}

}  // namespace

Platform this_platform() {
#if defined(__APPLE__)
  return Platform::macos;
#elif defined(_WIN32)
  return Platform::windows;
#elif defined(__linux__) && defined(__x86_64__)
  return Platform::linux_x64;
#else
  return Platform::other;
#endif
}

std::string platform_name(Platform platform) {
  switch (platform) {
    case Platform::macos: return "macOS";
    case Platform::windows: return "Windows";
    case Platform::linux_x64: return "Linux";
    case Platform::other: break;
  }
  utsname system{};
  if (uname(&system) == 0) return std::string(system.sysname) + " on " + system.machine;
  return "this system";
}

std::string feed_base() {
  std::string base = env::get_nonblank("QUORVA_UPDATE_FEED_URL").value_or(std::string(identity::maker_url));
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string product_page() { return feed_base() + "/quorva/"; }

std::optional<std::string> feed_url(std::string_view channel, Platform platform) {
  if (platform == Platform::windows) return feed_base() + "/quorva-windows-beta.json";
  if (channel == "official") return feed_base() + "/quorva-version.json";
  if (channel == "beta") return feed_base() + "/quorva-beta.json";
  return std::nullopt;
}

std::vector<std::uint64_t> version_parts(std::string_view version) {
  std::vector<std::uint64_t> parts;
  std::size_t at = 0;
  while (at < version.size() && parts.size() < 3) {
    if (!std::isdigit(static_cast<unsigned char>(version[at]))) {
      ++at;
      continue;
    }
    std::uint64_t value = 0;
    for (; at < version.size() && std::isdigit(static_cast<unsigned char>(version[at])); ++at) {
      const std::uint64_t digit = static_cast<std::uint64_t>(version[at] - '0');
      const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
      value = value > (largest - digit) / 10 ? largest : value * 10 + digit;
    }
    parts.push_back(value);
  }
  if (parts.empty()) parts.push_back(0);
  return parts;
}

bool is_newer(std::string_view candidate, std::string_view current) {
  // std::vector compares element by element, a prefix being the smaller.
  return version_parts(candidate) > version_parts(current);
}

bool is_newer(std::string_view candidate) { return is_newer(candidate, identity::version); }

Release release_from(const json& document, std::string_view channel, Platform platform) {
  if (!document.is_object()) throw UpdateError("The version feed was not readable.");
  const std::optional<DownloadMembers> members = members_for(platform);
  if (!members) throw UpdateError("There is no Quorva download for " + platform_name(platform) + ".");

  Release release;
  release.version = text_member(document, "version");
  if (release.version.empty()) throw UpdateError("The version feed did not say which version it describes.");
  release.url = text_member(document, members->url);
  if (release.url.empty()) throw UpdateError(std::string("The version feed has no ") + members->label + " download.");
  if (release.url.rfind("https://", 0) != 0) {
    throw UpdateError("The version feed pointed at somewhere that is not https.");
  }
  const auto checksums = document.find("sha256");
  if (checksums != document.end() && checksums->is_object()) {
    release.sha256 = text::to_lower(text_member(*checksums, members->url));
  }
  if (!is_lower_hex_digest(release.sha256)) {
    throw UpdateError(
        "The version feed carried no usable checksum, so there would be no way to tell a good download from a "
        "substituted one.");
  }
  release.size_bytes = size_member(document, members->size);
  const std::string stated_channel = text_member(document, "channel");
  release.channel = stated_channel.empty() ? std::string(channel) : stated_channel;
  release.notes = raw_text_member(document, "release_notes");
  release.released = text_member(document, "release_date");
  release.minimum_system = text_member(document, members->minimum_system);
  return release;
}

std::string stored_record(const Release& release, std::size_t limit) {
  auto record_with = [&](const std::string& notes) {
    nlohmann::ordered_json record;
    record["version"] = release.version;
    record["channel"] = release.channel;
    record["notes"] = notes;
    record["url"] = release.url;
    record["sha256"] = release.sha256;
    record["size_bytes"] = release.size_bytes;
    record["released"] = release.released;
    record["minimum_system"] = release.minimum_system;
    // Text that is not UTF-8 is replaced rather than refused: the record must always be writable.
    return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  std::string whole = record_with(release.notes);
  if (characters_in(whole) <= limit) return whole;
  if (characters_in(record_with("...")) > limit) return {};
  // The longest start of the notes (whole characters) that fits with "..." after it.
  std::size_t fits = 0;
  std::size_t too_many = characters_in(release.notes);
  while (too_many - fits > 1) {
    const std::size_t middle = fits + (too_many - fits) / 2;
    if (characters_in(record_with(text::cut_utf8(release.notes, middle) + "...")) <= limit) {
      fits = middle;
    } else {
      too_many = middle;
    }
  }
  return record_with(text::cut_utf8(release.notes, fits) + "...");
}

std::optional<Release> read_stored(std::string_view record) {
  if (text::trim(record).empty()) return std::nullopt;
  const json parsed = json::parse(record, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  auto text_of = [&](const char* name) -> std::optional<std::string> {
    const auto found = parsed.find(name);
    if (found == parsed.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  Release release;
  const auto version = text_of("version");
  const auto url = text_of("url");
  const auto sha256 = text_of("sha256");
  if (!version || !url || !sha256) return std::nullopt;
  release.version = *version;
  release.url = *url;
  release.sha256 = *sha256;
  release.channel = text_of("channel").value_or("official");
  release.notes = text_of("notes").value_or("");
  release.released = text_of("released").value_or("");
  release.minimum_system = text_of("minimum_system").value_or("");
  const auto size = parsed.find("size_bytes");
  if (size != parsed.end() && size->is_number_integer() && size->get<std::int64_t>() >= 0) {
    release.size_bytes = size->get<std::int64_t>();
  }
  return release;
}

std::string size_label(std::int64_t size_bytes) {
  if (size_bytes <= 0) return {};
  constexpr std::int64_t mebibyte = 1048576;
  return std::to_string((size_bytes + mebibyte / 2) / mebibyte) + " MB";
}

std::string summary(std::string_view notes) {
  std::string collapsed;
  for (char c : notes) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!collapsed.empty() && collapsed.back() != ' ') collapsed += ' ';
    } else {
      collapsed += c;
    }
  }
  if (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  for (std::size_t at = 1; at < collapsed.size(); ++at) {
    if (collapsed[at] == ' ' && (collapsed[at - 1] == '.' || collapsed[at - 1] == '!' || collapsed[at - 1] == '?')) {
      collapsed.resize(at);
      break;
    }
  }
  if (characters_in(collapsed) > 160) return text::cut_utf8(collapsed, 157) + "...";
  return collapsed;
}

json release_record(const Release& release) {
  return json{{"version", release.version},
              {"channel", release.channel},
              {"notes", release.notes},
              {"url", release.url},
              {"sha256", release.sha256},
              {"size_bytes", release.size_bytes},
              {"released", release.released},
              {"minimum_system", release.minimum_system},
              {"size_label", size_label(release.size_bytes)},
              {"summary", summary(release.notes)}};
}

}  // namespace quorva::updates
