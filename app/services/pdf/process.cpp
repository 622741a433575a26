#include "services/pdf/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace quorva::pdf {

namespace {

using Clock = std::chrono::steady_clock;

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Moves the descriptor above the standard three, so placing the child's
  // streams on 0, 1 and 2 can never overwrite another of them.
  bool lift_above_standard() {
    if (fd_ > STDERR_FILENO) return true;
    int moved = ::fcntl(fd_, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return false;
    ::close(fd_);
    fd_ = moved;
    return true;
  }

 private:
  int fd_ = -1;
};

bool make_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Reads what is there; false once the other end has closed (or failed).
bool drain(int fd, std::string& into) {
  std::array<char, 65536> buffer{};
  while (true) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got > 0) {
      into.append(buffer.data(), static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

void record_exit(ChildRun& run, int status, const rusage& usage) {
  run.peak_memory_kb = usage.ru_maxrss;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
}

// Waits for the child until the deadline, then kills it; always reaps it.
void reap(ChildRun& run, pid_t pid, Clock::time_point deadline) {
  int status = 0;
  rusage usage{};
  while (true) {
    pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) {
      record_exit(run, status, usage);
      return;
    }
    if (done < 0 && errno != EINTR) return;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.timed_out = true;
  ::kill(pid, SIGKILL);
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
  record_exit(run, status, usage);
}

}  // namespace

int spawn_child(const std::vector<std::string>& arguments, int input, int output, int errors, pid_t& pid) {
  if (arguments.empty()) return EINVAL;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int failed = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return failed;
}

ChildRun run_child(const std::vector<std::string>& arguments, std::string_view input, std::chrono::milliseconds limit) {
  ChildRun run;
  if (arguments.empty()) {
    run.start_error = "no program to run";
    return run;
  }

  // Standard input is a socket so that writing to a child that has gone away
  // fails with EPIPE (MSG_NOSIGNAL) instead of raising SIGPIPE in the server.
  int input_pair[2];
  int output_pipe[2];
  int error_pipe[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input_pair) != 0) {
    run.start_error = std::strerror(errno);
    return run;
  }
  Descriptor input_ours(input_pair[0]), input_theirs(input_pair[1]);
  if (::pipe2(output_pipe, O_CLOEXEC) != 0) {
    run.start_error = std::strerror(errno);
    return run;
  }
  Descriptor output_ours(output_pipe[0]), output_theirs(output_pipe[1]);
  if (::pipe2(error_pipe, O_CLOEXEC) != 0) {
    run.start_error = std::strerror(errno);
    return run;
  }
  Descriptor errors_ours(error_pipe[0]), errors_theirs(error_pipe[1]);
  for (Descriptor* fd : {&input_ours, &input_theirs, &output_ours, &output_theirs, &errors_ours, &errors_theirs}) {
    if (!fd->lift_above_standard()) {
      run.start_error = std::strerror(errno);
      return run;
    }
  }

  const Clock::time_point deadline = Clock::now() + limit;
  pid_t pid = -1;
  if (int failed = spawn_child(arguments, input_theirs.get(), output_theirs.get(), errors_theirs.get(), pid);
      failed != 0) {
    run.start_error = std::strerror(failed);
    return run;
  }
  run.started = true;
  input_theirs.close();
  output_theirs.close();
  errors_theirs.close();
  make_nonblocking(input_ours.get());
  make_nonblocking(output_ours.get());
  make_nonblocking(errors_ours.get());

  std::size_t written = 0;
  if (input.empty()) input_ours.close();
  while (output_ours.open() || errors_ours.open()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    std::array<pollfd, 3> watched{};
    nfds_t count = 0;
    auto watch = [&](const Descriptor& fd, short events) {
      if (fd.open()) watched[count++] = pollfd{fd.get(), events, 0};
    };
    watch(input_ours, POLLOUT);
    watch(output_ours, POLLIN);
    watch(errors_ours, POLLIN);
    int ready = ::poll(watched.data(), count, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      if (watched[i].revents == 0) continue;
      const int fd = watched[i].fd;
      if (fd == input_ours.get()) {
        ssize_t sent = ::send(fd, input.data() + written, std::min<std::size_t>(input.size() - written, 65536),
                              MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) written += static_cast<std::size_t>(sent);
        // A child that stops reading early simply gets no more input.
        if (written == input.size() || (sent < 0 && errno != EAGAIN && errno != EINTR)) input_ours.close();
      } else if (fd == output_ours.get()) {
        if (!drain(fd, run.output)) output_ours.close();
      } else if (fd == errors_ours.get()) {
        if (!drain(fd, run.errors)) errors_ours.close();
      }
    }
  }
  input_ours.close();
  output_ours.close();
  errors_ours.close();
  reap(run, pid, deadline);
  return run;
}

}  // namespace quorva::pdf
