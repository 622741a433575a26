#pragma once
// Every screen group registers its routes here, in the order they are matched.

#include "web/router.hpp"

namespace quorva::routes {

void register_all(web::Router& router);

void register_auth(web::Router& router);
void register_help(web::Router& router);
void register_dashboard(web::Router& router);
void register_setup(web::Router& router);
void register_accounts(web::Router& router);
void register_contacts(web::Router& router);
void register_invoices(web::Router& router);
void register_transactions(web::Router& router);
void register_recurring(web::Router& router);
void register_timesheets(web::Router& router);
void register_bank_import(web::Router& router);
void register_bank(web::Router& router);
void register_gst(web::Router& router);
void register_reports(web::Router& router);
// The report and GST CSV downloads, beside the screens they export (`/reports/<name>.csv`, `/gst/*.csv`).
void register_report_exports(web::Router& router);
void register_working_papers(web::Router& router);
void register_fbt(web::Router& router);
void register_browser_log(web::Router& router);
void register_training(web::Router& router);
void register_audit_chain(web::Router& router);
void register_audit_checkpoints(web::Router& router);
void register_settings(web::Router& router);
void register_audit_procedures(web::Router& router);
void register_audit_packs(web::Router& router);
void register_fixed(web::Router& router);
void register_updates(web::Router& router);
void register_desktop(web::Router& router);

}  // namespace quorva::routes
