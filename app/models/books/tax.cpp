#include "models/books/tax.hpp"

namespace quorva::models {

namespace {

TaxCode read_tax_code(SQLite::Statement& row) {
  return TaxCode{row.getColumn(0).getString(), row.getColumn(1).getString(), row.getColumn(2).getDouble(),
                 row.getColumn(3).getString()};
}

constexpr const char* select_columns = "SELECT code, name, rate, description FROM tax_codes";

}  // namespace

const std::vector<TaxCode>& standard_tax_codes() {
  static const std::vector<TaxCode> codes = {
      {"GST", "GST 15%", 0.15, "Standard 15% - most sales and expenses in New Zealand"},
      {"ZERO", "Zero-rated (0%)", 0, "0% - exports and land sales (still a sale, GST charged at 0%)"},
      {"EXEMPT", "Exempt (no GST)", 0, "No GST - bank fees, interest, residential rent, wages"},
      {"OUTSIDE", "Outside NZ GST", 0, "Not part of the NZ GST system (e.g. overseas supplier with no NZ GST)"},
  };
  return codes;
}

db::TableDefinition tax_codes_table() {
  return {"tax_codes",
          "CREATE TABLE IF NOT EXISTS tax_codes ("
          "code VARCHAR(8) NOT NULL PRIMARY KEY, "
          "name VARCHAR(100) NOT NULL, "
          "rate FLOAT NOT NULL, "
          "description VARCHAR(300) NOT NULL DEFAULT '')",
          {}};
}

std::vector<TaxCode> load_tax_codes(db::UnitOfWork& unit) {
  std::vector<TaxCode> codes;
  SQLite::Statement query(unit.connection(), std::string(select_columns) + " ORDER BY code");
  while (query.executeStep()) codes.push_back(read_tax_code(query));
  return codes;
}

std::optional<TaxCode> load_tax_code(db::UnitOfWork& unit, std::string_view code) {
  SQLite::Statement query(unit.connection(), std::string(select_columns) + " WHERE code = ?");
  query.bind(1, std::string(code));
  if (!query.executeStep()) return std::nullopt;
  return read_tax_code(query);
}

void insert_tax_code(db::UnitOfWork& unit, const TaxCode& tax_code) {
  unit.execute("INSERT INTO tax_codes (code, name, rate, description) VALUES (?, ?, ?, ?)", tax_code.code,
               tax_code.name, tax_code.rate, tax_code.description);
}

void save_tax_code_description(db::UnitOfWork& unit, std::string_view code, std::string_view description) {
  unit.execute("UPDATE tax_codes SET description = ? WHERE code = ?", std::string(description), std::string(code));
}

}  // namespace quorva::models
