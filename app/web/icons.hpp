// The icon set every page draws from: named stroke icons on a 24 x 24 grid,
// rendered as inline SVG so pages load nothing extra and icons take the
// colour of the text around them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorva::web {

// Renders the named icon as an inline <svg> element of the given pixel size.
// Aliases (dashboard, transactions, customers, ai) are resolved first; an
// unknown name draws "info", so a typo in a template never breaks a page.
// The class name is escaped for use inside a double-quoted attribute.
// The result is ready-made markup: templates must not escape it again.
std::string icon_svg(std::string_view name, int size = 18, std::string_view class_name = "icon");

// The 37 icon names in their fixed order (aliases not included).
const std::vector<std::string>& icon_names();

// The raw path data of an icon, after resolving aliases and falling back to
// "info" for an unknown name.
std::string_view icon_path_data(std::string_view name);

// Splits path data into its sub-paths: the text is cut before every "M",
// empty (or blank) pieces are dropped, and each piece keeps its leading "M".
// Surrounding white space of a piece is trimmed.
std::vector<std::string> split_subpaths(std::string_view path_data);

}  // namespace quorva::web
