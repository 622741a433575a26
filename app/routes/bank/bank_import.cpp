// Bank statement import: the sample statement to download, and reading an uploaded statement
// into bank lines waiting to be coded on the bank screen.

#include "core/text.hpp"
#include "routes/registry.hpp"
#include "services/bank/statements/statements.hpp"
#include "services/frame/write_lock/write_lock.hpp"
#include "web/http_server.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using web::RequestContext;

namespace {

constexpr const char* bank_path = "/bank";

// The uploaded statement's bytes, taken out of the request so that a long statement is not held
// twice. A browser that sends the form without choosing a file sends the field with no file
// name, which arrives as an empty form value.
std::string take_uploaded_statement(web::Request& request) {
  for (web::UploadedFile& file : request.files) {
    if (file.field == "file") return std::move(file.content);
  }
  if (request.has_form("file")) return request.form_value("file");
  throw web::FormRejected({"file"});
}

bool allows_duplicates(const web::Request& request) {
  const std::string value = text::to_lower(text::trim(request.form_value("allow_duplicates", "false")));
  return value == "true" || value == "on" || value == "yes";
}

// A body over the server's limit is never read, so the handler sees no file at all: it is
// recognised by the length the browser declared, and gets the same message as any large file.
bool body_left_unread(const web::Request& request) {
  long long declared = 0;
  return text::parse_whole_number(text::trim(request.header("Content-Length")), declared) && declared > 0 &&
         static_cast<unsigned long long>(declared) > web::max_request_body;
}

web::Response import_statement(RequestContext& context) {
  web::Request& request = context.request;
  const auto too_large = [] {
    return RequestContext::redirect(
        bank_path, "That file is larger than 20 MB. Export a shorter period from your bank and import it in parts.",
        "error");
  };
  if (body_left_unread(request)) return too_large();
  std::string bytes = take_uploaded_statement(request);
  if (bytes.empty()) return RequestContext::redirect(bank_path, "That file was empty.", "error");
  if (bytes.size() > bank::statements::max_statement_bytes) return too_large();

  context.return_on_failure(bank_path);
  // The text lives only while it is read.
  const bank::statements::ParseResult parsed = bank::statements::parse_csv(bank::statements::decode(std::move(bytes)));
  if (!parsed.usable()) {
    const std::string detail = parsed.skipped.empty() ? "no readable rows" : parsed.skipped.front();
    return RequestContext::redirect(bank_path, "Nothing could be read from that file (" + detail + ").", "error");
  }

  // Reading the file and finding its repeated rows need no books, so they happen before the lock.
  // Reading the stored fingerprints and storing the new lines happen under it, so a double
  // click's second import finds the first one's lines.
  const std::vector<bank::statements::RepeatedRow> repeats = bank::statements::repeated_rows(parsed.transactions);
  const std::string bank_account = request.form_value("bank_account");
  const bool duplicates_allowed = allows_duplicates(request);
  write_lock::Guard guard(context.unit());
  const bank::statements::ImportCounts counts =
      bank::statements::store_lines(context.unit(), parsed.transactions, repeats, bank_account, duplicates_allowed);
  const bank::statements::ImportReport report = bank::statements::describe_import(counts, parsed);
  return RequestContext::redirect(bank_path, report.message, report.level);
}

}  // namespace

void register_bank_import(web::Router& router) {
  router.get("/bank/template", [](RequestContext&) {
    web::Response response =
        RequestContext::text(bank::statements::statement_template_csv(), "text/csv; charset=utf-8");
    response.set_header("Content-Disposition", "attachment; filename=\"quorva-bank-template.csv\"");
    return response;
  });

  router.post("/bank/import", import_statement);
}

}  // namespace quorva::routes
