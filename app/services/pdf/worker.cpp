#include "services/pdf/worker.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>

namespace quorva::pdf {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kept_error_bytes = 64 * 1024;
constexpr auto linger_after_input_closes = std::chrono::seconds(2);

// `fd` moved above the standard three (close-on-exec), so the child's streams never land on it.
int lifted(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool make_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Reads what is there onto `into`; false once the other end has closed (or failed).
bool drain(int fd, std::string& into) {
  std::array<char, 65536> buffer{};
  while (true) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got > 0) {
      into.append(buffer.data(), static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

void keep_tail(std::string& errors) {
  if (errors.size() > kept_error_bytes) errors.erase(0, errors.size() - kept_error_bytes);
}

// The answer's header "<status> <count>\n", when it has all arrived.
struct Header {
  bool complete = false;
  bool valid = false;
  int status = 0;
  std::size_t size = 0;
  std::size_t length = 0;  // of the header itself, its line end included
};

Header read_header(const std::string& reply) {
  Header header;
  std::size_t end = reply.find('\n');
  if (end == std::string::npos) {
    header.valid = reply.size() < 64;  // a header is short; anything else is not the protocol
    return header;
  }
  header.complete = true;
  header.length = end + 1;
  const char* first = reply.data();
  const char* last = reply.data() + end;
  auto [after_status, status_error] = std::from_chars(first, last, header.status);
  if (status_error != std::errc() || after_status == last || *after_status != ' ') return header;
  auto [after_size, size_error] = std::from_chars(after_status + 1, last, header.size);
  header.valid = size_error == std::errc() && after_size == last;
  return header;
}

}  // namespace

Worker::Worker(std::vector<std::string> arguments, int documents_per_process)
    : arguments_(std::move(arguments)), documents_per_process_(std::max(1, documents_per_process)) {}

Worker::~Worker() { stop(); }

bool Worker::start(ChildRun& run) {
  if (arguments_.empty()) {
    run.start_error = "no program to run";
    return false;
  }
  // A socket for both directions: writing to a child that has gone away fails with EPIPE
  // (MSG_NOSIGNAL) instead of raising SIGPIPE in the server.
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    run.start_error = std::strerror(errno);
    return false;
  }
  int ours = lifted(pair[0]), theirs = lifted(pair[1]);
  int error_pipe[2];
  if (::pipe2(error_pipe, O_CLOEXEC) != 0) {
    run.start_error = std::strerror(errno);
    close_fd(ours);
    close_fd(theirs);
    return false;
  }
  int errors_ours = lifted(error_pipe[0]), errors_theirs = lifted(error_pipe[1]);
  if (ours < 0 || theirs < 0 || errors_ours < 0 || errors_theirs < 0) {
    run.start_error = std::strerror(errno);
    for (int* fd : {&ours, &theirs, &errors_ours, &errors_theirs}) close_fd(*fd);
    return false;
  }
  pid_t pid = -1;
  const int failed = spawn_child(arguments_, theirs, theirs, errors_theirs, pid);
  close_fd(theirs);
  close_fd(errors_theirs);
  if (failed != 0) {
    run.start_error = std::strerror(failed);
    close_fd(ours);
    close_fd(errors_ours);
    return false;
  }
  make_nonblocking(ours);
  make_nonblocking(errors_ours);
  pid_ = pid;
  channel_ = ours;
  errors_ = errors_ours;
  answered_ = 0;
  pending_errors_.clear();
  return true;
}

void Worker::end_child(ChildRun* run, bool kill_now) {
  if (pid_ <= 0) return;
  close_fd(channel_);  // the child's input ends: it stops by itself
  if (kill_now) ::kill(pid_, SIGKILL);
  int status = 0;
  rusage usage{};
  bool reaped = false;
  const Clock::time_point give_up = Clock::now() + linger_after_input_closes;
  while (!reaped) {
    pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) {
      reaped = true;
      break;
    }
    if (done < 0 && errno != EINTR) break;
    if (Clock::now() >= give_up) {
      ::kill(pid_, SIGKILL);
      while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {}
      reaped = true;
      break;
    }
    if (errors_ >= 0 && !drain(errors_, pending_errors_)) close_fd(errors_);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (errors_ >= 0) drain(errors_, pending_errors_);
  keep_tail(pending_errors_);
  close_fd(errors_);
  if (run && reaped) {
    run->peak_memory_kb = usage.ru_maxrss;
    if (WIFEXITED(status)) run->exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run->signal = WTERMSIG(status);
  }
  if (run) run->errors = pending_errors_;
  pid_ = -1;
  answered_ = 0;
}

Worker::Answer Worker::render(std::string_view input, std::chrono::milliseconds limit) {
  std::lock_guard lock(mutex_);
  Answer answer;
  ChildRun& run = answer.run;
  if (pid_ <= 0) {
    if (!start(run)) return answer;
    answer.fresh = true;
  }
  run.started = true;
  if (errors_ >= 0 && !drain(errors_, pending_errors_)) close_fd(errors_);
  pending_errors_.clear();  // what the child said before this document is not about it

  const Clock::time_point deadline = Clock::now() + limit;
  const std::string header = std::to_string(input.size()) + "\n";
  std::size_t sent = 0;
  const std::size_t to_send = header.size() + input.size();
  bool sending = true;
  std::string reply;
  Header parsed;
  bool ended = false;  // the child closed its output without a whole answer
  bool answered = false;

  while (!answered && !ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    std::array<pollfd, 2> watched{};
    nfds_t count = 0;
    watched[count++] = pollfd{channel_, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    if (errors_ >= 0) watched[count++] = pollfd{errors_, POLLIN, 0};
    int ready = ::poll(watched.data(), count, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) {
      ended = true;
      break;
    }
    if (ready <= 0) continue;
    if (count > 1 && watched[1].revents != 0) {
      if (!drain(errors_, pending_errors_)) close_fd(errors_);
      keep_tail(pending_errors_);
    }
    const short events = watched[0].revents;
    if (sending && (events & POLLOUT)) {
      while (sent < to_send) {
        std::string_view part =
            sent < header.size() ? std::string_view(header).substr(sent) : input.substr(sent - header.size());
        ssize_t wrote =
            ::send(channel_, part.data(), std::min<std::size_t>(part.size(), 65536), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote > 0) {
          sent += static_cast<std::size_t>(wrote);
          continue;
        }
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        sending = false;  // the child has gone; its end shows as the end of its output
        break;
      }
      if (sent == to_send) sending = false;
    }
    if (events & (POLLIN | POLLHUP | POLLERR)) {
      if (!drain(channel_, reply)) ended = true;
      parsed = read_header(reply);
      if (!parsed.valid && (parsed.complete || reply.size() >= 64)) {
        ended = true;  // not the protocol: treated as a child that broke
        break;
      }
      if (parsed.complete && reply.size() >= parsed.length + parsed.size) answered = true;
    }
  }

  if (answered) {
    answer.answered = true;
    if (errors_ >= 0 && !drain(errors_, pending_errors_)) close_fd(errors_);
    std::string body = reply.substr(parsed.length, parsed.size);
    if (parsed.status == 0) {
      run.exit_code = 0;
      run.output = std::move(body);
      run.errors = pending_errors_;
    } else {
      run.exit_code = 1;
      run.errors = std::move(body);
    }
    if (++answered_ >= documents_per_process_) end_child(nullptr, /*kill_now=*/false);
    return answer;
  }
  if (!ended) {
    run.timed_out = true;
    end_child(&run, /*kill_now=*/true);
    return answer;
  }
  end_child(&run, /*kill_now=*/false);  // it ended without answering: its exit status says how
  return answer;
}

void Worker::stop() {
  std::lock_guard lock(mutex_);
  end_child(nullptr, /*kill_now=*/false);
}

pid_t Worker::process_id() {
  std::lock_guard lock(mutex_);
  return pid_ > 0 ? pid_ : 0;
}

}  // namespace quorva::pdf
