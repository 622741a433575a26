// The fixed bank of New Zealand merchant and description patterns behind `from_rules`.

#include <string>
#include <string_view>
#include <vector>

#include "services/bank/suggestions/suggestions.hpp"

namespace quorva::bank::suggestions {
namespace {

struct PatternGroup {
  std::vector<std::string_view> keywords;  // lower case, matched as whole words, in order
  std::string_view account_code;
  std::string_view tax_code;
};

// Money out. The first keyword found decides, so an earlier group wins over a more specific
// keyword in a later one ("google ads" is software, "aa insurance" is travel).
// Payments to Inland Revenue and wages carry no GST of their own: claiming GST on them would
// claim input tax that was never paid, so they sit in groups of their own marked EXEMPT.
// A group with no account names what the patterns know to have no account to suggest.
const std::vector<PatternGroup>& money_out_patterns() {
  static const std::vector<PatternGroup> groups = {
      {{"fuel", "petrol", "diesel", "bp", "z energy", "mobil", "caltex", "gull", "aa", "parking", "uber", "airport",
        "air nz"},
       "6-6000",
       "GST"},
      {{"power", "electric", "vector", "genesis", "contact energy", "mercury", "water", "waste", "council rates"},
       "6-2100",
       "GST"},
      {{"google", "microsoft", "adobe", "aws", "amazon web", "xero", "slack", "github", "notion", "canva", "openai",
        "anthropic", "zoom", "dropbox", "atlassian", "subscription"},
       "6-3100",
       "GST"},
      {{"warehouse stationery", "office max", "officemax", "paper", "ink", "post shop", "nz post", "stationery"},
       "6-3000",
       "GST"},
      {{"insurance", "ami", "aa insurance", "tower", "vero", "southern cross"}, "6-4000", "GST"},
      {{"acc", "acc levy"}, "6-4100", "GST"},
      // PAYE and income tax paid to Inland Revenue settle what is owed to it, not a cost the
      // patterns can name: no account is offered, and no GST.
      {{"inland revenue", "ird", "paye", "income tax", "provisional tax", "terminal tax"}, "", "EXEMPT"},
      {{"advert", "advertising", "marketing", "facebook ads", "meta", "google ads", "linkedin", "promo"},
       "6-5000",
       "GST"},
      {{"spark", "vodafone", "one nz", "2degrees", "skinny", "internet", "broadband", "mobile"}, "6-7000", "GST"},
      {{"bank fee", "account fee", "transaction fee", "interest", "lending", "merchant fee", "eftpos fee"},
       "6-8000",
       "EXEMPT"},
      {{"rent", "lease", "landlord"}, "6-2000", "EXEMPT"},
      {{"accountant", "accounting", "legal", "lawyer", "solicitor", "chartered"}, "6-1000", "GST"},
      {{"supermarket", "countdown", "woolworths", "new world", "pak n save", "paknsave", "fresh choice", "four square"},
       "6-9000",
       "GST"},
      {{"airfare", "hotel", "accommodation", "booking com", "airbnb"}, "6-6000", "GST"},
      {{"wages", "salary", "payroll"}, "5-2000", "EXEMPT"},
      // A contractor may be GST registered and charge GST on the invoice.
      {{"contractor", "subcontractor"}, "5-2000", "GST"},
  };
  return groups;
}

const std::vector<PatternGroup>& money_in_patterns() {
  static const std::vector<PatternGroup> groups = {
      // A refund of tax is not income.
      {{"inland revenue", "ird"}, "", "EXEMPT"},
      {{"interest", "credit interest", "term deposit"}, "4-3000", "EXEMPT"},
      {{"rent", "rental", "tenancy"}, "4-2000", "GST"},
      {{"invoice", "payment received", "deposit", "refund", "sales"}, "4-1000", "GST"},
  };
  return groups;
}

// A letter, digit or underscore. Bytes of a multi-byte UTF-8 character count as part of a word,
// so "café" does not end a word in the middle of its last letter.
bool is_word_character(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

bool contains_whole_word(std::string_view text, std::string_view keyword) {
  for (std::size_t at = text.find(keyword); at != std::string_view::npos; at = text.find(keyword, at + 1)) {
    const bool starts_word = at == 0 || !is_word_character(static_cast<unsigned char>(text[at - 1]));
    const std::size_t end = at + keyword.size();
    const bool ends_word = end == text.size() || !is_word_character(static_cast<unsigned char>(text[end]));
    if (starts_word && ends_word) return true;
  }
  return false;
}

std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// Inland Revenue, named in words a statement uses.
bool names_inland_revenue(std::string_view text) {
  return contains_whole_word(text, "inland revenue") || contains_whole_word(text, "ird");
}

}  // namespace

std::optional<std::pair<std::string, std::string>> from_tax_settlement(std::string_view description) {
  const std::string text = lower_ascii(description);
  if (names_inland_revenue(text) && contains_whole_word(text, "gst")) {
    return std::make_pair(std::string("2-2000"), std::string("EXEMPT"));
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> from_rules(std::string_view description, bool money_in) {
  if (auto settlement = from_tax_settlement(description)) return settlement;
  const std::string text = lower_ascii(description);
  for (const PatternGroup& group : money_in ? money_in_patterns() : money_out_patterns()) {
    for (std::string_view keyword : group.keywords) {
      if (contains_whole_word(text, keyword)) {
        return std::make_pair(std::string(group.account_code), std::string(group.tax_code));
      }
    }
  }
  return std::nullopt;
}

}  // namespace quorva::bank::suggestions
