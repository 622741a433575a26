#include "web/navigation.hpp"

#include "core/clock.hpp"
#include "core/text.hpp"
#include "db/schema.hpp"
#include "db/settings_store.hpp"
#include "services/practice/training/training.hpp"

namespace quorva::web {

using nlohmann::json;

const json& navigation_sections() {
  static const json sections = [] {
    auto item = [](const char* label, const char* href, const char* icon, std::vector<std::string> prefixes) {
      return json{{"label", label}, {"href", href}, {"icon", icon}, {"prefixes", prefixes}};
    };
    return json::array({
        json{{"label", "Everyday"},
             {"items", json::array({item("Overview", "/", "home", {"/"}),
                                    item("Invoices", "/invoices", "invoice", {"/invoices"}),
                                    item("Bills to pay", "/bills", "bill", {"/bills"}),
                                    item("Bank & coding", "/bank", "bank", {"/bank"}),
                                    item("Transactions", "/transactions", "book", {"/transactions"}),
                                    item("Timesheets", "/timesheets", "clock", {"/timesheets"})})}},
        json{{"label", "Understand"},
             {"items", json::array({item("Reports", "/reports", "chart", {"/reports"}),
                                    item("GST", "/gst", "receipt", {"/gst", "/tax-forms"}),
                                    item("Assistant", "/assistant", "spark", {"/assistant"}),
                                    item("Audit trail", "/audit", "shield", {"/audit"}),
                                    item("Assurance", "/audit/procedures", "check",
                                         {"/audit/procedures", "/audit/working-paper"}),
                                    item("The chain", "/audit/chain", "database", {"/audit/chain", "/audit/packs"})})}},
        json{{"label", "Set up"},
             {"items", json::array({item("Customers & suppliers", "/contacts", "people", {"/contacts"}),
                                    item("Chart of accounts", "/accounts", "list", {"/accounts"}),
                                    item("Recurring", "/recurring", "repeat", {"/recurring"}),
                                    item("Practice businesses", "/training", "wand", {"/training"}),
                                    item("Settings", "/settings", "cog", {"/settings"}),
                                    item("Help", "/help", "help", {"/help"})})}},
    });
  }();
  return sections;
}

json navigation_for(const std::string& path) {
  json sections = navigation_sections();
  json* best = nullptr;
  std::size_t best_length = 0;
  for (json& section : sections) {
    for (json& item : section["items"]) {
      item["current"] = false;
      for (const json& prefix_value : item["prefixes"]) {
        const std::string& prefix = prefix_value.get_ref<const std::string&>();
        bool matches = prefix == "/" ? path == "/" : path.rfind(prefix, 0) == 0;
        if (matches && prefix.size() > best_length) {
          best = &item;
          best_length = prefix.size();
        }
      }
    }
  }
  if (best) (*best)["current"] = true;
  return sections;
}

namespace {

long long count(db::UnitOfWork& unit, const char* table, const std::string& sql, const std::string& today = "") {
  if (!db::table_exists(unit, table)) return 0;  // the table arrives with its screen group
  SQLite::Statement query(unit.connection(), sql);
  if (!today.empty()) query.bind(1, today);
  return query.executeStep() ? query.getColumn(0).getInt64() : 0;
}

json blank_badges() { return json{{"bank", 0}, {"invoices", 0}, {"recurring", 0}}; }

json badges_in(db::UnitOfWork& unit) {
  try {
    const std::string today = clock::format_iso(clock::today());
    json badges;
    badges["bank"] = count(unit, "bank_transactions",
                           // The partial index holds only the lines still to code, where SQLite
                           // would otherwise walk most lines of the books on every page.
                           "SELECT COUNT(*) FROM bank_transactions INDEXED BY ix_bank_transactions_to_code "
                           "WHERE journal_entry_id IS NULL "
                           "AND matched_invoice_id IS NULL AND COALESCE(is_ignored, 0) = 0");
    badges["invoices"] = count(unit, "invoices",
                               "SELECT COUNT(*) FROM invoices WHERE kind = 'INVOICE' AND status = 'OVERDUE' "
                               "AND due_date < ?",
                               today);
    badges["recurring"] =
        count(unit, "transaction_templates",
              "SELECT COUNT(*) FROM transaction_templates WHERE is_active = 1 AND next_date <= ?", today);
    return badges;
  } catch (const std::exception&) {
    return blank_badges();
  }
}

json blank_letterhead() {
  return {{"name", "Your business"}, {"address", ""}, {"phone", ""}, {"email", ""},
          {"gst_number", ""},        {"nzbn", ""},    {"logo", ""},  {"address_line", ""},
          {"registered", ""}};
}

// The letterhead from every setting's current value.
json letterhead_from(const std::map<std::string, std::string>& values) {
  auto trimmed = [&](std::string_view key) {
    auto found = values.find(std::string(key));
    return found == values.end() ? std::string() : text::trim(found->second);
  };
  using settings::SettingKey;
  json head;
  auto stored_name = values.find(std::string(SettingKey::company_name));
  head["name"] = stored_name == values.end() || stored_name->second.empty() ? "Your business" : stored_name->second;
  head["address"] = trimmed(SettingKey::company_address);
  head["phone"] = trimmed(SettingKey::company_phone);
  head["email"] = trimmed(SettingKey::company_email);
  head["gst_number"] = trimmed(SettingKey::company_gst_number);
  head["nzbn"] = trimmed(SettingKey::company_nzbn);
  head["logo"] = trimmed(SettingKey::company_logo);
  std::string address_line;
  for (const char* key : {"address", "phone", "email"}) {
    const std::string& part = head[key].get_ref<const std::string&>();
    if (part.empty()) continue;
    if (!address_line.empty()) address_line += "\n";
    address_line += part;
  }
  head["address_line"] = address_line;
  std::string registered;
  if (!head["gst_number"].get<std::string>().empty()) registered = "GST " + head["gst_number"].get<std::string>();
  if (!head["nzbn"].get<std::string>().empty()) {
    if (!registered.empty()) registered += " · ";
    registered += "NZBN " + head["nzbn"].get<std::string>();
  }
  head["registered"] = registered;
  return head;
}

}  // namespace

PageFrame page_frame(db::ConnectionPool& pool) {
  PageFrame frame{blank_badges(), "Your business", blank_letterhead()};
  try {
    db::UnitOfWork unit(pool);
    frame.badges = badges_in(unit);
    try {
      auto values = settings::get_all(unit);
      frame.letterhead = letterhead_from(values);
      frame.company = frame.letterhead["name"].get<std::string>();
      frame.training = training::page_record(training::current_from(values, {}));
    } catch (const std::exception&) {
      // the blank letterhead and "Your business" stand
    }
  } catch (const std::exception&) {}
  return frame;
}

json letterhead(db::ConnectionPool& pool) {
  try {
    db::UnitOfWork unit(pool);
    return letterhead_from(settings::get_all(unit));
  } catch (const std::exception&) {
    return blank_letterhead();
  }
}

const json& brand_colours() {
  static const json colours = {{"primary", "#1A3A2A"},  {"primary_dark", "#12301F"}, {"primary_light", "#2E5C43"},
                               {"accent", "#C9A227"},   {"navy", "#0B2545"},         {"paper", "#FAF9F3"},
                               {"surface", "#FDFCF8"},  {"border", "#E2DDD1"},       {"ink", "#1F1E1A"},
                               {"muted", "#6A6760"},    {"positive", "#306D49"},     {"warning", "#9E6B1F"},
                               {"negative", "#A23B32"}, {"info", "#2F557A"}};
  return colours;
}

}  // namespace quorva::web
