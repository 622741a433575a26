/*
 * Checks the icon set by name, by drawing and by rendered markup, without relying on a browser.
 * The list of names drives the broad tests: each name's path data goes through a small path
 * reader, and its SVG is compared with that same data by counting sub-paths. Exact strings then
 * pin the markup, the escaping of the class name, the aliases and the fallback for unknown names.
 * The splitter that cuts path data into sub-paths is tested on its own, with malformed and oddly
 * spaced input.
 */
#include "web/icons.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using quorva::web::icon_names;
using quorva::web::icon_path_data;
using quorva::web::icon_svg;
using quorva::web::split_subpaths;

namespace {

const std::string kOpenTagTail =
    " viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"1.7\""
    " stroke-linecap=\"round\" stroke-linejoin=\"round\" aria-hidden=\"true\">";

// The search resumes one character after each hit, so overlapping matches would count too.
std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// Walks path data command by command and reports the first problem: a
// command outside M L H V A Z, a wrong number of arguments, a sub-path that
// does not open with M, or an end point off the 24 x 24 grid.
std::string path_problem(std::string_view data) {
  // Numbers are gathered under the command letter before them, so "M12 5V19" becomes M with 12 and
  // 5, then V with 19. Arguments are judged only once the whole text has been read.
  std::vector<std::pair<char, std::vector<double>>> commands;
  std::size_t at = 0;
  while (at < data.size()) {
    char c = data[at];
    if (c == ' ' || c == ',') {
      ++at;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c))) {
      commands.push_back({c, {}});
      ++at;
      continue;
    }
    if (commands.empty()) return "number before the first command";
    // strtod needs a terminating null, which a string_view does not promise, so the rest of the
    // text is copied. The end pointer then tells how many characters the number used.
    std::string number(data.substr(at));
    char* end = nullptr;
    double value = std::strtod(number.c_str(), &end);
    if (end == number.c_str()) return std::string("unreadable text at '") + c + "'";
    commands.back().second.push_back(value);
    at += static_cast<std::size_t>(end - number.c_str());
  }
  if (commands.empty() || commands.front().first != 'M') return "does not start with M";

  double x = 0;
  double y = 0;
  // Starting as if a path had just closed puts the first command under the same rule as one after
  // Z.
  char previous = 'Z';
  for (const auto& [command, args] : commands) {
    std::size_t arity = 0;
    switch (command) {
      case 'M':
      case 'L': arity = 2; break;
      case 'H':
      case 'V': arity = 1; break;
      case 'A': arity = 7; break;
      case 'Z': arity = 0; break;
      default: return std::string("command ") + command + " is not allowed";
    }
    // Repeated argument groups are accepted: L with 4 numbers is two points, while L with 3 or
    // none is an error. Z must have none, and testing arity 0 first keeps the remainder from
    // dividing by zero.
    if (arity == 0 ? !args.empty() : (args.empty() || args.size() % arity != 0)) {
      return std::string("wrong argument count for ") + command;
    }
    if (previous == 'Z' && command != 'M') return "sub-path after Z does not start with M";
    // The step is at least 1 so that it can't be zero for Z. H and V change one coordinate and
    // keep the other from the point before, which is why x and y live outside the loops.
    for (std::size_t i = 0; i < args.size(); i += std::max<std::size_t>(arity, 1)) {
      if (command == 'H')
        x = args[i];
      else if (command == 'V')
        y = args[i];
      else if (command == 'A') {
        // An arc's seven numbers are two radii, a rotation, two flags and the end point, hence
        // flags at offsets 3 and 4 and the end at 5 and 6.
        if (args[i] <= 0 || args[i + 1] <= 0) return "arc radius must be positive";
        if ((args[i + 3] != 0 && args[i + 3] != 1) || (args[i + 4] != 0 && args[i + 4] != 1)) {
          return "arc flags must be 0 or 1";
        }
        x = args[i + 5];
        y = args[i + 6];
      } else {
        x = args[i];
        y = args[i + 1];
      }
      if (x < 0.5 || x > 23.5 || y < 0.5 || y > 23.5) return "point off the grid";
    }
    previous = command;
  }
  return "";
}

}  // namespace

TEST(IconSet, HasTheThirtySevenNamesInOrder) {
  const std::vector<std::string> expected{
      "home",     "invoice",    "bill",     "bank",  "book",    "clock",    "chart",  "receipt",
      "spark",    "shield",     "people",   "list",  "repeat",  "cog",      "help",   "plus",
      "search",   "download",   "upload",   "print", "check",   "alert",    "x",      "arrow-right",
      "arrow-up", "arrow-down", "calendar", "wand",  "lock",    "database", "logout", "user",
      "send",     "tag",        "filter",   "info",  "sparkles"};
  EXPECT_EQ(icon_names(), expected);
}

TEST(IconSet, EveryIconHasItsOwnWellFormedDrawing) {
  // A set of string_view compares characters, not addresses, so two icons with equal path text
  // collide even if each has its own copy.
  std::set<std::string_view> drawings;
  for (const std::string& name : icon_names()) {
    SCOPED_TRACE(name);
    std::string_view data = icon_path_data(name);
    EXPECT_EQ(path_problem(data), "");
    EXPECT_TRUE(drawings.insert(data).second) << "shares its drawing with another icon";
  }
}

TEST(IconSet, EveryIconRendersOnePathPerSubPath) {
  for (const std::string& name : icon_names()) {
    SCOPED_TRACE(name);
    const std::string svg = icon_svg(name);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "starts with". The call passes no size or class, which pins the defaults of 18 and "icon".
    EXPECT_EQ(svg.rfind("<svg class=\"icon\" width=\"18\" height=\"18\"" + kOpenTagTail, 0), 0u);
    EXPECT_TRUE(svg.ends_with("\"/></svg>"));
    const std::string data(icon_path_data(name));
    // Each M in the data must open a path element of its own, and the next check sees that each
    // element is closed.
    EXPECT_EQ(count_of(svg, "<path d=\"M"), count_of(data, "M"));
    EXPECT_EQ(count_of(svg, "<path "), count_of(svg, "\"/>"));
  }
}

TEST(IconSet, RendersTheExactMarkup) {
  EXPECT_EQ(icon_svg("plus", 20, "icon nav-icon"), "<svg class=\"icon nav-icon\" width=\"20\" height=\"20\"" +
                                                       kOpenTagTail +
                                                       "<path d=\"M12 5V19\"/><path d=\"M5 12H19\"/></svg>");
}

TEST(IconSet, EscapesTheClassName) {
  // The class name holds each of the five characters special to HTML; the double quote matters
  // most here, as it would end the attribute early.
  const std::string svg = icon_svg("x", 18, "a\"b<c>&'d");
  EXPECT_EQ(svg.rfind("<svg class=\"a&#34;b&lt;c&gt;&amp;&#39;d\" width=", 0), 0u);
}

TEST(IconSet, AliasesDrawTheirTargets) {
  const std::vector<std::pair<std::string, std::string>> aliases{
      {"dashboard", "home"}, {"transactions", "book"}, {"customers", "people"}, {"ai", "sparkles"}};
  for (const auto& [alias, target] : aliases) {
    SCOPED_TRACE(alias);
    EXPECT_EQ(icon_svg(alias, 24, "k"), icon_svg(target, 24, "k"));
  }
}

TEST(IconSet, UnknownNamesDrawInfo) {
  // Lookup is exact: a capital letter, a trailing space or an empty name falls back to the info
  // icon. The last check proves that a known name doesn't.
  for (const std::string name : {"no-such-icon", "", "Home", "home "}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(icon_svg(name), icon_svg("info"));
  }
  EXPECT_NE(icon_svg("home"), icon_svg("info"));
}

TEST(IconPathSplit, CutsBeforeEveryMoveAndDropsEmptyPieces) {
  // A piece that is only an M, with or without spaces, is dropped, and outer spaces are trimmed:
  // "M1 2 M  M3 4" leaves "M1 2" and "M3 4".
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"", {}},
      {"M", {}},
      {"MM", {}},
      {"M1 2L3 4", {"M1 2L3 4"}},
      {"M1 2L3 4M5 6H7", {"M1 2L3 4", "M5 6H7"}},
      {"M1 2ZM3 4Z", {"M1 2Z", "M3 4Z"}},
      {"MM1 2", {"M1 2"}},
      {" M1 2 M3 4 ", {"M1 2", "M3 4"}},
      {"M1 2 M  M3 4", {"M1 2", "M3 4"}},
      {"M1 2A1 1 0 0 1 3 4", {"M1 2A1 1 0 0 1 3 4"}},
  };
  for (const auto& [data, expected] : cases) {
    SCOPED_TRACE(data);
    EXPECT_EQ(split_subpaths(data), expected);
  }
}
