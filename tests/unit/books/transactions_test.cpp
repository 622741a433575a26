// Plain-language transactions against a real SQLite file: the lines a form becomes (GST, tax
// codes, order), the amount limits, entries that belong to documents, correcting and voiding,
// the correction form, and the list's search, type filter and pages.

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "models/sales/contact.hpp"
#include "models/sales/invoice.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/books/transactions/transactions.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

using ledger::LedgerError;
using ledger::LineInput;
using models::EntryStatus;
using models::EntryType;
using models::JournalEntry;
using transactions::TransactionForm;

clock::Date day(int y, unsigned m, unsigned d) {
  return clock::Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// Empty debit and credit accounts leave the choice to the kind of transaction, so an expense of
// this form lands on 6-9000 and 1-1000. The amount is text so that a value such as 10.005 reaches
// the decimal conversion as written, not as the nearest double. The contact is left unset, and
// tests that need one fill it in afterwards.
TransactionForm form_of(std::string type, std::string_view amount, std::string treatment = "inclusive",
                        std::string tax_code = "GST", std::string debit = "", std::string credit = "") {
  TransactionForm form;
  form.type = std::move(type);
  form.amount = money::to_decimal(amount);
  form.description = "Widgets";
  form.gst_treatment = std::move(treatment);
  form.tax_code = std::move(tax_code);
  form.debit_account = std::move(debit);
  form.credit_account = std::move(credit);
  return form;
}

// A line as the tests write it: the account, debit, credit, tax code and tax amount.
struct Line {
  std::string code;
  std::string debit;
  std::string credit;
  std::string tax_code;
  // Rows leave this out for lines that carry a tax code but no tax amount, such as the net line of
  // an expense.
  std::string tax_amount = "0";
};

// Lines are compared by position, so a GST line in the wrong place fails even when the totals
// agree. Descriptions and contacts are not compared here; the tests that care about them look at
// the lines directly.
void expect_lines(const std::vector<Line>& expected, const std::vector<LineInput>& actual, const std::string& name) {
  // A size mismatch returns from this helper before the loop can index past the shorter list. It
  // does not stop the calling test, which goes on to its next case.
  ASSERT_EQ(expected.size(), actual.size()) << name;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string where = name + ", line " + std::to_string(i + 1);
    EXPECT_EQ(expected[i].code, actual[i].account_code) << where;
    EXPECT_EQ(money::to_decimal(expected[i].debit), actual[i].debit) << where;
    EXPECT_EQ(money::to_decimal(expected[i].credit), actual[i].credit) << where;
    EXPECT_EQ(expected[i].tax_code, actual[i].tax_code) << where;
    EXPECT_EQ(money::to_decimal(expected[i].tax_amount), actual[i].tax_amount) << where;
  }
}

// GoogleTest builds a new fixture for each test, so each one starts with its own database file.
// The tests that expect exact numbers of journal entries depend on that.
class Transactions : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (folder.path / "quorva.db").string());
    // The tests use tables and accounts such as 1-1000 without creating them, so this has to run
    // before a test body opens its unit of work.
    migrations::run_migrations(*pool);
  }

  // build_lines is told whether the business is registered, but record_transaction and
  // correct_transaction take no such argument. Tests that expect GST from those two store the
  // setting first.
  void register_for_gst(db::UnitOfWork& unit) { settings::set(unit, "gst_registered", "true"); }

  // Reads the first column of the first row, which suits COUNT queries because they return a row
  // even when nothing matches. The unit passed in decides what is seen: the unit that wrote also
  // sees its uncommitted rows, while a second one on its own connection sees only what was
  // committed.
  long long count(db::UnitOfWork& unit, const std::string& sql) {
    SQLite::Statement query(unit.connection(), sql);
    query.executeStep();
    return query.getColumn(0).getInt64();
  }

  // Goes straight to the ledger with a balanced entry of 50, so a test can pick the entry type,
  // document number and date freely. A transaction form offers neither a type nor a document.
  JournalEntry post(db::UnitOfWork& unit, EntryType type, std::optional<long long> document = std::nullopt,
                    std::string_view description = "Posted", clock::Date date = day(2026, 4, 2),
                    std::string_view reference = "") {
    LineInput money_in{.account_code = "1-1000", .debit = money::to_decimal("50")};
    LineInput earned{.account_code = "4-1000", .credit = money::to_decimal("50")};
    return ledger::post_entry(unit, date, description, reference, type, {money_in, earned}, "system", true, document);
  }

  // Members are destroyed in reverse order, so the pool goes before the folder that holds its
  // database file. Swapping the two declarations would reverse that.
  testing::TempFolder folder;
  std::unique_ptr<db::ConnectionPool> pool;
};

TEST_F(Transactions, FormsBecomeBalancedLinesWithGstWhereItApplies) {
  struct Case {
    std::string name;
    bool registered;
    TransactionForm form;
    std::vector<Line> lines;
  };
  // A description of spaces only counts as none. The lines stay the same as for "Widgets", and
  // only the wording of the GST line changes, which is checked after the loop.
  TransactionForm unnamed = form_of("expense", "115");
  unnamed.description = "  ";
  // Inclusive GST is 3/23 of the amount: 115 gives 15, 23 gives 3 and 230 gives 30. Exclusive GST
  // adds 15 percent: 4.10 gives 0.615, rounded to 0.62, for a total of 4.72. For 0.03 inclusive
  // the tax is about 0.004, which rounds to zero, so the sale keeps two lines. Expenses debit the
  // tax to 2-2100, and sales credit it to 2-2000.
  const std::vector<Case> cases = {
      {"expense, GST inclusive",
       true,
       form_of("expense", "115.00"),
       {{"6-9000", "100", "0", "GST"}, {"2-2100", "15", "0", "GST", "15"}, {"1-1000", "0", "115", "GST"}}},
      {"sale, GST inclusive: GST line after the net",
       true,
       form_of("sale", "115"),
       {{"1-1000", "115", "0", "GST", "15"}, {"4-1000", "0", "100", "GST"}, {"2-2000", "0", "15", "GST", "15"}}},
      {"sale, GST added on top",
       true,
       form_of("sale", "100", "exclusive"),
       {{"1-1000", "115", "0", "GST", "15"}, {"4-1000", "0", "100", "GST"}, {"2-2000", "0", "15", "GST", "15"}}},
      {"GST on top rounds half up: 4.10 gives 0.62",
       true,
       form_of("expense", "4.10", "exclusive"),
       {{"6-9000", "4.10", "0", "GST"}, {"2-2100", "0.62", "0", "GST", "0.62"}, {"1-1000", "0", "4.72", "GST"}}},
      {"not registered",
       false,
       form_of("expense", "115"),
       {{"6-9000", "115", "0", "EXEMPT"}, {"1-1000", "0", "115", "EXEMPT"}}},
      {"zero-rated sale keeps ZERO",
       true,
       form_of("sale", "100", "inclusive", "ZERO"),
       {{"1-1000", "100", "0", "ZERO"}, {"4-1000", "0", "100", "ZERO"}}},
      {"outside GST keeps OUTSIDE",
       true,
       form_of("expense", "80", "inclusive", "OUTSIDE"),
       {{"6-9000", "80", "0", "OUTSIDE"}, {"1-1000", "0", "80", "OUTSIDE"}}},
      {"exempt expense account",
       true,
       form_of("expense", "115", "inclusive", "GST", "6-2000"),
       {{"6-2000", "115", "0", "EXEMPT"}, {"1-1000", "0", "115", "EXEMPT"}}},
      {"exempt income account",
       true,
       form_of("sale", "115", "inclusive", "GST", "", "4-3000"),
       {{"1-1000", "115", "0", "EXEMPT"}, {"4-3000", "0", "115", "EXEMPT"}}},
      {"drawings never carry GST",
       true,
       form_of("drawings", "50", "inclusive", "GST"),
       {{"3-3000", "50", "0", "EXEMPT"}, {"1-1000", "0", "50", "EXEMPT"}}},
      {"an unknown kind is an expense",
       true,
       form_of("lottery", "23"),
       {{"6-9000", "20", "0", "GST"}, {"2-2100", "3", "0", "GST", "3"}, {"1-1000", "0", "23", "GST"}}},
      {"chosen accounts",
       true,
       form_of("other", "230", "inclusive", "GST", "1-1200", "4-2000"),
       {{"1-1200", "230", "0", "GST", "30"}, {"4-2000", "0", "200", "GST"}, {"2-2000", "0", "30", "GST", "30"}}},
      {"GST that rounds to nothing adds no line",
       true,
       form_of("sale", "0.03"),
       {{"1-1000", "0.03", "0", "GST"}, {"4-1000", "0", "0.03", "GST"}}},
      {"amounts round to the cent",
       true,
       form_of("capital", "10.005"),
       {{"1-1000", "10.01", "0", "EXEMPT"}, {"3-1000", "0", "10.01", "EXEMPT"}}},
      {"no description",
       true,
       unnamed,
       {{"6-9000", "100", "0", "GST"}, {"2-2100", "15", "0", "GST", "15"}, {"1-1000", "0", "115", "GST"}}},
  };
  db::UnitOfWork unit(*pool);
  for (const Case& c : cases) {
    // Registration comes from the case and not from the settings, so registered and unregistered
    // rows can share one unit of work.
    expect_lines(c.lines, transactions::build_lines(unit, c.form, c.registered), c.name);
  }
  // Index 1 is the GST line, because an expense lists the net amount, then the tax, then the bank.
  // Both forms are expenses of 115 and differ only in their description.
  EXPECT_EQ("GST on Widgets", transactions::build_lines(unit, cases[0].form, true)[1].description);
  EXPECT_EQ("GST on transaction", transactions::build_lines(unit, unnamed, true)[1].description);
}

TEST_F(Transactions, NoGstOnSettlementAccountsEvenWhenCodedGst) {
  db::UnitOfWork unit(*pool);
  // The account is coded GST first, so an EXEMPT result cannot come from its own code; it has to
  // come from the account being a settlement account. The change needs no commit, since
  // build_lines reads through the same unit.
  unit.execute("UPDATE accounts SET gst_code = 'GST' WHERE code = '1-1100'");
  expect_lines({{"1-1000", "115", "0", "EXEMPT"}, {"1-1100", "0", "115", "EXEMPT"}},
               transactions::build_lines(unit, form_of("sale", "115", "inclusive", "GST", "", "1-1100"), true),
               "sale credited to debtors");
}

TEST_F(Transactions, RefusesAmountsOutsideTheLimits) {
  struct Case {
    const char* amount;
    const char* message;  // nullptr: accepted
  };
  // The upper limit is inclusive: 1000000000 passes and one cent more is refused. The 1e300 row
  // makes sure that a number far beyond the range gets the same message and does not fail in some
  // other way.
  const std::vector<Case> cases = {
      {"0", "Enter an amount greater than zero."},
      {"-5", "Enter an amount greater than zero."},
      {"1000000000", nullptr},
      {"1000000000.01", "Enter an amount below $1,000,000,000."},
      {"1e300", "Enter an amount below $1,000,000,000."},
  };
  db::UnitOfWork unit(*pool);
  for (const Case& c : cases) {
    TransactionForm form = form_of("expense", c.amount);
    if (c.message == nullptr) {
      EXPECT_NO_THROW(transactions::build_lines(unit, form, true)) << c.amount;
      continue;
    }
    // The message is part of what is tested, so the exception is caught by hand. ADD_FAILURE
    // covers the case where nothing is thrown; an exception of an unrelated type would leave the
    // test body, and GoogleTest would report it as a failure.
    try {
      transactions::build_lines(unit, form, true);
      ADD_FAILURE() << c.amount << " accepted";
    } catch (const transactions::TransactionError& refused) {
      EXPECT_STREQ(c.message, refused.what()) << c.amount;
    }
  }
}

TEST_F(Transactions, KeepsOnlyContactsThatExist) {
  db::UnitOfWork unit(*pool);
  TransactionForm form = form_of("sale", "10");
  // No contact has been inserted yet, so the number is well formed but matches nothing. The form
  // still builds its lines and simply leaves the contact out.
  form.contact_id = "7";
  EXPECT_FALSE(transactions::build_lines(unit, form, true)[0].contact_id) << "no such contact";

  models::Contact aroha;
  aroha.name = "Aroha";
  models::Contact bruce;
  bruce.name = "Bruce";
  bruce.is_active = false;
  const long long aroha_id = models::insert_contact(unit, aroha);
  const long long bruce_id = models::insert_contact(unit, bruce);
  for (long long id : {aroha_id, bruce_id}) {
    form.contact_id = std::to_string(id);
    const std::vector<LineInput> lines = transactions::build_lines(unit, form, true);
    EXPECT_EQ(std::optional<long long>(id), lines[0].contact_id) << "archived contacts still exist";
    EXPECT_FALSE(lines[1].contact_id) << "only the first line names the contact";
  }
  // These are an unused number, trailing letters, a negative number, twenty digits, which is more
  // than a long long can hold, and an empty field. Each must give a line without a contact and
  // must not throw, since an exception would end the test.
  for (const char* field : {"9999", "7a", "-7", "99999999999999999999", ""}) {
    form.contact_id = field;
    EXPECT_FALSE(transactions::build_lines(unit, form, true)[0].contact_id) << field;
  }
  // The choices offered are narrower than the contacts accepted: Bruce is archived and missing
  // from the list, yet his number was kept on the line above. An older form that names him
  // therefore still works.
  EXPECT_EQ(nlohmann::json::array({{{"id", aroha_id}, {"name", "Aroha"}}}), transactions::contact_choices(unit));
}

TEST_F(Transactions, EntriesOfDocumentsAndTheirReversalsAreLinked) {
  db::UnitOfWork unit(*pool);
  const JournalEntry payment = post(unit, EntryType::PAYMENT, 12);
  const JournalEntry payment_reversal = ledger::void_entry(unit, payment.id, "bounced");  // names no document itself
  // This entry is two steps from the document: it reverses payment_reversal, which in turn
  // reverses payment. Finding document 12 from here means following the reversals back repeatedly,
  // not just once.
  const JournalEntry re_reversal = ledger::void_entry(unit, payment_reversal.id);
  // Either sign is enough for a link: a document number on an entry of any type tested, as here,
  // or a type such as BILL without a number, as in the next entry. The plain manual entry has
  // neither and stays editable.
  const JournalEntry manual_with_document = post(unit, EntryType::MANUAL, 5);
  const JournalEntry bill_without_document = post(unit, EntryType::BILL);
  const JournalEntry plain = post(unit, EntryType::MANUAL);
  const JournalEntry plain_reversal = ledger::void_entry(unit, plain.id);

  struct Case {
    std::string name;
    JournalEntry entry;
    std::optional<long long> document;  // the document the link names
    bool linked;
  };
  const std::vector<Case> cases = {
      {"payment", payment, 12, true},
      {"reversal of a payment", payment_reversal, 12, true},
      {"reversal of that reversal", re_reversal, 12, true},
      {"manual entry naming a document", manual_with_document, 5, true},
      {"bill naming no document", bill_without_document, std::nullopt, true},
      {"manual entry", plain, std::nullopt, false},
      {"reversal of a manual entry", plain_reversal, std::nullopt, false},
  };
  for (const Case& c : cases) {
    std::optional<transactions::DocumentLink> link = transactions::document_link(unit, c.entry);
    // ASSERT ends the whole test on a mismatch. Cases that rightly have no link are skipped on the
    // next line, before the optional is read.
    ASSERT_EQ(c.linked, link.has_value()) << c.name;
    if (!link) continue;
    EXPECT_EQ(c.document, link->document_id) << c.name;
  }
  // No invoice has been inserted at this point, so the message can only name the document by its
  // number, 12. The link still leads to that invoice's page, while an entry without a document
  // number leads to the invoice list.
  transactions::DocumentLink link = *transactions::document_link(unit, payment_reversal);
  EXPECT_EQ("/invoices/12", link.location());
  EXPECT_EQ("Entry #" + std::to_string(payment_reversal.id) +
                " belongs to invoice or bill #12. Reverse the payment or void the document from the invoice page so "
                "the document and the ledger stay in step.",
            link.message());
  EXPECT_EQ("/invoices", transactions::document_link(unit, bill_without_document)->location());

  // Here the invoice really exists, so its own number can be looked up. The link is asked for
  // through the reversal, which means the lookup has to go back to the invoiced entry first.
  models::Contact customer;
  customer.name = "Customer";
  models::Invoice invoice;
  invoice.invoice_number = "INV-2026-012";
  invoice.contact_id = models::insert_contact(unit, customer);
  invoice.date = invoice.due_date = day(2026, 4, 2);
  const long long invoice_id = models::insert_invoice(unit, invoice);
  const JournalEntry invoiced = post(unit, EntryType::INVOICE, invoice_id);
  const JournalEntry invoice_reversal = ledger::void_entry(unit, invoiced.id);  // names no document itself
  EXPECT_EQ("INV-2026-012", transactions::document_link(unit, invoice_reversal)->document_number)
      << "the reversal of a voided invoice's entry";
}

TEST_F(Transactions, RefusesToVoidOrCorrectEntriesOfDocuments) {
  db::UnitOfWork unit(*pool);
  register_for_gst(unit);
  const JournalEntry payment = post(unit, EntryType::PAYMENT, 12);
  const JournalEntry reversal = ledger::void_entry(unit, payment.id);
  // Taken after the set-up has posted the payment and its reversal, so the comparison below shows
  // whether a refused call added anything.
  const long long entries = count(unit, "SELECT COUNT(*) FROM journal_entries");

  // The payment is void already, yet the refusal expected is DocumentLinked. The document check
  // therefore has to come before the check for an entry that is already void, or the user would
  // get the less helpful answer.
  for (long long id : {payment.id, reversal.id}) {
    EXPECT_THROW(transactions::void_transaction(unit, id, "", "owner"), transactions::DocumentLinked) << id;
  }
  EXPECT_THROW(transactions::correct_transaction(unit, reversal.id, day(2026, 4, 3), form_of("sale", "50"), "owner"),
               transactions::DocumentLinked);
  EXPECT_EQ(entries, count(unit, "SELECT COUNT(*) FROM journal_entries"));
  // The one void entry is the payment from the set-up. A second would mean that a refused call had
  // voided the reversal before giving up.
  EXPECT_EQ(1, count(unit, "SELECT COUNT(*) FROM journal_entries WHERE status = 'VOID'"));
}

TEST_F(Transactions, CorrectingReversesAndReplacesInOneGo) {
  db::UnitOfWork unit(*pool);
  register_for_gst(unit);
  const JournalEntry original =
      transactions::record_transaction(unit, day(2026, 4, 2), form_of("expense", "115"), "owner");

  // Refusals write nothing: a bad form, and an account that does not exist (checked before the void).
  EXPECT_THROW(transactions::correct_transaction(unit, original.id, day(2026, 4, 2), form_of("expense", "0"), "owner"),
               transactions::TransactionError);
  EXPECT_THROW(transactions::correct_transaction(unit, original.id, day(2026, 4, 2),
                                                 form_of("expense", "5", "inclusive", "GST", "9-9999"), "owner"),
               LedgerError);
  // Counted through the same unit, which would also show uncommitted rows, so the refused
  // corrections left nothing behind even inside the open transaction.
  EXPECT_EQ(1, count(unit, "SELECT COUNT(*) FROM journal_entries"));

  const transactions::Correction correction =
      transactions::correct_transaction(unit, original.id, day(2026, 4, 5), form_of("expense", "230"), "manager");
  // A second unit of work sees only committed rows, and this test never commits by itself. Finding
  // all three entries, the original, its reversal and the replacement, shows that
  // correct_transaction did the commit.
  db::UnitOfWork reader(*pool);
  EXPECT_EQ(3, count(reader, "SELECT COUNT(*) FROM journal_entries")) << "committed together";
  const JournalEntry voided = *models::load_entry(reader, original.id);
  EXPECT_EQ(EntryStatus::VOID, voided.status);
  // The reason is fixed wording and does not follow the user name: this correction was made as
  // "manager", which is recorded in created_by of the replacement.
  EXPECT_EQ("Corrected by the owner", voided.void_reason);
  EXPECT_EQ(std::optional<long long>(original.id), correction.reversal.reversal_of_id);
  const JournalEntry replacement = *models::load_entry(reader, correction.replacement.id);
  EXPECT_EQ(EntryType::MANUAL, replacement.entry_type);
  EXPECT_EQ(day(2026, 4, 5), replacement.date);
  EXPECT_EQ("manager", replacement.created_by);
  // The form is for 230 including GST, of which 30 is tax, so the first line, the net expense, is
  // 200.
  EXPECT_DOUBLE_EQ(200, replacement.lines[0].debit);
  EXPECT_TRUE(ledger::verify_hash_chain(reader).integrity_ok);

  // The original is void by now and cannot be corrected a second time. A further change has to
  // start from the replacement entry.
  EXPECT_THROW(transactions::correct_transaction(unit, original.id, day(2026, 4, 5), form_of("expense", "1"), "owner"),
               transactions::NotEditable);
}

TEST_F(Transactions, VoidingReturnsCodedBankLines) {
  db::UnitOfWork unit(*pool);
  const JournalEntry entry =
      transactions::record_transaction(unit, day(2026, 4, 2), form_of("gst_free", "12"), "owner");
  // The spaces around the reason are deliberate; the end of the test checks that they were trimmed
  // before the reason was stored.
  transactions::VoidOutcome plain = transactions::void_transaction(unit, entry.id, " Entered twice ", "owner");
  EXPECT_EQ(0, plain.bank_lines_returned) << "no bank line was coded to it";
  EXPECT_EQ(std::optional<long long>(entry.id), plain.reversal.reversal_of_id);
  try {
    transactions::void_transaction(unit, entry.id, "", "owner");
    ADD_FAILURE() << "voided twice";
  } catch (const LedgerError& refused) {
    EXPECT_STREQ("That entry is already void.", refused.what());
  }

  const JournalEntry coded = transactions::record_transaction(unit, day(2026, 4, 2), form_of("gst_free", "9"), "owner");
  // The rows are written directly because the test needs two coded bank lines. The one of -9
  // belongs to the entry about to be voided, and the one of -12 to the entry voided earlier, so a
  // release that ignored the entry number would free both.
  unit.execute(
      "INSERT INTO bank_transactions (date, amount, journal_entry_id, is_reconciled) "
      "VALUES ('2026-04-02', -9, ?, 1), ('2026-04-02', -12, ?, 1)",
      static_cast<int64_t>(coded.id), static_cast<int64_t>(entry.id));
  unit.commit();
  EXPECT_EQ(1, transactions::void_transaction(unit, coded.id, "", "owner").bank_lines_returned);
  db::UnitOfWork reader(*pool);
  // A returned line loses its journal entry and is no longer reconciled. The line of -12 keeps
  // both values, so exactly one row matches.
  EXPECT_EQ(
      1, count(reader, "SELECT COUNT(*) FROM bank_transactions WHERE journal_entry_id IS NULL AND is_reconciled = 0"));
  EXPECT_EQ("Entered twice", models::load_entry(reader, entry.id)->void_reason);
}

TEST_F(Transactions, CorrectionFormPostsTheEntryAgainAsItWas) {
  db::UnitOfWork unit(*pool);
  register_for_gst(unit);
  struct Case {
    TransactionForm recorded;
    std::string kind;  // the kind the correction form starts with
    std::string tax_code;
  };
  // The forms come back from the posted lines, not from what was typed: drawings recorded with GST
  // return EXEMPT. The bill of 99.99 plus GST is posted as 114.99 with 15.00 tax (14.9985
  // rounded). Splitting 114.99 as an inclusive amount also gives 15.00 (14.9987 rounded), so the
  // form can reproduce the entry under either treatment.
  const std::vector<Case> cases = {
      {form_of("expense", "115"), "expense", "GST"},
      {form_of("bill", "99.99", "exclusive"), "bill", "GST"},
      {form_of("sale", "115"), "sale", "GST"},
      {form_of("sale", "80", "inclusive", "ZERO"), "sale", "ZERO"},
      {form_of("expense", "46", "inclusive", "GST", "6-3000"), "expense", "GST"},
      {form_of("other", "46", "inclusive", "GST", "1-1200", "4-2000"), "other", "GST"},
      {form_of("drawings", "300"), "drawings", "EXEMPT"},
      {form_of("capital", "1000"), "capital", "EXEMPT"},
  };
  for (const Case& c : cases) {
    const JournalEntry entry = transactions::record_transaction(unit, day(2026, 4, 2), c.recorded, "owner");
    const TransactionForm form = transactions::form_for_entry(unit, entry);
    EXPECT_EQ(c.kind, form.type) << c.recorded.type;
    EXPECT_EQ(c.tax_code, form.tax_code) << c.recorded.type;
    EXPECT_EQ("Widgets", form.description);
    // Type and tax code alone would not show a wrong amount or account, so the last check compares
    // the whole form with the entry. The final argument is the registration and has to match the
    // setting the entry was recorded under.
    EXPECT_TRUE(transactions::form_reproduces_entry(unit, entry, form, true)) << c.recorded.type;
  }

  // One debit of 30 is balanced by credits of 10 and 20 to two accounts. A form has a single debit
  // and a single credit account, so it cannot express this. form_for_entry still returns a form,
  // and only form_reproduces_entry tells the caller that it does not match.
  LineInput a{.account_code = "1-1000", .debit = money::to_decimal("30")};
  LineInput b{.account_code = "4-1000", .credit = money::to_decimal("10")};
  LineInput c{.account_code = "4-2000", .credit = money::to_decimal("20")};
  const JournalEntry split = ledger::post_entry(unit, day(2026, 4, 2), "Split", "", EntryType::MANUAL, {a, b, c});
  EXPECT_FALSE(transactions::form_reproduces_entry(unit, split, transactions::form_for_entry(unit, split), true));
}

TEST_F(Transactions, ListsNewestFirstWithSearchTypeAndPages) {
  db::UnitOfWork unit(*pool);
  // Posting order and date order differ on purpose: rent is posted first but dated in March, while
  // percent and late are posted after it with earlier dates. The bank and ref entries share 9
  // April, so only their numbers can order them.
  const long long rent = post(unit, EntryType::MANUAL, std::nullopt, "Office RENT", day(2026, 3, 1)).id;
  const long long bank = post(unit, EntryType::BANK, std::nullopt, "Coffee", day(2026, 4, 9)).id;
  const long long ref = post(unit, EntryType::MANUAL, std::nullopt, "Lease", day(2026, 4, 9), "RENT-07").id;
  const long long percent = post(unit, EntryType::MANUAL, std::nullopt, "100% sure", day(2026, 1, 5)).id;
  const long long late = post(unit, EntryType::MANUAL, std::nullopt, "Backdated", day(2025, 12, 31)).id;
  const long long newest = post(unit, EntryType::MANUAL, std::nullopt, "Newest", day(2026, 5, 1)).id;

  auto ids_of = [](const transactions::EntryPage& page) {
    std::vector<long long> ids;
    for (const JournalEntry& entry : page.entries) ids.push_back(entry.id);
    return ids;
  };
  transactions::EntryQuery query;
  transactions::EntryPage everything = transactions::list_entries(unit, query);
  EXPECT_EQ((std::vector<long long>{newest, ref, bank, rent, percent, late}), ids_of(everything))
      << "newest date first, then highest number";
  ASSERT_TRUE(everything.matching);
  EXPECT_EQ(6, everything.matching->value);
  EXPECT_FALSE(everything.matching->more_than);
  // With six entries and a limit of four, the count stops at 4 and more_than is set, which lets a
  // caller say "more than 4" without counting everything.
  query.count_limit = 4;  // large books are counted only so far
  const transactions::EntryPage capped = transactions::list_entries(unit, query);
  EXPECT_TRUE(capped.matching->value == 4 && capped.matching->more_than);
  query.count_limit = 10'000;
  EXPECT_FALSE(everything.has_newer || everything.has_older);

  query.search = " rent ";
  transactions::EntryPage found = transactions::list_entries(unit, query);
  EXPECT_EQ((std::vector<long long>{ref, rent}), ids_of(found)) << "description in capitals and reference";
  EXPECT_FALSE(found.matching) << "a text search is not counted";
  // The percent sign is searched for as a plain character. As an SQL LIKE wildcard it would match
  // all six entries and not just "100% sure".
  query.search = "%";
  EXPECT_EQ((std::vector<long long>{percent}), ids_of(transactions::list_entries(unit, query)));
  query.search = "";
  query.kind = "BANK";
  EXPECT_EQ((std::vector<long long>{bank}), ids_of(transactions::list_entries(unit, query)));
  EXPECT_EQ(1, transactions::list_entries(unit, query).matching->value);
  query.kind = "bank";  // not a type name: every type
  EXPECT_EQ(6u, transactions::list_entries(unit, query).entries.size());

  // Pages of two, forwards and back.
  query = {};
  query.page_size = 2;
  transactions::EntryPage first = transactions::list_entries(unit, query);
  EXPECT_EQ((std::vector<long long>{newest, ref}), ids_of(first));
  EXPECT_TRUE(first.has_older);
  EXPECT_FALSE(first.has_newer);
  // The cursor is the number of the last entry on the page before, and that entry is not repeated
  // on the next page.
  query.older_than = ref;
  transactions::EntryPage second = transactions::list_entries(unit, query);
  EXPECT_EQ((std::vector<long long>{bank, rent}), ids_of(second)) << "same date as the cursor, lower number";
  EXPECT_TRUE(second.has_newer && second.has_older);
  // The entries percent and late have higher numbers than rent, so a cursor that compared numbers
  // alone would find nothing here. The date of the cursor entry decides first, and the number only
  // breaks ties.
  query.older_than = rent;
  transactions::EntryPage last = transactions::list_entries(unit, query);
  EXPECT_EQ((std::vector<long long>{percent, late}), ids_of(last));
  EXPECT_FALSE(last.has_older);
  // Only one cursor is set at a time, so the older one is cleared before paging the other way.
  query.older_than.reset();
  // Going back yields the two entries nearest to the cursor, bank and rent, not the two newest in
  // the list, and they are still shown newest first.
  query.newer_than = percent;
  EXPECT_EQ((std::vector<long long>{bank, rent}), ids_of(transactions::list_entries(unit, query)));
  query.newer_than = bank;
  EXPECT_EQ((std::vector<long long>{newest, ref}), ids_of(transactions::list_entries(unit, query)))
      << "a short newer page is the first page";
  // No entry has this number. An unknown cursor gives the first page, not an error or an empty
  // list.
  query.newer_than = 999;
  EXPECT_EQ((std::vector<long long>{newest, ref}), ids_of(transactions::list_entries(unit, query)));
}

}  // namespace
}  // namespace quorva
