// The filters and globals every template may use.

#include <cmath>

#include "core/clock.hpp"
#include "core/identity.hpp"
#include "core/text.hpp"
#include "services/books/accounts/accounts.hpp"
#include "services/books/money/money.hpp"
#include "services/books/wording/wording.hpp"
#include "services/sales/contacts/contacts.hpp"
#include "services/sales/invoices/invoices.hpp"
#include "web/icons.hpp"
#include "web/navigation.hpp"
#include "web/renderer.hpp"

namespace quorva::web {

using nlohmann::json;
using tmpl::Arguments;

namespace {

const json* argument(const Arguments& args, std::size_t index, const char* keyword) {
  if (args.positional.size() > index) return &args.positional[index];
  if (auto found = args.keyword.find(keyword); found != args.keyword.end()) return &*found;
  return nullptr;
}

std::string text_argument(const Arguments& args, std::size_t index, const char* keyword, std::string fallback) {
  const json* value = argument(args, index, keyword);
  return value && value->is_string() ? value->get<std::string>() : fallback;
}

// Empty or missing gives "—"; text that is not a date comes back unchanged.
json format_date_value(const json& value, const std::string& pattern) {
  if (value.is_null()) return "—";
  if (!value.is_string()) return value;
  const std::string& text = value.get_ref<const std::string&>();
  if (text.empty()) return "—";
  auto parsed = clock::parse_date_time(text);
  if (!parsed) return text;
  return clock::format_pattern(*parsed, pattern);
}

double count_value(const json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) {
    try {
      return std::stod(value.get<std::string>());
    } catch (const std::exception&) {
      return 0;
    }
  }
  return 0;
}

}  // namespace

void install_filters_and_globals(tmpl::Environment& environment) {
  environment.add_filter("money", [](const json& value, const Arguments&) -> json {
    return money::format_money(money::to_decimal(value));
  });
  environment.add_filter("plain_money", [](const json& value, const Arguments&) -> json {
    return money::format_money(money::to_decimal(value), "");
  });
  environment.add_filter("money_abs", [](const json& value, const Arguments&) -> json {
    return money::format_money(money::to_decimal(value).abs(), "");
  });
  // A count with comma thousands separators: 12,345.
  environment.add_filter("thousands", [](const json& value, const Arguments&) -> json {
    return text::group_thousands(value.is_number() ? static_cast<long long>(value.get<double>()) : 0);
  });
  environment.add_filter("percent", [](const json& value, const Arguments&) -> json {
    return money::format_percent(money::to_decimal(value));
  });
  environment.add_filter("nzdate", [](const json& value, const Arguments& args) -> json {
    return format_date_value(value, text_argument(args, 0, "pattern", "%d %b %Y"));
  });
  environment.add_filter("nzdatetime", [](const json& value, const Arguments& args) -> json {
    return format_date_value(value, text_argument(args, 0, "pattern", "%d %b %Y, %I:%M %p"));
  });
  environment.add_filter("pluralise", [](const json& value, const Arguments& args) -> json {
    std::string singular = text_argument(args, 0, "singular", "");
    const json* plural = argument(args, 1, "plural");
    double count = count_value(value);
    if (count == 1) return singular;
    return plural && plural->is_string() ? plural->get<std::string>() : singular + "s";
  });
  environment.add_filter("days", [](const json& value, const Arguments&) -> json {
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number_float()) {
      double number = value.get<double>();
      return std::isfinite(number) && number == std::trunc(number) ? static_cast<long long>(number) : 0;
    }
    return 0;
  });
  // A date plus a whole number of days: {{ now|add_days(invoice_due_days) }}.
  environment.add_filter("add_days", [](const json& value, const Arguments& args) -> json {
    auto date = value.is_string() ? clock::parse_iso_date(value.get<std::string>()) : std::nullopt;
    const json* count = argument(args, 0, "days");
    if (!date || !count || !count->is_number()) return value;
    return clock::format_iso(clock::add_days(*date, static_cast<long>(count->get<double>())));
  });

  environment.add_function("icon", [](const Arguments& args) -> json {
    std::string name = text_argument(args, 0, "name", "info");
    const json* size = argument(args, 1, "size");
    std::string class_name = text_argument(args, 2, "class_name", "icon");
    if (auto keyword = args.keyword.find("cls"); keyword != args.keyword.end() && keyword->is_string()) {
      class_name = keyword->get<std::string>();
    }
    int pixels = size && size->is_number() ? static_cast<int>(size->get<double>()) : 18;
    return tmpl::markup(icon_svg(name, pixels, class_name));
  });
  environment.add_global("app_name", std::string(identity::product_name));
  environment.add_global("app_tagline", std::string(identity::tagline));
  environment.add_global("app_version", std::string(identity::version));
  environment.add_global("company_name", std::string(identity::maker));
  environment.add_global("company_url", std::string(identity::maker_url));
  environment.add_global("brand", brand_colours());
  environment.add_global("account_type_labels", accounts::account_type_labels());
  environment.add_global("account_type_help", accounts::account_type_help());
  environment.add_global("AccountType", accounts::account_type_enumeration());
  environment.add_global("contact_type_help", contacts::contact_type_help());
  environment.add_global("invoice_status_labels", invoices::invoice_status_labels());
}

}  // namespace quorva::web
