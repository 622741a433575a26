#pragma once
// Reading a period's journal entries for the GST return: the chart as the return sees it, each
// entry with its lines classified, whether an entry settles GST with Inland Revenue, and what an
// entry's lines add to the return. Shared by the invoice basis and the payments basis.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/clock.hpp"
#include "db/unit_of_work.hpp"
#include "models/books/account.hpp"
#include "models/books/journal.hpp"
#include "services/tax/gst/boxes.hpp"

namespace quorva::gst {

// The accounts the return treats by their code.
enum class CodeRole { bank, receivables, payables, output_gst, input_gst, other };

// How a line's tax code counts: GST; ZERO; EXEMPT or OUTSIDE; anything else.
enum class TaxClass { standard, zero_rated, exempt, other };

TaxClass tax_class_of(std::string_view tax_code);

// What the return needs to know about one account code.
struct AccountFacts {
  CodeRole role = CodeRole::other;
  bool exists = false;  // lines on accounts that no longer exist add nothing but their GST
  models::AccountType type = models::AccountType::EXPENSE;
  bool is_settlement_account = false;
  bool has_gst_in_name = false;  // "gst" in the name, in any letter case
};

// The chart of accounts, read with one query, as facts per code. A copy is independent of the
// original, so each thread of a split read keeps its own.
class ChartFacts {
 public:
  explicit ChartFacts(db::UnitOfWork& unit);
  // The facts of a code; a code with no account gets facts with `exists` false. The reference
  // stays valid for the life of this object.
  const AccountFacts& facts(std::string_view code);

  // The accounts that exist with "gst" in their name, other than the bank and the two GST
  // accounts: a line on one of them may make its entry a settlement of GST.
  std::vector<std::string> gst_named_codes() const;

 private:
  struct CodeHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view code) const { return std::hash<std::string_view>{}(code); }
  };
  // Looked up once per line read: hashed, and without making a string of the code.
  std::unordered_map<std::string, AccountFacts, CodeHash, std::equal_to<>> facts_;
};

struct EntryLine {
  const AccountFacts* account = nullptr;
  TaxClass tax = TaxClass::other;
  long long debit_cents = 0;
  long long credit_cents = 0;
};

// One entry of the period with all its lines.
struct PeriodEntry {
  long long id = 0;
  models::EntryType type = models::EntryType::MANUAL;
  std::optional<long long> source_invoice_id;
  std::optional<long long> reversal_of_id;
  std::vector<EntryLine> lines;
};

// Visits the entries in the record with these ids (any date) with all their lines, in ascending id.
void for_each_entry_with_id(db::UnitOfWork& unit, const std::vector<long long>& ids, ChartFacts& chart,
                            const std::function<void(const PeriodEntry&)>& visit);

// How many parts a large period is read in: one per core, at most four.
unsigned period_parts();

// A payment or refund of GST itself rather than a supply: it has a line on 2-2000 or 2-2100, and
// either every line is on 1-1000, 2-2000 or 2-2100, or every account it uses other than 1-1000
// exists and has "gst" in its name (such as a GST refund due account).
bool is_gst_settlement(const PeriodEntry& entry);

// Running sums in whole cents of what entries' lines add to the return.
struct LineSums {
  long long income = 0;
  long long zero_rated = 0;
  long long exempt = 0;
  long long asset_sales = 0;
  long long standard_purchases = 0;
  long long output_gst = 0;
  long long input_gst = 0;

  // Adds the entry's lines: 2-2000 credits less debits to output GST, 2-2100 debits less credits
  // to input GST; revenue to income (and to zero-rated or exempt by tax code); expenses coded GST
  // to purchases; assets coded GST that are not settlement accounts to purchases (a debit) or
  // asset sales (a credit). Anything else is not part of the return.
  void add_lines(const PeriodEntry& entry);

  // Adds one line, or a group of lines on one account with one tax class that are all debits
  // (debit_cents > 0), all credits without a debit, or all neither: the rules are sums, so a
  // group adds what its lines would one by one.
  void add_line(const AccountFacts& account, TaxClass tax, long long debit_cents, long long credit_cents);

  // Adds another set of sums, or takes it away.
  void add(const LineSums& other);
  void subtract(const LineSums& other);

  // The sums as decimals added to `tallies`.
  void add_to(GstTallies& tallies) const;
};

// What an entry recorded as GST and the standard-rated net it was charged on, in whole cents.
// Sales: 2-2000 credits less debits, against revenue coded GST and assets coded GST sold (credit
// less debit). Purchases: 2-2100 debits less credits, against expenses coded GST and assets coded
// GST bought (debit less credit). Settlement accounts carry no GST of their own.
struct RecordedGst {
  long long output_gst = 0;
  long long sales_net = 0;
  long long input_gst = 0;
  long long purchases_net = 0;
};

// The recorded GST of each entry in the record with these ids (any date), by id; entries that
// are drafts or do not exist are absent.
std::map<long long, RecordedGst> recorded_gst_of_entries(db::UnitOfWork& unit, const std::vector<long long>& ids);

// The cents of `recorded` that fall to a line whose net runs from `before` to `before + net` of
// the `whole` net, each end rounded half up: consecutive lines' shares add up to `recorded`
// exactly, and a single line of the whole gets all of it. With `whole` zero, everything falls to
// the line that starts at zero.
long long share_of_recorded(long long recorded, long long before, long long net, long long whole);

}  // namespace quorva::gst
