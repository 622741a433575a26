#pragma once
// The background check with its delays given (start_background_check uses 20 s and a day), so a
// test can watch rounds happen. Module-own: include updates.hpp elsewhere.

#include <chrono>
#include <functional>

#include "db/connection_pool.hpp"

namespace quorva::updates {

// start_background_check with the first wait and the interval between rounds given.
bool start_background_check_with(db::ConnectionPool& pool, std::function<void()> exit_hook,
                                 std::chrono::milliseconds first, std::chrono::milliseconds interval);

}  // namespace quorva::updates
