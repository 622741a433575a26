#pragma once
// What every page shows around its content: the navigation, its badges and the letterhead.

#include <nlohmann/json.hpp>

#include "db/connection_pool.hpp"

namespace quorva::web {

// The three navigation sections as template values: [{label, items:[{label, href, icon, prefixes}]}].
const nlohmann::json& navigation_sections();

// The sections with the current item marked `current: true`: the item whose prefix
// matches the path longest ("/" only matches the overview itself).
nlohmann::json navigation_for(const std::string& path);

// The business's details for printed documents; the blank letterhead on any failure.
nlohmann::json letterhead(db::ConnectionPool& pool);

// What every page shows around its content, read in one short unit of work:
// badges, the business's name, the letterhead and the marker of practice or imported books
// (training::page_record), each falling back on its own failure.
struct PageFrame {
  nlohmann::json badges;
  std::string company;
  nlohmann::json letterhead;
  nlohmann::json training = nlohmann::json::object();
};
PageFrame page_frame(db::ConnectionPool& pool);

// Brand colours by name.
const nlohmann::json& brand_colours();

}  // namespace quorva::web
