#include "services/practice/imports/imports.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>
#include <wctype.h>

#include <fstream>
#include <set>
#include <system_error>
#include <vector>

#include "core/text.hpp"
#include "models/frame/settings.hpp"

namespace quorva::imports {
namespace fs = std::filesystem;
using models::SettingKey;

namespace {

constexpr std::size_t name_limit = 40;

// glibc's C.UTF-8 classifies and lower-cases every script; the process's own locale may not.
locale_t unicode_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// The next code point of `text` from `at`, moving `at` past it; U+FFFD for a malformed sequence.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  std::size_t length = first < 0x80           ? 1
                       : (first >> 5) == 0x6  ? 2
                       : (first >> 4) == 0xE  ? 3
                       : (first >> 3) == 0x1E ? 4
                                              : 0;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return 0xFFFD;
  }
  char32_t point = length == 1 ? first : first & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    point = (point << 6) | (byte(at + i) & 0x3F);
  }
  at += length;
  return point;
}

void append_utf8(std::u32string_view points, std::string& out) {
  for (char32_t point : points) {
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (point < 0x800) {
      out += static_cast<char>(0xC0 | (point >> 6));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      out += static_cast<char>(0xE0 | (point >> 12));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (point >> 18));
      out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
}

std::string failure_text(const std::exception& error) {
  if (const auto* file_error = dynamic_cast<const fs::filesystem_error*>(&error)) return file_error->code().message();
  return error.what();
}

// An untrusted file, opened read-only with SQLite's defensive settings.
std::unique_ptr<SQLite::Database> open_untrusted(const fs::path& file) {
  auto connection = std::make_unique<SQLite::Database>(file.string(), SQLite::OPEN_READONLY);
  sqlite3_db_config(connection->getHandle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  connection->exec("PRAGMA trusted_schema=OFF");
  connection->exec("PRAGMA query_only=ON");
  return connection;
}

// Refuses a file that is not a whole set of books of this program.
void check_books(const fs::path& file) {
  std::set<std::string> tables;
  try {
    auto connection = open_untrusted(file);
    SQLite::Statement check(*connection, "PRAGMA quick_check");
    std::string verdict = check.executeStep() ? check.getColumn(0).getString() : std::string("no answer");
    if (verdict != "ok") {
      throw ImportRefused("That file could not be read as a set of books (" + text::cut_utf8(verdict, 200) + ").");
    }
    SQLite::Statement names(*connection, "SELECT name FROM sqlite_master WHERE type = 'table'");
    while (names.executeStep()) tables.insert(names.getColumn(0).getString());
  } catch (const SQLite::Exception& error) {
    throw ImportRefused(std::string("That file could not be read as a set of books (") + error.what() + ").");
  }
  for (const char* table : {"accounts", "app_settings", "journal_entries"}) {
    if (!tables.count(table)) {
      throw ImportRefused("That file is not a Quorva set of books. Choose a quorva.db, or a backup of one.");
    }
  }
}

// Removes a folder this import made, on every way out but success.
class FolderUntilKept {
 public:
  explicit FolderUntilKept(fs::path folder) : folder_(std::move(folder)) {}
  ~FolderUntilKept() {
    if (kept_) return;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  FolderUntilKept(const FolderUntilKept&) = delete;
  FolderUntilKept& operator=(const FolderUntilKept&) = delete;
  void keep() { kept_ = true; }

 private:
  fs::path folder_;
  bool kept_ = false;
};

// A new folder of that name under `parent`, else with -2, -3 ... appended; never one that exists.
fs::path new_folder(const fs::path& parent, const std::string& name) {
  fs::create_directories(parent);
  for (int suffix = 1;; ++suffix) {
    const fs::path candidate = parent / (suffix == 1 ? name : name + "-" + std::to_string(suffix));
    if (fs::create_directory(candidate)) return candidate;
  }
}

}  // namespace

std::string safe_name(std::string_view label) {
  const std::string trimmed = text::trim(label);
  std::u32string points;
  for (std::size_t at = 0; at < trimmed.size();) {
    const char32_t point = next_code_point(trimmed, at);
    const wint_t wide = static_cast<wint_t>(point);
    const wint_t lower = towlower_l(wide, unicode_locale());
    if (point == U'-' || point == U'_' || (point != 0xFFFD && iswalnum_l(lower, unicode_locale()))) {
      points += static_cast<char32_t>(lower);
    } else {
      points += U'-';
    }
  }
  const std::size_t first = points.find_first_not_of(U'-');
  if (first == std::u32string::npos) return "imported";
  const std::size_t last = points.find_last_not_of(U'-');
  std::u32string kept = points.substr(first, last - first + 1).substr(0, name_limit);
  std::string name;
  append_utf8(kept, name);
  return name;
}

fs::path import_books(const fs::path& source, std::string_view name, const fs::path& home) {
  std::string label = text::trim(name);
  if (label.empty()) label = "Imported books";
  fs::path folder;
  try {
    folder = new_folder(home / "imported", safe_name(label));
  } catch (const std::exception& error) {
    throw ImportRefused("Those books could not be put in place (" + failure_text(error) + ").");
  }
  FolderUntilKept cleanup(folder);
  try {
    const fs::path unfinished = folder / "quorva.db.partial";
    fs::copy_file(source, unfinished);
    check_books(unfinished);
    training::write_marker(unfinished, training::Marker{"imported", "", label, home},
                           {{std::string(SettingKey::session_secret), ""},
                            {std::string(SettingKey::revoked_sessions), ""},
                            {std::string(SettingKey::require_login), "false"},
                            {std::string(SettingKey::owner_password_hash), ""},
                            {std::string(SettingKey::manager_access), "false"},
                            {std::string(SettingKey::manager_password_hash), ""},
                            {std::string(SettingKey::auditor_access), "false"},
                            {std::string(SettingKey::auditor_password_hash), ""},
                            {std::string(SettingKey::accountant_access), "false"},
                            {std::string(SettingKey::accountant_password_hash), ""},
                            {std::string(SettingKey::ai_enabled), "false"},
                            {std::string(SettingKey::ai_base_url), ""}});
    fs::rename(unfinished, folder / "quorva.db");
  } catch (const ImportRefused&) {
    throw;
  } catch (const std::exception& error) {
    throw ImportRefused("Those books could not be put in place (" + failure_text(error) + ").");
  }
  cleanup.keep();
  return folder;
}

fs::path import_upload(std::string_view bytes, std::string_view name, const fs::path& home,
                       const fs::path& temp_parent) {
  std::string pattern = (temp_parent / "quorva-import-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw ImportRefused("Those books could not be put in place (" +
                        std::error_code(errno, std::generic_category()).message() + ").");
  }
  const fs::path temporary(pattern);
  FolderUntilKept cleanup(temporary);
  const fs::path upload = temporary / "upload.db";
  {
    std::ofstream out(upload, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw ImportRefused("Those books could not be put in place (the upload could not be written).");
  }
  return import_books(upload, name, home);
}

}  // namespace quorva::imports
