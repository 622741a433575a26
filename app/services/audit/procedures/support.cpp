// Number texts and small readers shared by the procedures.

#include "services/audit/procedures/support.hpp"

#include "core/text.hpp"
#include "services/books/money/money.hpp"

namespace quorva::procedures::detail {

std::string amount_text(const Decimal& value) { return money::format_money(value, ""); }

std::string dollar_text(const Decimal& value) { return "$" + amount_text(value); }

Decimal cents(double stored) { return money::money(money::to_decimal(stored)); }

std::string first(std::string_view value, std::size_t limit) { return text::cut_utf8(value, limit); }

std::string ref(long long id) { return "#" + std::to_string(id); }

bool table_exists(db::UnitOfWork& unit, const std::string& name) {
  SQLite::Statement query(unit.connection(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  query.bind(1, name);
  return query.executeStep();
}

}  // namespace quorva::procedures::detail
