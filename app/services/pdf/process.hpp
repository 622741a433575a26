#pragma once
// Runs the PDF renderer as a child process: an argument list (no shell ever
// sees it), text on its standard input, its standard output and error
// collected, and a time limit after which the child is killed.
//
// The child inherits no descriptor other than its three standard streams (no
// database file, no listening socket, no data-folder lock), and starts with the
// default signal mask, so a server that blocks SIGTERM does not pass that on.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace quorva::pdf {

// What became of one run.
struct ChildRun {
  bool started = false;     // false: the program could not be started (see start_error)
  std::string start_error;  // why it could not be started
  bool timed_out = false;   // it ran over the limit and was killed
  int exit_code = -1;       // its exit status, or -1 when a signal ended it
  int signal = 0;           // the signal that ended it, or 0
  std::string output;       // everything it wrote to standard output
  std::string errors;       // everything it wrote to standard error
  long peak_memory_kb = 0;  // its largest resident size, in KiB

  bool succeeded() const { return started && !timed_out && exit_code == 0; }
};

// Starts `arguments[0]` (an absolute path; PATH is not searched here) with the
// rest of `arguments`, writes `input` to its standard input and closes it,
// and waits for it to end. A child still running after `limit` is killed with
// SIGKILL and reported as timed out. Never throws for anything the child does.
ChildRun run_child(const std::vector<std::string>& arguments, std::string_view input, std::chrono::milliseconds limit);

// Starts `arguments[0]` with the descriptors `input`, `output` and `errors` (each above the
// standard three; they may be the same) as its standard streams, no other descriptor and the
// default signal mask. Returns 0 with `pid` set, or the errno of the failure.
int spawn_child(const std::vector<std::string>& arguments, int input, int output, int errors, pid_t& pid);

}  // namespace quorva::pdf
