// Reading form values, routing addresses and finding static files.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/base64.hpp"
#include "core/clock.hpp"
#include "temp_folder.hpp"
#include "web/flash.hpp"
#include "web/forms.hpp"
#include "web/router.hpp"
#include "web/static_files.hpp"

namespace quorva::web {
namespace {

// Covers the points where text from a request or cookie becomes a value the application uses:
// amounts, dates, local addresses, routes, static files and flash messages. Each test pairs
// accepted input with near misses. Refusal takes several forms: a caller's fallback, an empty
// string, an empty optional or, in the router, an exception. The static file tests work on real
// files and links in a temporary folder.
TEST(FormNumber, ReadsMoneyTextAndFallsBack) {
  struct Case {
    const char* text;
    double expected;
  };
  for (auto [text, expected] : std::vector<Case>{{"$345.50", 345.5},
                                                 {"$1,000", 1000},
                                                 {" -12.5 ", -12.5},
                                                 {"1e3", -1},  // exponents are not money
                                                 {"$1,250.5", 1250.5},
                                                 {"-$3.10", -3.1},
                                                 {"12,50", -1},  // commas only between groups of three
                                                 {"1,2345", -1},
                                                 {"1.2.3", -1},
                                                 {".5", 0.5},
                                                 {"nan", -1},
                                                 {"inf", -1},
                                                 {"1e999", -1},
                                                 {"abc", -1},
                                                 {"", -1},
                                                 {"12abc", -1},
                                                 {"0x10", -1}}) {
    // The fallback -1 is not the result of any accepted row, so a refused text cannot be mistaken
    // for a parsed one.
    EXPECT_EQ(expected, form_number(text, -1)) << text;
  }
}

TEST(FormDate, ReadsIsoDatesOnly) {
  EXPECT_EQ("2026-03-05", clock::format_iso(*form_date(" 2026-03-05 ")));
  EXPECT_EQ("2026-03-05", clock::format_iso(*form_date("20260305")));
  // Week dates are accepted too. Week 1 of 2026 starts on Monday 2025-12-29; twelve weeks later is
  // 2026-03-23, and day 2 is the 24th.
  EXPECT_EQ("2026-03-24", clock::format_iso(*form_date("2026-W13-2")));
  // The first day of an ISO week year can fall in the calendar year before.
  EXPECT_EQ("2025-12-29", clock::format_iso(*form_date("2026W011")));
  for (const char* bad : {"05/03/2026", "2026-02-30", "2026-13-01", "", "yesterday", "2026-W54-1"}) {
    EXPECT_FALSE(form_date(bad).has_value()) << bad;
  }
  auto fallback = clock::parse_iso_date("2000-01-01");
  EXPECT_EQ(fallback, form_date("31/12/2026", fallback));
}

// A leading double slash is refused because browsers read what follows as a host name. Outer
// spaces are trimmed, but a tab or newline within the path rejects it.
TEST(SafeLocalPath, KeepsOnlyAddressesInsideTheApplication) {
  struct Case {
    const char* value;
    const char* expected;
  };
  for (auto [value, expected] : std::vector<Case>{{"/invoices?status=paid", "/invoices?status=paid"},
                                                  {"  /help  ", "/help"},
                                                  {"//evil.example/x", ""},
                                                  {"/a\\b", ""},
                                                  {"https://evil.example/", ""},
                                                  {"/a\tb", ""},
                                                  {"/a\nb", ""},
                                                  {"", ""},
                                                  {"invoices", ""}}) {
    EXPECT_EQ(expected, safe_local_path(value)) << value;
  }
}

TEST(Router, MatchesPatternsAndRefusesBadIdentifiers) {
  Router router;
  Handler noop = [](RequestContext&) { return Response{}; };
  router.get("/invoices/{id:int}", noop);
  // Registered after the number route on purpose: new is no number, and the router must go on to
  // this literal instead of rejecting it. With no literal to fall back on, abc raises
  // FormRejected.
  router.get("/invoices/new", noop);
  router.post("/invoices/{id:int}/pay", noop);
  router.get("/static/{path...}", noop);

  EXPECT_EQ("42", router.match("GET", "/invoices/42").params.at("id"));
  EXPECT_NE(nullptr, router.match("GET", "/invoices/new").handler) << "a literal after a number route still matches";
  EXPECT_EQ("css/a.css", router.match("GET", "/static/css/a.css").params.at("path"));
  // HEAD is answered by the GET route; none is registered for it.
  EXPECT_NE(nullptr, router.match("HEAD", "/invoices/1").handler);
  // Twenty nines do not fit in 64 bits, which has its own exception type.
  EXPECT_THROW(router.match("GET", "/invoices/99999999999999999999"), IdOutOfRange);
  EXPECT_THROW(router.match("GET", "/invoices/abc"), FormRejected);
  try {
    // This path exists only for POST, so the answer is 405 and not 404.
    router.match("GET", "/invoices/1/pay");
    FAIL();
  } catch (const HttpError& error) {
    EXPECT_EQ(405, error.status);
  }
  try {
    router.match("GET", "/nowhere");
    FAIL();
  } catch (const HttpError& error) {
    EXPECT_EQ(404, error.status);
    EXPECT_EQ("Not Found", error.detail);
  }
}

TEST(StaticFiles, ResolvesOnlyRegularFilesInsideTheRoot) {
  testing::TempFolder folder;
  auto root = folder.path / "static";
  std::filesystem::create_directories(root / "css");
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // file is looked up.
  std::ofstream(root / "css" / "site.css") << "body{}";
  std::ofstream(folder.path / "secret.db") << "books";
  // Both links lie inside the root but lead out of it, one to a file and one to a directory. The
  // target exists, so refusal cannot come from a missing file.
  std::filesystem::create_symlink(folder.path / "secret.db", root / "css" / "link.css");
  std::filesystem::create_symlink(folder.path, root / "escape");

  EXPECT_TRUE(resolve_static_file(root, "css/site.css").has_value());
  // A directory, the empty path, a doubled slash and a backslash are refused as well, even though
  // css//site.css would open the real file.
  for (const char* bad : {"../secret.db", "css/../../secret.db", "css/link.css", "escape/secret.db", "css", "",
                          "/etc/passwd", "css//site.css", "css\\site.css"}) {
    EXPECT_FALSE(resolve_static_file(root, bad).has_value()) << bad;
  }
}

// Browsers keep a file under its content address for a year, so the address must change as soon
// as the file does, even to another file of the same size.
TEST(StaticFiles, ContentAddressChangesWithTheContent) {
  testing::TempFolder folder;
  auto root = folder.path / "static";
  std::filesystem::create_directories(root / "css");
  std::ofstream(root / "css" / "site.css") << "body{color:red}";
  const std::string first = static_address(root, "css/site.css");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(0u, first.rfind("/static/css/site.css?v=", 0)) << first;
  EXPECT_EQ(first, static_address(root, "css/site.css"));

  // Edited later: file times are coarser than two writes in a row.
  std::ofstream(root / "css" / "site.css") << "body{color:tan}";
  std::filesystem::last_write_time(
      root / "css" / "site.css", std::filesystem::last_write_time(root / "css" / "site.css") + std::chrono::seconds(1));
  const std::string second = static_address(root, "css/site.css");
  EXPECT_NE(first, second);
  EXPECT_EQ(0u, second.rfind("/static/css/site.css?v=", 0)) << second;
  // A missing file still gets an address, but without a version.
  EXPECT_EQ("/static/css/missing.css", static_address(root, "css/missing.css"));
}

TEST(Flash, RoundTripsThroughItsCookieWithoutRawText) {
  Flash flash{"Saved \"Smith & Sons\"; next\r\nSet-Cookie: x=1", "warning"};
  // The name before :: is looked up among namespaces and types only, so the local variable flash
  // does not hide the namespace.
  std::string cookie = flash::encode(flash);
  // These characters would end or split a cookie value, or start a new header line.
  EXPECT_EQ(std::string::npos, cookie.find_first_of(" ;\r\n\"=,"));
  auto back = flash::decode(cookie);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(flash.message, back->message);
  EXPECT_EQ("warning", back->level);
  EXPECT_FALSE(flash::decode("garbage!").has_value());
  // The encoding is valid here and in the next line, so the refusal comes from the content: an
  // empty message, then an array in place of an object.
  EXPECT_FALSE(flash::decode(base64::url_encode(R"({"message":""})")).has_value());
  EXPECT_FALSE(flash::decode(base64::url_encode("[1,2]")).has_value());
}

}  // namespace
}  // namespace quorva::web
