#pragma once
// The program's identity: shown on pages, in documents and in the user agent.

#include <string_view>

namespace quorva::identity {

inline constexpr std::string_view product_name = "Quorva";
inline constexpr std::string_view slug = "quorva";
inline constexpr std::string_view tagline = "Simple bookkeeping for New Zealand businesses";
inline constexpr std::string_view description =
    "Lightweight, offline-first bookkeeping with GST, invoicing and plain-English reports.";
inline constexpr std::string_view maker = "Halvora Ltd";
inline constexpr std::string_view maker_url = "https://halvora.example";
inline constexpr std::string_view version = QUORVA_VERSION;
inline constexpr std::string_view build_date = "2026-10-20";

}  // namespace quorva::identity
