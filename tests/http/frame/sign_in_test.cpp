// Sign-in, roles and the request guard over real HTTP.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "server_process.hpp"
#include "services/access/auth/auth.hpp"

namespace quorva::testing {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A server whose settings the test changes directly, as the settings screens would.
class Guard : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(
        ServerOptions(temp.path / "books", {}, {{"QUORVA_ALLOWED_HOSTS", " Books.Example , "}}));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (temp.path / "books" / "quorva.db").string());
  }
  void set(std::string_view key, const std::string& value) {
    db::UnitOfWork unit(*pool);
    settings::set(unit, key, value);
  }
  void set_password(const std::string& role, const std::string& password) {
    db::UnitOfWork unit(*pool);
    auth::set_password(unit, role, password);
  }
  void protect_with_passwords() {
    set_password("owner", "owner-secret-1");
    set("require_login", "true");
    set_password("manager", "manager-secret-1");
    set("manager_access", "true");
    set_password("accountant", "accountant-secret-1");
    set("accountant_access", "true");
    set_password("auditor", "auditor-secret-1");
    set("auditor_access", "true");
  }
  Page sign_in(Browser& browser, const std::string& role, const std::string& password, const std::string& next = "/") {
    return browser.post("/login", {{"role", role}, {"password", password}, {"next_url", next}});
  }

  TempDir temp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<db::ConnectionPool> pool;
};

}  // namespace

TEST_F(Guard, WithoutPasswordsEveryRequestActsAsTheOwner) {
  Browser browser(server->port());
  Page login = browser.get("/login");
  EXPECT_EQ(303, login.status);
  EXPECT_EQ("/", login.header("Location"));
  Page help = browser.get("/help");
  EXPECT_EQ(200, help.status);
  EXPECT_TRUE(contains(help.body, "Owner"));
}

TEST_F(Guard, RefusesOtherSitesAndOtherHosts) {
  Browser browser(server->port());
  const std::string port = std::to_string(server->port());
  const std::string own_origin = "http://127.0.0.1:" + port;
  const nlohmann::json refusal = {{"detail", "Quorva only accepts requests from this computer."}};

  // A write started by another site is refused whatever its method or letter case; the origin
  // must end with this host and port, not merely contain them.
  struct Write {
    std::string method;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Write> writes = {
      {"POST", {{"Origin", "http://evil.example"}}, 403},
      {"POST", {{"Origin", own_origin + ".evil.example"}}, 403},
      {"POST", {{"Sec-Fetch-Site", "cross-site"}}, 403},
      {"POST", {{"Sec-Fetch-Site", "Cross-Site"}}, 403},
      {"DELETE", {{"Origin", "http://evil.example"}}, 403},
      {"POST", {{"Origin", own_origin}}, 200},
      {"POST", {{"Origin", "http://LocalHost:" + port}, {"Host", "localhost:" + port}}, 200},
  };
  for (const Write& write : writes) {
    httplib::Client client("127.0.0.1", server->port());
    httplib::Request request;
    request.method = write.method;
    request.path = "/api/log";
    request.headers = write.headers;
    request.set_header("Content-Type", "application/json");
    request.body = "{}";
    httplib::Result result = client.send(request);
    ASSERT_TRUE(result) << write.method;
    std::string sent = write.method;
    for (const auto& [name, value] : write.headers) sent += " " + name + ": " + value;
    EXPECT_EQ(write.status, result->status) << sent;
    if (write.status == 403) EXPECT_EQ(refusal, nlohmann::json::parse(result->body, nullptr, false));
  }

  // A host name is local only as a whole name: one that merely begins with a local or a listed
  // name is somebody else's (DNS rebinding).
  const std::pair<std::string, int> hosts[] = {
      {"attacker.example:" + port, 403},
      {"localhost.evil.example:" + port, 403},
      {"127.0.0.1.evil:" + port, 403},
      {"books.example.evil.example:" + port, 403},
      {"LocalHost:" + port, 200},
      {"127.0.0.1", 200},
      {"[::1]:" + port, 200},
      {"books.example:" + port, 200},  // listed in QUORVA_ALLOWED_HOSTS
  };
  for (const auto& [host, status] : hosts) EXPECT_EQ(status, browser.get("/help", {{"Host", host}}).status) << host;
  Page get_from_elsewhere = browser.get("/help", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(200, get_from_elsewhere.status) << "reading is not a cross-site write";
}

TEST_F(Guard, PasswordProtectionSendsVisitorsToSignIn) {
  protect_with_passwords();
  Browser browser(server->port());
  Page page = browser.get("/help?topic=gst");
  EXPECT_EQ(303, page.status);
  EXPECT_EQ("/login?next=/help", page.header("Location"));
  Page api = browser.get("/api/summary");
  EXPECT_EQ(401, api.status);
  EXPECT_EQ(nlohmann::json({{"detail", "Sign in first."}}), nlohmann::json::parse(api.body));

  Page form = browser.get("/login?next=/help");
  EXPECT_EQ(200, form.status);
  for (const char* label : {"Owner", "General manager", "Accountant (read-only)", "Auditor (read-only)"}) {
    EXPECT_TRUE(contains(form.body, label)) << label;
  }

  Page wrong = sign_in(browser, "owner", "not-the-password", "/help");
  EXPECT_EQ(401, wrong.status);
  EXPECT_TRUE(contains(wrong.body, "That password did not match. Try again."));

  Page right = sign_in(browser, "owner", "owner-secret-1", "//evil.example/");
  EXPECT_EQ(303, right.status);
  EXPECT_EQ("/", right.header("Location")) << "only addresses inside the application are followed";
  EXPECT_TRUE(browser.cookies.count("quorva_session"));
  Page home = browser.follow(right);
  EXPECT_EQ(200, home.status);
  EXPECT_TRUE(contains(home.body, "Signed in as Owner."));
  EXPECT_TRUE(contains(home.body, "Sign out"));

  Page missing = browser.post("/login", {{"role", "owner"}});
  EXPECT_EQ(400, missing.status);
  EXPECT_TRUE(contains(missing.body, "Quorva could not read: password. Go back and try again."));
}

TEST_F(Guard, ReadOnlyRolesCannotWriteAndManagersStayOutOfSettings) {
  protect_with_passwords();
  Browser accountant(server->port());
  ASSERT_EQ(303, sign_in(accountant, "accountant", "accountant-secret-1").status);
  Page write = accountant.post("/transactions", {{"amount", "10"}});
  EXPECT_EQ(303, write.status);
  EXPECT_EQ("/?readonly=1", write.header("Location"));
  Page ask = accountant.post("/assistant/ask", {{"question", "How are we doing?"}});
  EXPECT_NE("/?readonly=1", ask.header("Location")) << "asking the assistant is not writing";

  Browser manager(server->port());
  ASSERT_EQ(303, sign_in(manager, "manager", "manager-secret-1").status);
  Page settings_page = manager.get("/settings");
  EXPECT_EQ(303, settings_page.status);
  EXPECT_EQ("/?restricted=1", settings_page.header("Location"));
  Page manager_write = manager.post("/transactions", {{"amount", "10"}});
  EXPECT_NE("/?readonly=1", manager_write.header("Location"));
}

TEST_F(Guard, SessionsEndWhenPasswordsChangeOrAnyoneSignsOut) {
  protect_with_passwords();
  Browser first(server->port());
  Browser second(server->port());
  ASSERT_EQ(303, sign_in(first, "owner", "owner-secret-1").status);
  ASSERT_EQ(303, sign_in(second, "manager", "manager-secret-1").status);
  EXPECT_EQ(200, second.get("/help").status);

  Page out = first.get("/logout");
  EXPECT_EQ(303, out.status);
  EXPECT_FALSE(first.cookies.count("quorva_session"));
  EXPECT_EQ(303, second.get("/help").status) << "signing out anywhere signs out everywhere";

  ASSERT_EQ(303, sign_in(second, "manager", "manager-secret-1").status);
  EXPECT_EQ(200, second.get("/help").status);
  set_password("owner", "a-new-owner-secret");
  EXPECT_EQ(303, second.get("/help").status) << "a changed password ends earlier sessions";
}

TEST_F(Guard, SwitchingARoleOffEndsItsSession) {
  protect_with_passwords();
  Browser auditor(server->port());
  ASSERT_EQ(303, sign_in(auditor, "auditor", "auditor-secret-1").status);
  EXPECT_EQ(200, auditor.get("/help").status);
  set("auditor_access", "false");
  Page page = auditor.get("/help");
  EXPECT_EQ(303, page.status);
  EXPECT_EQ("/login?next=/help", page.header("Location"));
  EXPECT_FALSE(auditor.cookies.count("quorva_session")) << "the cookie is deleted";

  Page refused = sign_in(auditor, "auditor", "auditor-secret-1");
  EXPECT_EQ(403, refused.status);
  EXPECT_TRUE(contains(refused.body, "Auditor (read-only) access is switched off. Ask the owner to turn it on."));
}

TEST_F(Guard, AuditKeysOpenOnlyTheAuditApi) {
  Browser browser(server->port());
  Page unknown = browser.get("/api/audit/entries", {{"Authorization", "Bearer not-a-real-key"}});
  EXPECT_EQ(401, unknown.status);
  EXPECT_TRUE(contains(unknown.body, "That audit key is not valid, or it has been revoked."));
  Page elsewhere = browser.get("/invoices", {{"Authorization", "bearer some-key"}});
  EXPECT_EQ(403, elsewhere.status);
  EXPECT_EQ(nlohmann::json({{"detail", "An audit key opens the audit API and nothing else."}}),
            nlohmann::json::parse(elsewhere.body));
}

TEST_F(Guard, RepeatedWrongPasswordsAreSlowedDown) {
  protect_with_passwords();
  Browser browser(server->port());
  for (int attempt = 0; attempt < 6; ++attempt) {
    EXPECT_EQ(401, sign_in(browser, "owner", "guess-" + std::to_string(attempt)).status);
  }
  // Blocked now: even the right password gets the same refusal for a moment.
  Page blocked = sign_in(browser, "owner", "owner-secret-1");
  EXPECT_EQ(401, blocked.status);
  EXPECT_TRUE(contains(blocked.body, "That password did not match. Try again."));
  // Another role is not affected.
  EXPECT_EQ(303, sign_in(browser, "manager", "manager-secret-1").status);
}

}  // namespace quorva::testing
