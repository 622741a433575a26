#pragma once
// Shared pieces of the procedures: number texts, row building and small readers.

#include <SQLiteCpp/Statement.h>

#include <string>
#include <string_view>

#include "core/decimal.hpp"
#include "db/unit_of_work.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/audit/procedures/procedures.hpp"

namespace quorva::procedures::detail {

// Cents text with thousands commas and a leading minus: "-1,234.50"; never "-0.00".
std::string amount_text(const Decimal& value);
// "$" then amount_text: "$-12.50".
std::string dollar_text(const Decimal& value);
// A stored floating-point amount as an exact decimal rounded to the cent.
Decimal cents(double stored);
// The first `limit` characters (code points) of `text`.
std::string first(std::string_view text, std::size_t limit);
// "#" followed by the number.
std::string ref(long long id);
// Whether the books hold a table of that name.
bool table_exists(db::UnitOfWork& unit, const std::string& name);

// Each procedure, as run on one request; the chain is verified once and shared.
Procedure a01(db::UnitOfWork& unit, const ledger::ChainReport& chain);
Procedure a02(db::UnitOfWork& unit, const ledger::ChainReport& chain);
Procedure a03(db::UnitOfWork& unit, clock::Date today);
Procedure a04(db::UnitOfWork& unit, clock::Date today);
Procedure a05(db::UnitOfWork& unit, clock::Date today);
Procedure a06(db::UnitOfWork& unit, clock::Date today);
Procedure a07(db::UnitOfWork& unit);
Procedure a08(db::UnitOfWork& unit);
Procedure a09(db::UnitOfWork& unit, clock::Date today);
Procedure a10(db::UnitOfWork& unit);
Procedure a11(db::UnitOfWork& unit, clock::Date today);
Procedure a12(db::UnitOfWork& unit, const PackVerifier& verifier);
Procedure a13(db::UnitOfWork& unit);
Procedure a14(db::UnitOfWork& unit, clock::Date today);
Procedure a15(db::UnitOfWork& unit, const ledger::ChainReport& chain);
Procedure a16(db::UnitOfWork& unit);

}  // namespace quorva::procedures::detail
