#pragma once
// The request and response as route handlers see them: plain values, no
// HTTP library types, so handlers and tests do not depend on the server library.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorva::web {

struct Flash {
  std::string message;
  std::string level = "success";  // success, error or warning
};

struct UploadedFile {
  std::string field;
  std::string filename;
  std::string content_type;
  std::string content;
};

// Case-insensitive ordering for header names.
struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;
using Fields = std::multimap<std::string, std::string>;

struct Request {
  std::string method;
  std::string path;       // percent-decoded
  std::string raw_query;  // as it arrived, without the "?"
  std::string remote_addr;
  Headers headers;
  Fields query;
  Fields form;
  std::vector<UploadedFile> files;
  std::string body;
  std::map<std::string, std::string> cookies;
  std::map<std::string, std::string> path_params;

  // Whether the form's text has passed the form accessors' check (below).
  mutable bool form_text_checked = false;

  // Set by the flash layer.
  std::optional<Flash> flash;
  bool flash_cookie_seen = false;

  // Set by the request guard.
  std::string role = "owner";
  std::string username = "owner";
  std::string token_label;
  bool signed_in = false;
  bool read_only = false;
  long long audit_rows = 0;  // rows an audit API handler returned

  // The first value of a header, or "" when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  // The first query value of a name, or `fallback`.
  std::string query_value(std::string_view name, std::string_view fallback = "") const;
  bool has_query(std::string_view name) const;
  // The form accessors below (form_value, form_values, require_form) first check, once, that
  // every field name and value of the form is text: valid UTF-8 without a NUL character. A form
  // that is not is refused as a whole with HttpError 400 naming the fields, before the handler
  // has read anything, so no bad byte reaches the books. Uploaded files are not checked.
  // The first form value of a name, or `fallback`.
  std::string form_value(std::string_view name, std::string_view fallback = "") const;
  bool has_form(std::string_view name) const;
  // Every form value of a name, in the order they arrived (repeated line fields).
  std::vector<std::string> form_values(std::string_view name) const;
  // A form value the handler cannot go on without: throws FormRejected naming the field when absent.
  std::string require_form(std::string_view name) const;
  // A whole-number path parameter (the router has already checked it).
  long long path_id(std::string_view name) const;
  std::string cookie(std::string_view name) const;

 private:
  void check_form_text() const;
};

struct Response {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> set_cookies;  // whole Set-Cookie values
  std::optional<Flash> new_flash;        // the flash layer turns this into the cookie

  bool has_header(std::string_view name) const;
  void set_header(std::string name, std::string value);
};

// An HTTP failure raised by a handler or by routing: becomes an error page or JSON.
struct HttpError : std::runtime_error {
  HttpError(int status, std::string detail) : std::runtime_error(detail), status(status), detail(std::move(detail)) {}
  int status;
  std::string detail;
};

// Form, query or path values that are missing or of the wrong type.
struct FormRejected : std::runtime_error {
  explicit FormRejected(std::vector<std::string> fields)
      : std::runtime_error("form rejected"), fields(std::move(fields)) {}
  std::vector<std::string> fields;
};

// A number in the address too large to be a record identifier.
struct IdOutOfRange : std::runtime_error {
  IdOutOfRange() : std::runtime_error("identifier out of range") {}
};

// Percent-decoding of a URL component ("+" becomes a space when `plus_is_space`).
std::string url_decode(std::string_view text, bool plus_is_space = true);
std::string url_encode(std::string_view text);
// Parses "a=1&b=2" into fields.
Fields parse_url_encoded(std::string_view text);

}  // namespace quorva::web
