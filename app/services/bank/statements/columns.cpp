// Finding a statement's columns by what their names mean. Banks name the same column in
// different ways, so each meaning has a vocabulary of names, tried in order.

#include <algorithm>
#include <array>

#include "services/bank/statements/reading.hpp"

namespace quorva::bank::statements {
namespace {

using Vocabulary = std::vector<std::string>;

Vocabulary normalised(std::initializer_list<std::string_view> words) {
  Vocabulary out;
  for (std::string_view word : words) out.push_back(normalise(word));
  return out;
}

const Vocabulary& date_words() {
  static const Vocabulary words = normalised({"date", "transaction date", "processed date", "posted", "value date"});
  return words;
}
const Vocabulary& amount_words() {
  static const Vocabulary words = normalised({"amount", "amount (nzd)", "value", "transaction amount", "nzd"});
  return words;
}
const Vocabulary& debit_words() {
  static const Vocabulary words = normalised({"debit", "money out", "withdrawal", "withdrawals", "paid out", "out"});
  return words;
}
const Vocabulary& credit_words() {
  static const Vocabulary words = normalised({"credit", "money in", "deposit", "deposits", "paid in", "in"});
  return words;
}
// The payer or merchant comes first: the largest banks also export a particulars column, which
// holds a card number or a code, and the name is what the user (and the suggestions) need.
const Vocabulary& description_words() {
  static const Vocabulary words = normalised({"payee", "payee/description", "other party name", "details",
                                              "description", "narrative", "particulars", "memo", "transaction"});
  return words;
}
// A reference column of the file's own.
const Vocabulary& own_reference_words() {
  static const Vocabulary words = normalised({"reference", "ref"});
  return words;
}
const Vocabulary& reference_words() {
  static const Vocabulary words =
      normalised({"reference", "ref", "code", "cheque number", "unique id", "analysis code"});
  return words;
}
const Vocabulary& particulars_words() {
  static const Vocabulary words = normalised({"particulars"});
  return words;
}
const Vocabulary& code_words() {
  static const Vocabulary words = normalised({"code"});
  return words;
}

bool begins_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool has_word(std::string_view normalised_text, std::string_view word) {
  std::size_t start = 0;
  while (start <= normalised_text.size()) {
    std::size_t end = normalised_text.find(' ', start);
    if (end == std::string_view::npos) end = normalised_text.size();
    if (normalised_text.substr(start, end - start) == word) return true;
    start = end + 1;
  }
  return false;
}

// The first word that a header equals, else the first word some header begins with.
std::optional<std::size_t> find_column(const std::vector<std::string>& headers, const Vocabulary& words) {
  for (const std::string& word : words) {
    for (std::size_t i = 0; i < headers.size(); ++i) {
      if (headers[i] == word) return i;
    }
  }
  for (const std::string& word : words) {
    for (std::size_t i = 0; i < headers.size(); ++i) {
      if (begins_with(headers[i], word)) return i;
    }
  }
  return std::nullopt;
}

// A header names a meaning as a whole: it is one of the words, or one of them followed by more
// words ("Debit Amount"). "Internet - One NZ" does not name the credit column "in".
bool names(std::string_view header, const Vocabulary& words) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
    return header == word || (begins_with(header, word) && header.size() > word.size() && header[word.size()] == ' ');
  });
}

bool names_money(std::string_view header) {
  const bool amount = names(header, amount_words()) && !has_word(header, "date");
  return amount || names(header, debit_words()) || names(header, credit_words());
}

std::vector<std::string> normalised_cells(const CsvRow& row) {
  std::vector<std::string> cells;
  cells.reserve(row.size());
  for (const std::string& cell : row) cells.push_back(normalise(cell));
  return cells;
}

}  // namespace

std::string normalise(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (pending_blank && !out.empty()) out += ' ';
      pending_blank = false;
      out += c;
    } else {
      pending_blank = true;
    }
  }
  return out;
}

ColumnPositions find_columns(const CsvRow& header) {
  const std::vector<std::string> headers = normalised_cells(header);
  ColumnPositions columns;
  columns.date = find_column(headers, date_words());
  columns.amount = find_column(headers, amount_words());
  // "Value Date" begins with "value" but is a date.
  if (columns.amount) {
    const std::string& name = headers[*columns.amount];
    if ((columns.date && name == headers[*columns.date]) || has_word(name, "date")) columns.amount.reset();
  }
  columns.debit = find_column(headers, debit_words());
  columns.credit = find_column(headers, credit_words());
  columns.description = find_column(headers, description_words());

  if (std::optional<std::size_t> own = find_column(headers, own_reference_words())) {
    columns.reference = {*own};
    return columns;
  }
  // Without a reference of its own, the particulars and code the payer typed are the reference.
  std::optional<std::size_t> particulars = find_column(headers, particulars_words());
  if (particulars && particulars != columns.description) {
    columns.reference = {*particulars};
    std::optional<std::size_t> code = find_column(headers, code_words());
    if (code && code != particulars) columns.reference.push_back(*code);
    return columns;
  }
  if (std::optional<std::size_t> other = find_column(headers, reference_words())) columns.reference = {*other};
  return columns;
}

bool is_header_row(const CsvRow& row) {
  const std::vector<std::string> headers = normalised_cells(row);
  for (std::size_t d = 0; d < headers.size(); ++d) {
    if (!names(headers[d], date_words())) continue;
    for (std::size_t m = 0; m < headers.size(); ++m) {
      if (m != d && names_money(headers[m])) return true;
    }
  }
  return false;
}

bool names_any_column(const CsvRow& row) {
  static const std::array<const Vocabulary*, 6> meanings = {&date_words(),   &amount_words(),      &debit_words(),
                                                            &credit_words(), &description_words(), &reference_words()};
  for (const std::string& header : normalised_cells(row)) {
    for (const Vocabulary* words : meanings) {
      if (names(header, *words)) return true;
    }
  }
  return false;
}

}  // namespace quorva::bank::statements
