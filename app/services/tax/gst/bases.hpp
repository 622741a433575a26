#pragma once
// The two ways a period's entries are added up for the GST return.

#include <optional>

#include "core/clock.hpp"
#include "db/unit_of_work.hpp"
#include "services/tax/gst/boxes.hpp"

namespace quorva::gst {

// Invoice basis: GST counts at the date of the invoice, bill or entry. Every entry of the period
// that does not settle GST with Inland Revenue is counted once and its lines added.
GstTallies tally_invoice_basis(db::UnitOfWork& unit, clock::Date start, clock::Date end);

// Payments basis: GST follows the money. Invoices and bills (and their reversals) add nothing;
// each payment, or the reversal of one, brings in its share of its document's supplies and GST;
// any other entry that does not settle GST counts as on the invoice basis. Payments on
// documents dated before `registered_from` add nothing.
GstTallies tally_payments_basis(db::UnitOfWork& unit, clock::Date start, clock::Date end,
                                std::optional<clock::Date> registered_from);

}  // namespace quorva::gst
