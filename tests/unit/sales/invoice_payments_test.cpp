// Payments on invoices and bills against a real SQLite file: what is still owing bounds every
// payment to the cent, before and after a part payment, and a refused payment posts nothing.

#include <gtest/gtest.h>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "models/sales/invoice.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "services/sales/contacts/contacts.hpp"
#include "services/sales/invoices/invoices.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

using models::DocumentKind;
using models::Invoice;

Decimal d(std::string_view text) { return money::to_decimal(text); }

const clock::Date april_first{std::chrono::year{2026}, std::chrono::month{4}, std::chrono::day{1}};

class Payments : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (folder.path / "quorva.db").string());
    migrations::run_migrations(*pool);
    unit = std::make_unique<db::UnitOfWork>(*pool);
    settings::set(*unit, "gst_registered", "true");
    contacts::ContactForm form;
    form.name = "Aroha Ngata";
    contact = contacts::create_contact(*unit, form).id;
  }

  Invoice posted(DocumentKind kind, std::string price) {
    invoices::NewDocument document;
    document.contact_id = contact;
    document.date = april_first;
    document.kind = kind;
    document.post_now = true;
    document.lines = {{"Work", "1", std::move(price), kind == DocumentKind::INVOICE ? "4-1000" : "6-9000", ""}};
    return invoices::create_invoice(*unit, document);
  }

  // The refusal's message, or empty text when the payment was recorded.
  std::string pay(Invoice& document, const std::string& amount) {
    try {
      invoices::record_payment(*unit, document, april_first, amount);
      return "";
    } catch (const invoices::InvoiceError& error) {
      return error.what();
    }
  }

  // What the books hold for the document: "{amount paid} in {n} payments".
  std::string recorded(const Invoice& document) {
    const Invoice stored = *invoices::find_invoice(*unit, document.id);
    return money::format_money(money::to_decimal(stored.amount_paid), "") + " in " +
           std::to_string(models::live_payment_entry_ids(*unit, document.id).size()) + " payments";
  }

  testing::TempFolder folder;
  std::unique_ptr<db::ConnectionPool> pool;
  std::unique_ptr<db::UnitOfWork> unit;
  long long contact = 0;
};

TEST_F(Payments, NoPaymentMayExceedWhatIsStillOwingByEvenACent) {
  for (DocumentKind kind : {DocumentKind::INVOICE, DocumentKind::BILL}) {
    SCOPED_TRACE(kind == DocumentKind::INVOICE ? "invoice" : "bill");
    Invoice document = posted(kind, "79.99");  // 91.99 with GST
    ASSERT_EQ(d("91.99"), invoices::balance_due(document));
    auto more_than = [&](const std::string& owing) {
      return "The payment is more than the $" + owing + " still owing on " + document.invoice_number + ".";
    };

    EXPECT_EQ(more_than("91.99"), pay(document, "92.00"));
    EXPECT_EQ(more_than("91.99"), pay(document, "91.995")) << "rounded to the cent first: 92.00";
    EXPECT_EQ("0.00 in 0 payments", recorded(document)) << "a refusal posts nothing";

    EXPECT_EQ("", pay(document, "41.99"));  // a part payment: 50.00 still owing
    EXPECT_EQ(more_than("50.00"), pay(document, "50.01"));
    EXPECT_EQ("41.99 in 1 payments", recorded(document));

    EXPECT_EQ("", pay(document, "49.99"));
    EXPECT_EQ(more_than("0.01"), pay(document, "0.02"));
    EXPECT_EQ("", pay(document, "0.014")) << "rounded to the cent first: 0.01";
    EXPECT_EQ("91.99 in 3 payments", recorded(document));
    EXPECT_EQ(models::InvoiceStatus::PAID, invoices::find_invoice(*unit, document.id)->status);
  }
}

}  // namespace
}  // namespace quorva
