#pragma once

namespace quorva {

// The whole life of the server process: options, the data-folder lock, start-up,
// serving until stopped, shutdown. Returns the process exit status.
int server_main(int argc, char** argv);

}  // namespace quorva
