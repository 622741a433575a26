// The documents the bank screen offers for matching, against a real SQLite file: which documents
// count as open, the soonest-due list with the likely ones due later, the search (wildcards taken
// literally), and the document a line most likely pays.

#include <gtest/gtest.h>

#include <cstdio>
#include <unordered_map>

#include "db/connection_pool.hpp"
#include "services/bank/matching.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "services/sales/contacts/contacts.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

using models::DocumentKind;

// A line still to code, as the screen lists it.
bank::ListedLine to_code(long long id, double amount, const std::string& description,
                         const std::string& reference = "") {
  bank::ListedLine listed;
  listed.line.id = id;
  listed.line.date = "2026-04-01";
  listed.line.amount = amount;
  listed.line.description = description;
  listed.line.reference = reference;
  return listed;
}

// Open documents in due order: two share a balance, one has no number.
const std::vector<models::OpenDocumentKey> keys = {{10, "INV-7", 5000, std::nullopt},
                                                   {11, "INV-12", 1234, std::nullopt},
                                                   {12, "", 999, std::nullopt},
                                                   {13, "REF-3", 5000, std::nullopt}};

// Each line's likely document, without whether it settles it.
std::unordered_map<long long, long long> document_ids(
    const std::unordered_map<long long, bank::LikelyDocument>& likely) {
  std::unordered_map<long long, long long> ids;
  for (const auto& [line, document] : likely) ids.emplace(line, document.document_id);
  return ids;
}

// Works on the plain list of keys, with no database. The list is in due order, so the earliest due
// is the one nearest the front. Its balances are whole cents: 50.00 on a line meets 5000, and
// -12.34 meets 1234 because the sign is dropped.
TEST(LikelyDocuments, ANamedDocumentComesFirstThenTheEarliestDueOfTheSameBalance) {
  struct Case {
    std::string description;
    std::string reference;
    double amount;
    std::optional<long long> likely;
    std::string why;
  };
  // The amount 1.00 equals no balance in the list, so in those rows only the text can find a
  // document. The first row names INV-12 first, yet 10 is expected because INV-7 is earlier in the
  // list. In the reference row 50.00 is owing on 10 and 13, but the named number leads to 11.
  const std::vector<Case> cases = {
      {"From INV-12 and inv-7", "", 1.00, 10, "of two numbers named, the earliest due wins"},
      {"xxinv-7xx", "", 1.00, 10, "a number inside a word counts"},
      {"Deposit", "Inv-12", 50.00, 11, "a number in the reference beats a balance"},
      {"Deposit", "", -12.34, 11, "the balance of either direction"},
      {"Deposit", "", 50.00, 10, "of two with the balance, the earliest due"},
      {"Deposit", "", 9.99, 12, "a document without a number is found by balance"},
      {"INV-1", "", 1.00, std::nullopt, "part of a number is not the number"},
      {"INV-", "12", 1.00, std::nullopt, "description and reference are not run together"},
  };
  const bank::LikelyDocuments likely(keys);
  for (const Case& item : cases) {
    EXPECT_EQ(item.likely, likely.find(to_code(1, item.amount, item.description, item.reference).line)) << item.why;
  }
  // With no open documents there is no answer, even for a line that fits INV-7 above by both
  // number and balance.
  EXPECT_FALSE(bank::LikelyDocuments({}).find(to_code(1, 50.00, "INV-7").line).has_value());
}

// Gives each test its own migrated SQLite file with one contact and one journal entry. Documents
// made by add belong to whatever contact holds at that moment.
class OpenDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (folder.path / "quorva.db").string());
    migrations::run_migrations(*pool);
    db::UnitOfWork unit(*pool);
    contacts::ContactForm form;
    form.name = "Mere Tainui";
    form.company_name = "Tainui 100% Builders";
    contact = contacts::create_contact(unit, form).id;
    // A balanced entry of 1 on each side. Its amount has nothing to do with the documents' totals;
    // only its id is used, shared by every document that add marks as posted.
    entry = ledger::post_entry(unit, *clock::parse_iso_date("2026-03-01"), "Opening", "", models::EntryType::MANUAL,
                               {{.account_code = "1-1000", .debit = money::to_decimal("1")},
                                {.account_code = "3-1000", .credit = money::to_decimal("1")}})
                .id;
  }

  // A document of `contact` written straight into the books; `posted` gives it the journal entry.
  long long add(const std::string& number, DocumentKind kind, const std::string& due, const std::string& status,
                double total, double paid = 0, bool posted = true) {
    db::UnitOfWork unit(*pool);
    // The direct insert allows combinations a test needs, such as SENT without a journal entry. An
    // unposted document passes 0, which NULLIF turns into NULL, so the row refers to no entry
    // instead of to an entry 0.
    unit.execute(
        "INSERT INTO invoices (invoice_number, contact_id, kind, date, due_date, status, total, amount_paid, "
        "journal_entry_id) VALUES (?, ?, ?, '2026-01-01', ?, ?, ?, ?, NULLIF(?, 0))",
        number, static_cast<int64_t>(contact), std::string(models::document_kind_name(kind)), due, status, total, paid,
        static_cast<int64_t>(posted ? entry : 0));
    const long long id = unit.last_insert_id();
    unit.commit();
    return id;
  }

  // Keeps the order given, so comparing with a list of numbers checks the sorting as well as the
  // selection.
  static std::vector<std::string> numbers(const std::vector<models::OpenDocument>& documents) {
    std::vector<std::string> found;
    for (const models::OpenDocument& document : documents) found.push_back(document.invoice_number);
    return found;
  }

  std::vector<std::string> search(DocumentKind kind, const std::string& text) {
    db::UnitOfWork unit(*pool);
    return numbers(bank::search_documents(unit, kind, text));
  }

  testing::TempFolder folder;
  std::unique_ptr<db::ConnectionPool> pool;
  long long contact = 0;
  long long entry = 0;
};

// The draft, void and unposted invoices and the bill all owe 30 like A-OVERDUE but are due sooner.
// If one of them passed as an open invoice, it would be listed ahead of A-OVERDUE and would also
// take the first bank line, which is matched by its balance of 30.
TEST_F(OpenDocuments, OnlyPostedSentOrOverdueDocumentsAreOfferedCountedFoundAndLikely) {
  const long long overdue = add("A-OVERDUE", DocumentKind::INVOICE, "2026-02-01", "OVERDUE", 30);
  const long long sent = add("A-SENT", DocumentKind::INVOICE, "2026-03-01", "SENT", 40, 15);
  add("A-DRAFT", DocumentKind::INVOICE, "2026-01-01", "DRAFT", 30, 0, /*posted=*/false);
  add("A-PAID", DocumentKind::INVOICE, "2026-01-01", "PAID", 30, 30);
  add("A-VOID", DocumentKind::INVOICE, "2026-01-01", "VOID", 30);
  add("A-UNPOSTED", DocumentKind::INVOICE, "2026-01-01", "SENT", 30, 0, /*posted=*/false);
  const long long bill = add("A-BILL", DocumentKind::BILL, "2026-01-01", "SENT", 30);

  db::UnitOfWork unit(*pool);
  const bank::OfferedDocuments offered = bank::offered_documents(unit, DocumentKind::INVOICE, {});
  EXPECT_EQ((std::vector<std::string>{"A-OVERDUE", "A-SENT"}), numbers(offered.documents));
  EXPECT_EQ(2, offered.open_count);
  EXPECT_EQ(25.0, bank::matching_choices(offered.documents)[1]["balance_due"]);

  // Lines naming only documents that are not open (or not of their direction) fall back to the
  // balance owing on an open one.
  const auto likely = bank::likely_documents(
      unit, {to_code(1, 30.00, "A-PAID A-DRAFT A-VOID A-UNPOSTED A-BILL"), to_code(2, 25.00, "Deposit"),
             to_code(3, -30.00, "A-OVERDUE"), to_code(4, 99.00, "Deposit")});
  // The line with id 3 is money out, so only bills count: the invoice it names is passed over and
  // A-BILL is found by its 30. The line with id 4 fits no balance and has no entry in the map at
  // all.
  EXPECT_EQ((std::unordered_map<long long, long long>{{1, overdue}, {2, sent}, {3, bill}}), document_ids(likely));
  unit.close();

  EXPECT_EQ((std::vector<std::string>{"A-OVERDUE", "A-SENT"}), search(DocumentKind::INVOICE, "a-"));
  EXPECT_EQ((std::vector<std::string>{"A-BILL"}), search(DocumentKind::BILL, "a-"));
}

// A line settles a document when it is for exactly what is owing and names the document's number
// or its contact (every word of the name or of the company): that document, even when another of
// the same balance is due sooner.
TEST_F(OpenDocuments, ALineSettlesTheDocumentItNamesForExactlyWhatIsOwing) {
  long long other = 0;
  {
    db::UnitOfWork unit(*pool);
    contacts::ContactForm form;
    form.name = "Ana Smith";
    other = contacts::create_contact(unit, form).id;
  }
  // The add helper takes the contact from the member, so this swap makes B-1 Ana Smith's; the
  // second swap puts Mere Tainui back before B-2 is added.
  std::swap(contact, other);
  const long long sooner = add("B-1", DocumentKind::INVOICE, "2026-02-01", "SENT", 80);  // Ana Smith
  std::swap(contact, other);
  // 100 less the 20 paid leaves 80, the same as B-1 owes, and B-2 is due a month later. An 80.00
  // line therefore reaches B-2 only by naming it or its contact.
  const long long named = add("B-2", DocumentKind::INVOICE, "2026-03-01", "SENT", 100, 20);  // Mere Tainui

  struct Case {
    double amount;
    std::string description;
    std::string reference;
    std::optional<long long> likely;
    bool settles;
    std::string why;
  };
  // The last two rows separate the ways of naming: a contact's name does not count without the
  // exact balance, while a document's number still finds it for 50.00 of the 80 owing, but as not
  // settled.
  const std::vector<Case> cases = {
      {80.00, "MERE TAINUI", "", named, true, "the contact's name, in capitals"},
      {80.00, "Payment from Tainui 100% Builders Ltd", "", named, true, "the company, Ltd left out"},
      {80.00, "Deposit", "b-2", named, true, "the number in the reference"},
      {80.00, "ANA SMITH", "", sooner, true, "the sooner due, named"},
      {80.00, "M TAINUI", "", sooner, false, "part of a name: only the balance, earliest due"},
      {80.00, "Deposit", "", sooner, false, "only the balance"},
      {79.99, "MERE TAINUI", "", std::nullopt, false, "named but not for what is owing"},
      {50.00, "Part of B-2", "", named, false, "the number, but a part payment"},
  };
  db::UnitOfWork unit(*pool);
  for (const Case& item : cases) {
    const auto likely = bank::likely_documents(unit, {to_code(7, item.amount, item.description, item.reference)});
    // Stops the test on a mismatch, since at(7) below throws when the line has no entry.
    ASSERT_EQ(item.likely.has_value(), likely.contains(7)) << item.why;
    if (!item.likely) continue;
    EXPECT_EQ(*item.likely, likely.at(7).document_id) << item.why;
    EXPECT_EQ(item.settles, likely.at(7).settles) << item.why;
  }
}

TEST_F(OpenDocuments, TheSoonestDueAreOfferedThenTheLikelyOnesDueLater) {
  std::vector<long long> ids;
  for (int day = 0; day < 205; ++day) {
    char due[16];
    // Months of 28 days keep each date real, and zero padding keeps text order the same as date
    // order. Day 0 gives 2026-01-01 and day 204 gives 2026-08-09 (204 / 28 = 7, remainder 8).
    std::snprintf(due, sizeof due, "2026-%02d-%02d", 1 + day / 28, 1 + day % 28);
    ids.push_back(add("D-" + std::to_string(day), DocumentKind::INVOICE, due, "SENT", 10));
  }
  const long long paid = add("D-PAID", DocumentKind::INVOICE, "2027-01-01", "PAID", 10, 10);
  const long long bill = add("D-BILL", DocumentKind::BILL, "2027-01-01", "SENT", 10);

  db::UnitOfWork unit(*pool);
  // The likely ids are out of order and include ids[204] twice, ids[3] which is already among the
  // 200 soonest due, a paid invoice and a bill. Only D-202 and D-204 are added to the 200, once
  // each, which makes 202.
  const bank::OfferedDocuments offered =
      bank::offered_documents(unit, DocumentKind::INVOICE, {ids[204], ids[3], ids[202], paid, bill, ids[204]});
  const std::vector<std::string> listed = numbers(offered.documents);
  ASSERT_EQ(202u, listed.size());
  EXPECT_EQ("D-0", listed.front());
  EXPECT_EQ("D-199", listed[199]);
  EXPECT_EQ("D-202", listed[200]) << "the later likely ones follow, in due order";
  EXPECT_EQ("D-204", listed[201]);
  // The count covers all open invoices, so it is 205 although 202 are listed; the paid invoice and
  // the bill are left out.
  EXPECT_EQ(205, offered.open_count);
}

TEST_F(OpenDocuments, SearchFindsNumbersAndContactsWithWildcardsTakenLiterally) {
  long long other = 0;
  {
    db::UnitOfWork unit(*pool);
    contacts::ContactForm form;
    form.name = "Ana";
    other = contacts::create_contact(unit, form).id;
  }
  add("A-1", DocumentKind::INVOICE, "2026-01-01", "SENT", 10);  // Mere Tainui (Tainui 100% Builders)
  std::swap(contact, other);
  // UNDX1 is there to catch an underscore acting as a wildcard: d_1 would then match it as well as
  // UND_1.
  for (const std::string number : {"PCT-50%", "UND_1", "UNDX1", "BACK\\1", "PLAIN"}) {
    add(number, DocumentKind::INVOICE, "2026-02-01", "SENT", 10);
  }

  struct Case {
    std::string text;
    std::vector<std::string> found;
  };
  // The contact is searched as its name followed by the company in brackets, which is why text
  // running across both finds A-1. Outer blanks are trimmed, and text of blanks alone finds
  // nothing instead of everything.
  const std::vector<Case> cases = {
      {"%", {"A-1", "PCT-50%"}},  // the first by its contact's company
      {"_", {"UND_1"}},
      {"d_1", {"UND_1"}},
      {"\\", {"BACK\\1"}},
      {" und_1 ", {"UND_1"}},
      {"MERE TAINUI (tainui", {"A-1"}},
      {"ana", {"PCT-50%", "UND_1", "UNDX1", "BACK\\1", "PLAIN"}},
      {"  ", {}},
      {"nothing", {}},
  };
  for (const Case& item : cases) EXPECT_EQ(item.found, search(DocumentKind::INVOICE, item.text)) << item.text;
  EXPECT_EQ(std::vector<std::string>{}, search(DocumentKind::BILL, "%"));
}

}  // namespace
}  // namespace quorva
