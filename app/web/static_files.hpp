#pragma once
// Serving files from app/static: only regular files inside that folder, never
// anything a "..", an encoded traversal or a symbolic link would lead to.
//
// Caching: every file carries an ETag (a digest of its content) and answers 304 to a
// matching If-None-Match. Pages link to files by their content address (`static_address`):
// the digest in the query, which a browser may keep for a year, since a changed file gets a
// new address. A file asked for without its current digest must be revalidated each time.

#include <filesystem>
#include <optional>
#include <string>

#include "web/http.hpp"

namespace quorva::web {

// The real path of `relative` under `root` when it names a regular file inside root; nothing otherwise.
std::optional<std::filesystem::path> resolve_static_file(const std::filesystem::path& root,
                                                         const std::string& relative);

// The file as a response for `request` (a 304 without body when its If-None-Match names the
// file's current ETag), or HttpError 404.
Response serve_static_file(const std::filesystem::path& root, const std::string& relative, const Request& request);

// The address of a static file that names its content: "/static/<relative>?v=<digest>".
// A file that cannot be read gets its plain "/static/<relative>", so the page still renders
// and the broken link shows as a 404. The digest is recomputed when the file changes.
std::string static_address(const std::filesystem::path& root, const std::string& relative);

// The content type for a file name.
std::string content_type_for(const std::filesystem::path& file);

}  // namespace quorva::web
