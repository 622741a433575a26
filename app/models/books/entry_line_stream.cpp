#include "models/books/entry_line_stream.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "core/clock.hpp"

namespace quorva::models {

namespace {

bool looks_iso(const std::string& text) {
  if (text.size() < 10) return false;
  for (int i = 0; i < 10; ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

}  // namespace

void normalise_stored_date(long long entry_id, std::string& date) {
  if (looks_iso(date) && clock::parse_iso_date(std::string_view(date).substr(0, 10))) {
    date.resize(10);
    return;
  }
  auto parsed = clock::parse_iso_date(std::string_view(date).substr(0, std::min<std::size_t>(10, date.size())));
  if (!parsed) throw std::runtime_error("journal entry " + std::to_string(entry_id) + " has the date '" + date + "'");
  date = clock::format_iso(*parsed);
}

}  // namespace quorva::models
