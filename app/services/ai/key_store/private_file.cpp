#include "services/ai/key_store/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "services/access/crypto/crypto.hpp"

namespace quorva::key_store {

bool replace_private_file(const std::filesystem::path& target, std::string_view content,
                          const std::function<void(const std::filesystem::path&)>& on_created) {
  const std::filesystem::path temporary =
      target.parent_path() / (target.filename().string() + "." + crypto::random_hex(8) + ".tmp");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;  // exactly 0600 whatever the umask left
  if (ok && on_created) on_created(temporary);
  std::size_t written = 0;
  while (ok && written < content.size()) {
    const ssize_t step = ::write(fd, content.data() + written, content.size() - written);
    if (step < 0 && errno == EINTR) continue;
    ok = step > 0;
    if (ok) written += static_cast<std::size_t>(step);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  if (const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

}  // namespace quorva::key_store
