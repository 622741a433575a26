#include "core/data_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

namespace quorva::data_lock {
namespace {
std::mutex guard;
int held_descriptor = -1;
}  // namespace

FolderNotWritable::FolderNotWritable(std::filesystem::path folder_path, std::string why)
    : std::runtime_error("Quorva cannot write to the folder that holds these books: " + folder_path.string() + " (" +
                         why + ")."),
      folder(std::move(folder_path)),
      reason(std::move(why)) {}

bool acquire(const std::filesystem::path& data_dir) {
  std::lock_guard lock(guard);
  if (held_descriptor >= 0) return true;
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  const std::string path = (data_dir / ".quorva.lock").string();
  int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) throw FolderNotWritable(data_dir, std::strerror(errno));
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    ::close(descriptor);
    return false;
  }
  // A lock file left by an earlier run opens even when the folder itself has since become
  // read-only; the books' journal files could then not be created, so say so now.
  if (::access(data_dir.c_str(), W_OK) != 0) {
    const int failure = errno;
    ::close(descriptor);
    throw FolderNotWritable(data_dir, std::strerror(failure));
  }
  held_descriptor = descriptor;
  return true;
}

void release() {
  std::lock_guard lock(guard);
  if (held_descriptor < 0) return;
  ::close(held_descriptor);
  held_descriptor = -1;
}

bool held() {
  std::lock_guard lock(guard);
  return held_descriptor >= 0;
}

}  // namespace quorva::data_lock
