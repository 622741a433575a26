#include "web/error_pages.hpp"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "core/user_error.hpp"
#include "services/frame/logs/logs.hpp"
#include "services/pdf/pdf.hpp"
#include "web/application.hpp"
#include "web/request_context.hpp"

namespace quorva::web {

using nlohmann::json;

namespace {

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }
bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

logs::RequestDetails details_of(const Request& request) {
  return logs::RequestDetails{request.method, request.path, request.raw_query, request.username};
}

// The error page; a bare page when the template itself cannot be rendered.
Response error_page(Application& app, const Request& request, int status, const std::string& title,
                    const std::string& message, const std::string& reference = "") {
  json values = {{"status", status}, {"title", title}, {"message", message}};
  if (!reference.empty()) values["reference"] = reference;
  try {
    return app.renderer().render(request, "error.html", values, status);
  } catch (const std::exception&) {
    Response bare;
    bare.status = status;
    bare.body = "<!doctype html><meta charset=\"utf-8\"><title>" + text::html_escape(title) + "</title><h1>" +
                text::html_escape(title) + "</h1><p>" + text::html_escape(message) + "</p>";
    return bare;
  }
}

std::string title_for_status(int status) {
  switch (status) {
    case 404: return "That page does not exist";
    case 403: return "That is not allowed";
    case 400: return "That did not work";
    default: return "Something went wrong";
  }
}

// The 503 page's message: the renderer's own reason, then how to get a PDF without it.
std::string pdf_unavailable_message(const std::string& reason) {
#ifdef __APPLE__
  const std::string shortcut = "\u2318P", converter = "macOS's own converter";
#else
  const std::string shortcut = "Ctrl+P", converter = "the system print dialog";
#endif
  return reason + " Everything on screen still works. To get a PDF, open the page and print it (" + shortcut +
         "), then choose \"Save as PDF\" in the print dialog - that uses " + converter +
         " and needs nothing installed.";
}

// Whether a failure is SQLite finding no room on the disk for what it had to write.
bool is_disk_full(const std::exception& error) {
  const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
  return sqlite != nullptr && (sqlite->getErrorCode() & 0xff) == SQLITE_FULL;
}

// The full-disk page. The failure is logged when the log can still take it; a reference the log
// never received would lead nowhere, so it is shown only then.
Response disk_full_page(Application& app, const Request& request, const std::exception& error) {
  logs::RequestDetails details = details_of(request);
  std::string reference = logs::capture(error, &details, "server", "the disk is full");
  if (!logs::last_capture_written()) reference.clear();
  return error_page(app, request, 507, "The disk is full",
                    "There is no room left on the disk that holds your books, so nothing was saved. Make some "
                    "room on it (empty the bin, or move large files to another disk), then try again.",
                    reference);
}

}  // namespace

Response error_response(Application& app, const Request& request, std::exception_ptr failure) {
  const bool static_path = starts_with(request.path, "/static");
  try {
    std::rethrow_exception(failure);
  } catch (const HttpError& error) {
    if (static_path) return RequestContext::text("Not found", "text/plain; charset=utf-8", error.status);
    if (error.status == 401) return RequestContext::redirect("/login");
    if (starts_with(request.path, "/api/") || ends_with(request.path, ".json")) {
      return RequestContext::json({{"detail", error.detail}}, error.status);
    }
    return error_page(app, request, error.status, title_for_status(error.status), error.detail);
  } catch (const IdOutOfRange&) {
    return error_page(app, request, 404, "That number is out of range",
                      "The address refers to a record that cannot exist.");
  } catch (const pdf::PdfUnavailable& unavailable) {
    return error_page(app, request, 503, "PDF output is not available on this computer",
                      pdf_unavailable_message(unavailable.what()));
  } catch (const UserError& refused) {
    return error_page(app, request, 400, title_for_status(400), refused.what());
  } catch (const FormRejected& rejected) {
    std::string names;
    for (const std::string& field : rejected.fields) {
      if (!names.empty()) names += ", ";
      names += field;
    }
    if (names.empty()) names = "the form";
    logs::RequestDetails details = details_of(request);
    std::string reference = logs::capture_message("form rejected: " + names, "validation", "WARNING", &details);
    return error_page(app, request, 400, "Some details were missing",
                      "Quorva could not read: " + names + ". Go back and try again.", reference);
  } catch (const std::exception& error) {
    if (static_path) return RequestContext::text("Not found", "text/plain; charset=utf-8", 500);
    if (is_disk_full(error)) return disk_full_page(app, request, error);
    logs::RequestDetails details = details_of(request);
    std::string reference = logs::capture(error, &details, "server");
    return error_page(app, request, 500, "Something went wrong",
                      "Quorva hit an error it did not expect. The last action may not have completed - check the "
                      "entry or list before trying again. Reference: " +
                          reference,
                      reference);
  } catch (...) {
    std::runtime_error unknown("unknown failure");
    logs::RequestDetails details = details_of(request);
    std::string reference = logs::capture(unknown, &details, "server");
    return error_page(app, request, 500, "Something went wrong",
                      "Quorva hit an error it did not expect. The last action may not have completed - check the "
                      "entry or list before trying again. Reference: " +
                          reference,
                      reference);
  }
}

}  // namespace quorva::web
