/*
 * Splits patterns and request paths at "/" with the same helper, so the two can be compared part
 * by part. add() turns a pattern into segments and appends a route. match() tries routes in the
 * order they were added, and try_route() judges one route against the path without looking at its
 * method. The first full match wins; otherwise a failed number is reported before a wrong method,
 * and a wrong method before a plain 404.
 */
#include "web/router.hpp"

#include <cctype>
#include <charconv>

#include "core/text.hpp"

namespace quorva::web {

namespace {

// A leading slash makes no difference: "/a/b" and "a/b" give the same parts. A trailing one does,
// so "/a/" does not match the pattern "/a".
std::vector<std::string> path_parts(const std::string& path) {
  std::vector<std::string> parts = text::split(path, '/');
  if (!parts.empty() && parts.front().empty()) parts.erase(parts.begin());
  return parts;  // "/" gives one empty part, "/a/" gives {"a", ""}
}

bool all_digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

void Router::add(std::string method, std::string pattern, Handler handler) {
  Route route{std::move(method), {}, std::move(handler)};
  for (const std::string& part : path_parts(pattern)) {
    Segment segment;
    // "{}" stays a literal, because an empty parameter name is what marks a segment as literal.
    if (part.size() > 2 && part.front() == '{' && part.back() == '}') {
      std::string inner = part.substr(1, part.size() - 2);
      if (inner.size() > 3 && inner.ends_with("...")) {
        segment.rest_of_path = true;
        inner.resize(inner.size() - 3);
      }
      if (auto colon = inner.find(':'); colon != std::string::npos) {
        segment.whole_number = inner.substr(colon + 1) == "int";
        inner = inner.substr(0, colon);
      }
      segment.parameter = inner;
    } else {
      segment.literal = part;
    }
    route.segments.push_back(std::move(segment));
  }
  routes_.push_back(std::move(route));
}

Router::Outcome Router::try_route(const Route& route, const std::vector<std::string>& parts,
                                  std::map<std::string, std::string>& params, std::string& bad_field) {
  const bool open_ended = !route.segments.empty() && route.segments.back().rest_of_path;
  // An open-ended pattern needs at least one part for its last segment: two segments accept two or
  // more parts, while other patterns need the exact count.
  if (open_ended ? parts.size() < route.segments.size() : route.segments.size() != parts.size()) {
    return Outcome::no_match;
  }
  params.clear();
  Outcome outcome = Outcome::match;
  for (std::size_t i = 0; i < route.segments.size(); ++i) {
    const Segment& segment = route.segments[i];
    if (segment.rest_of_path) {
      std::string rest = parts[i];
      for (std::size_t j = i + 1; j < parts.size(); ++j) rest += "/" + parts[j];
      if (rest.empty()) return Outcome::no_match;
      params[segment.parameter] = rest;
      break;
    }
    if (segment.parameter.empty()) {
      if (segment.literal != parts[i]) return Outcome::no_match;
      continue;
    }
    if (parts[i].empty()) return Outcome::no_match;
    // The loop goes on after a failed number, since a later literal can still rule the route out:
    // "/invoices/abc/edit" is no match for "/invoices/{id:int}/pay", not a bad number. The first
    // failure is the one kept.
    if (segment.whole_number && outcome == Outcome::match) {
      // One leading minus is allowed, so "-5" passes; "-" alone leaves no digits and is a bad
      // number.
      std::string digits = parts[i].front() == '-' ? parts[i].substr(1) : parts[i];
      if (!all_digits(digits)) {
        outcome = Outcome::bad_number;
        bad_field = segment.parameter;
      } else {
        long long value = 0;
        auto [end, error] = std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), value);
        (void)end;
        if (error == std::errc::result_out_of_range) outcome = Outcome::out_of_range;
      }
    }
    params[segment.parameter] = parts[i];
  }
  return outcome;
}

Router::Match Router::match(const std::string& method, const std::string& path) const {
  const std::vector<std::string> parts = path_parts(path);
  const std::string wanted = method == "HEAD" ? "GET" : method;
  bool other_method = false;
  // A number segment that fails is remembered, not thrown at once: a later
  // literal route (/invoices/new after /invoices/{id:int}) may still match.
  Outcome pending = Outcome::no_match;
  std::string pending_field;
  std::map<std::string, std::string> params;
  for (const Route& route : routes_) {
    std::string bad_field;
    Outcome outcome = try_route(route, parts, params, bad_field);
    if (outcome == Outcome::no_match) continue;
    // The path already fits here, even if a number in it failed, so a wrong method counts towards
    // 405 and leaves `pending` alone.
    if (route.method != wanted) {
      other_method = true;
      continue;
    }
    if (outcome != Outcome::match) {
      if (pending == Outcome::no_match) {
        pending = outcome;
        pending_field = bad_field;
      }
      continue;
    }
    // The handler pointer points into routes_, so it must not be used after another add(), which
    // may move the routes.
    return Match{&route.handler, params};
  }
  if (pending == Outcome::out_of_range) throw IdOutOfRange();
  if (pending == Outcome::bad_number) throw FormRejected({pending_field});
  if (other_method) throw HttpError(405, "Method Not Allowed");
  throw HttpError(404, "Not Found");
}

}  // namespace quorva::web
