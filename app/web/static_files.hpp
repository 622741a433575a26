#pragma once
// Serving files from app/static: only regular files inside that folder, never
// anything a "..", an encoded traversal or a symbolic link would lead to.

#include <filesystem>
#include <optional>
#include <string>

#include "web/http.hpp"

namespace quorva::web {

// The real path of `relative` under `root` when it names a regular file inside root; nothing otherwise.
std::optional<std::filesystem::path> resolve_static_file(const std::filesystem::path& root,
                                                         const std::string& relative);

// The file as a response, or HttpError 404.
Response serve_static_file(const std::filesystem::path& root, const std::string& relative);

// The content type for a file name.
std::string content_type_for(const std::filesystem::path& file);

}  // namespace quorva::web
