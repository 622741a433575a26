#pragma once
// Releases as the feed describes them: reading a feed document, the stored record, versions and
// the texts shown to the user. Part of services/practice/updates (include updates.hpp).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/user_error.hpp"

namespace quorva::updates {

// A refusal of the update work: the message is a sentence fit to show the user.
struct UpdateError : UserError {
  using UserError::UserError;
};

// The platforms a feed can describe a download for.
enum class Platform { macos, windows, linux_x64, other };

// The platform this program was built for.
Platform this_platform();
// "macOS", "Windows", "Linux", or the system's own name for any other.
std::string platform_name(Platform platform);

// One release the feed described. Immutable once read.
struct Release {
  std::string version;
  std::string channel = "official";
  std::string notes;
  std::string url;
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::int64_t size_bytes = 0;
  std::string released;
  std::string minimum_system;
};

// The base address the feed paths are added to: QUORVA_UPDATE_FEED_URL when set and not blank
// (without a trailing "/"), else the maker's site.
std::string feed_base();
// The maker's product page: the feed base + "/quorva/".
std::string product_page();

// The feed address of a channel ("official", "beta"); Windows reads its one feed for any channel.
// Nothing for a channel the program does not know.
std::optional<std::string> feed_url(std::string_view channel, Platform platform = this_platform());

// The first three runs of decimal digits as whole numbers ({0} when there is none); a run too
// large for 64 bits counts as the largest number.
std::vector<std::uint64_t> version_parts(std::string_view version);
// Whether `candidate` is strictly greater than `current` (the server's own version by default),
// comparing parts element by element, a prefix being the smaller.
bool is_newer(std::string_view candidate, std::string_view current);
bool is_newer(std::string_view candidate);

// The release a feed document describes for the platform, checked in the order the user is
// told about: version, download address, https, checksum, size. Throws UpdateError.
Release release_from(const nlohmann::json& document, std::string_view channel, Platform platform = this_platform());

// The stored record: JSON with the keys version, channel, notes, url, sha256, size_bytes,
// released, minimum_system in that order, at most `limit` characters. The notes are shortened
// (ending in "...") so the record fits whole; "" when even no notes would not fit.
std::string stored_record(const Release& release, std::size_t limit);
// The release in a stored record: needs version, url and sha256 as texts; the other members
// default. Nothing for a record that cannot be read (empty, cut off, not an object).
std::optional<Release> read_stored(std::string_view record);

// "35 MB" (size / 1 048 576 rounded to a whole number); "" for a size of 0.
std::string size_label(std::int64_t size_bytes);
// The notes' first sentence with white space collapsed, ending at the first white space after
// ".", "!" or "?"; longer than 160 characters, its first 157 and "...".
std::string summary(std::string_view notes);

// The release as pages show it: its fields plus size_label and summary.
nlohmann::json release_record(const Release& release);

}  // namespace quorva::updates
