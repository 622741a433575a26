#pragma once
// A renderer process kept running between documents, so a document no longer pays for starting
// the interpreter and loading the renderer's libraries.
//
// The child reads documents from its standard input and answers each on its standard output,
// one document at a time:
//   request:  "<byte count>\n" followed by that many bytes
//   answer:   "<status> <byte count>\n" followed by that many bytes; status 0 carries the
//             result, any other status a one-line message saying why the document failed.
// Its standard error is read as it comes (so it can never fill and stall the child) and kept
// for the document under way.
//
// The child is started on first use, like a one-off run (process.hpp: no descriptor but its
// standard streams, default signal mask), and replaced when it has died, ran past a document's
// limit (it is killed), or has answered `documents_per_process` documents. It ends when its
// standard input closes, so it never outlives the server.

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "services/pdf/process.hpp"

namespace quorva::pdf {

class Worker {
 public:
  // `arguments` start the child (arguments[0] an absolute path).
  Worker(std::vector<std::string> arguments, int documents_per_process);
  ~Worker();  // stops the child
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // One document through the child, started first when none is running. Callers queue: one
  // document at a time. The answer reads as a one-off run's would: a result is `output` with
  // exit_code 0; a refused document has exit_code 1 and its message as `errors`; a child that
  // could not start, ran over `limit` (killed: timed_out) or ended without answering reports
  // its start error, exit status or signal, with what it wrote to standard error.
  // A death of a child that was already running may be worth one retry; a death of a fresh
  // one is not.
  struct Answer {
    ChildRun run;
    bool fresh = false;     // this document started the child
    bool answered = false;  // the child answered (a result or a refusal)
  };
  Answer render(std::string_view input, std::chrono::milliseconds limit);

  // Ends the child, if any (closing its input, then killing it if it lingers). The next
  // render starts another.
  void stop();

  // The child's process id, or 0 when none is running.
  pid_t process_id();

 private:
  bool start(ChildRun& run);
  void end_child(ChildRun* run, bool kill_now);

  std::vector<std::string> arguments_;
  int documents_per_process_;
  std::mutex mutex_;
  pid_t pid_ = -1;
  int channel_ = -1;  // the child's standard input and output
  int errors_ = -1;   // the child's standard error
  int answered_ = 0;
  std::string pending_errors_;
};

// The renderer's program as a long-lived child (the interpreter and its arguments), or nothing
// when the renderer is not installed; defined in pdf.cpp.
std::vector<std::string> renderer_arguments();

}  // namespace quorva::pdf
