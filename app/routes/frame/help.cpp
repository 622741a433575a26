// The help page: eight topics written for the owner of a small business.

#include <nlohmann/json.hpp>

#include "db/settings_store.hpp"
#include "routes/registry.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using web::RequestContext;

namespace {

const json& help_topics() {
  static const json topics = json::array({
      {{"key", "start"}, {"title", "Getting started"}, {"summary", "The five steps to a working set of books."}},
      {{"key", "money-in"},
       {"title", "Invoicing and getting paid"},
       {"summary", "Send an invoice, record the payment, chase what is late."}},
      {{"key", "money-out"},
       {"title", "Expenses and bills"},
       {"summary", "Record what you spend and keep the GST right."}},
      {{"key", "bank"}, {"title", "Bank statements"}, {"summary", "Import a CSV from your bank and code each line."}},
      {{"key", "gst"}, {"title", "GST"}, {"summary", "What the return means and how Quorva works it out."}},
      {{"key", "reports"},
       {"title", "Reading your reports"},
       {"summary", "Profit and loss, balance sheet, what they tell you, and taking them to a spreadsheet."}},
      {{"key", "audit"},
       {"title", "The audit trail"},
       {"summary", "Why nothing is ever deleted, and what that gives you."}},
      {{"key", "assistant"},
       {"title", "Using the assistant"},
       {"summary", "What it can do, what it will not do, and your privacy."}},
  });
  return topics;
}

bool is_topic(const std::string& key) {
  for (const json& topic : help_topics()) {
    if (topic["key"] == key) return true;
  }
  return false;
}

}  // namespace

void register_help(web::Router& router) {
  router.get("/help", [](RequestContext& context) {
    std::string topic = context.request.query_value("topic", "start");
    if (!is_topic(topic)) topic = "start";
    db::UnitOfWork& unit = context.unit();
    json values = {{"topics", help_topics()},
                   {"topic", topic},
                   {"gst_registered", settings::is_gst_registered(unit)},
                   {"company", settings::company_name(unit)},
                   {"ai_ready", settings::get_bool(unit, settings::SettingKey::ai_enabled)}};
    return context.render("help.html", std::move(values));
  });
}

}  // namespace quorva::routes
