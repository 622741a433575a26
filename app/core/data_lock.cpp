#include "core/data_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>
#include <system_error>

namespace quorva::data_lock {
namespace {
std::mutex guard;
int held_descriptor = -1;
}  // namespace

bool acquire(const std::filesystem::path& data_dir) {
  std::lock_guard lock(guard);
  if (held_descriptor >= 0) return true;
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  const std::string path = (data_dir / ".quorva.lock").string();
  int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) return false;
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    ::close(descriptor);
    return false;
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
