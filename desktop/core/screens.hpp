#pragma once
// The two pages the desktop program draws itself, before or instead of the server's pages.

#include <string>
#include <string_view>

namespace quorva::desktop::screens {

// "Starting Quorva": shown from the first moment until the server's page replaces it. One
// self-contained HTML document.
std::string loading();

// The failure page: the title, the detail and the log path, each escaped, with the links
// "Show the log" (quorva://log) and "Quit Quorva" (quorva://quit).
std::string failure(std::string_view title, std::string_view detail, std::string_view log_path);

// A script that shows `message` at the top of the current page as a notice the user dismisses,
// for requests the desktop program cannot do yet. It replaces an earlier notice.
std::string notice_script(std::string_view message);

}  // namespace quorva::desktop::screens
