#pragma once
// The GST settings the GST screen keeps: whether and from when the business is registered, how
// often it files, and its accounting basis.

#include <stdexcept>
#include <string>

#include "core/user_error.hpp"
#include "db/unit_of_work.hpp"

namespace quorva::gst {

// A settings form the books refuse. The message is a whole sentence for the user.
struct GstSettingsError : UserError {
  using UserError::UserError;
};

// The GST settings form as posted.
struct GstSettingsForm {
  std::string registered = "false";    // "true", "on" or "yes" mean registered
  std::string registered_from;         // an ISO date, or blank
  std::string update_registered_from;  // "1" when the form shows the registration date
  std::string frequency = "2-monthly";
  std::string basis = "invoice";
};

// Checks the form and saves every GST setting in one commit. Refuses (GstSettingsError) a
// frequency or basis the program does not offer, and a registration date that is not blank and
// not a real date. The registration date is stored (trimmed; blank clears it) only when
// update_registered_from is "1", so a form that does not show the date leaves it alone.
void save_gst_settings(db::UnitOfWork& unit, const GstSettingsForm& form);

}  // namespace quorva::gst
