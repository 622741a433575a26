#pragma once
// A fixture for the tests that post invoices and bills through the screens: a real server on
// fresh books registered for GST, with one contact who is both customer and supplier.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "db/unit_of_work.hpp"
#include "server_process.hpp"

namespace quorva::testing {

class DocumentBooks : public ::testing::Test {
 protected:
  using Fields = std::vector<std::pair<std::string, std::string>>;

  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books"));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (temp.path / "books" / "quorva.db").string());
    browser = std::make_unique<Browser>(server->port());
    set("gst_registered", "true");
    Page added = browser->post("/contacts", {{"name", "Aroha Ngata"}, {"type", "BOTH"}, {"return_to", "/contacts"}});
    const std::string location = added.header("Location");
    contact = location.substr(location.find("contact_id=") + 11);
  }

  // Writes a setting straight into the books.
  void set(std::string_view key, const std::string& value) {
    db::UnitOfWork unit(*pool);
    settings::set(unit, key, value);
  }

  // Saves and posts a document of these lines (description, quantity, price) dated 10 April 2026
  // at `base` (/invoices or /bills); returns its id.
  long long post(const std::string& base, const std::vector<std::array<std::string, 3>>& lines, bool inclusive,
                 const std::string& account) {
    Fields fields = {{"contact_id", contact},    {"date", "2026-04-10"},
                     {"due_date", "2026-05-10"}, {"account_code", account},
                     {"post_now", "yes"},        {"gst_inclusive", inclusive ? "inclusive" : "exclusive"}};
    for (const auto& [description, quantity, price] : lines) {
      fields.push_back({"description", description});
      fields.push_back({"quantity", quantity});
      fields.push_back({"unit_price", price});
    }
    Page saved = browser->post(base, fields);
    EXPECT_EQ(303, saved.status) << saved.body;
    const std::string location = saved.header("Location");
    return std::stoll(location.substr(location.rfind('/') + 1));
  }

  TempDir temp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<db::ConnectionPool> pool;
  std::unique_ptr<Browser> browser;
  std::string contact;
};

}  // namespace quorva::testing
