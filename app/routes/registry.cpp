#include "routes/registry.hpp"

namespace quorva::routes {

void register_all(web::Router& router) {
  // Static files and the fixed files come first: they never clash with a screen's address.
  register_fixed(router);
  register_auth(router);
  register_help(router);
  register_dashboard(router);
  register_setup(router);
  register_accounts(router);
  register_contacts(router);
  register_invoices(router);
  register_transactions(router);
  register_recurring(router);
  register_timesheets(router);
  register_bank_import(router);
  register_bank(router);
  register_gst(router);
  register_reports(router);
  register_report_exports(router);
  register_training(router);
  register_working_papers(router);
  register_fbt(router);
  register_audit_chain(router);
  register_audit_checkpoints(router);
  register_audit_procedures(router);
  register_audit_packs(router);
  register_browser_log(router);
  register_updates(router);
  register_desktop(router);
  register_settings(router);
}

}  // namespace quorva::routes
