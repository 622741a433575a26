#pragma once
// The few facts the overview page reads that no other model offers.

#include <string>
#include <vector>

#include "db/unit_of_work.hpp"

namespace quorva::models {

// Whether at least one contact is active (not archived).
bool has_active_contact(db::UnitOfWork& unit);

// Whether at least one journal entry is in the record (anything but a draft).
bool has_entry_in_record(db::UnitOfWork& unit);

// The newest documents by id.
struct RecentDocumentId {
  long long id = 0;
  std::string contact_name;  // empty when the contact is missing
};

// The `limit` invoices and bills with the highest ids, highest first, with their contact's name.
std::vector<RecentDocumentId> recent_document_ids(db::UnitOfWork& unit, int limit);

}  // namespace quorva::models
