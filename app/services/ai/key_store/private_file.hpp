#pragma once
// The module's own: replacing a file with one only its owner may read or write.

#include <filesystem>
#include <functional>
#include <string_view>

namespace quorva::key_store {

// Writes `content` to a new file beside `target` under a unique name, created owner-only (0600)
// by the same call that makes it (O_CREAT|O_EXCL|O_NOFOLLOW), flushes it to disk and renames it
// over `target` in one step. No moment exists at which another user may read it. `on_created`,
// when given, is called with the new file's path right after it is made, before the first byte.
// False when any step fails; the temporary file is then removed and `target` is untouched.
bool replace_private_file(const std::filesystem::path& target, std::string_view content,
                          const std::function<void(const std::filesystem::path&)>& on_created = {});

}  // namespace quorva::key_store
