#pragma once
// The one-time tokens of the document forms: each rendering of an invoice or bill form carries a
// random token, and the table `document_form_tokens` keeps those that have saved a document, with
// the document they saved. A form sent again (Back, then save) finds its token here and is led to
// that document instead of saving a second copy.

#include <optional>
#include <string>
#include <string_view>

#include "db/schema.hpp"

namespace quorva::models {

db::TableDefinition document_form_tokens_table();

// The document a token has already saved, or nothing when it has saved none.
std::optional<long long> document_saved_by_token(db::UnitOfWork& unit, std::string_view token);

// Marks the token used by `invoice_id`, in the caller's transaction (so a save that is rolled
// back leaves the token unused). Does not commit. A token used already fails the unique key.
void record_form_token(db::UnitOfWork& unit, std::string_view token, long long invoice_id);

}  // namespace quorva::models
