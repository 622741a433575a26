#pragma once
// Matches a request's method and path to a handler. Patterns are written as
// "/invoices/{id:int}/pay": a {name} segment matches any one segment, a
// {name:int} segment only digits that fit a record identifier, and a final
// {name...} segment the rest of the path.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "web/http.hpp"

namespace quorva::web {

class RequestContext;
using Handler = std::function<Response(RequestContext&)>;

class Router {
 public:
  void add(std::string method, std::string pattern, Handler handler);
  void get(std::string pattern, Handler handler) { add("GET", std::move(pattern), std::move(handler)); }
  void post(std::string pattern, Handler handler) { add("POST", std::move(pattern), std::move(handler)); }

  struct Match {
    const Handler* handler = nullptr;
    std::map<std::string, std::string> params;
  };

  // The first route whose pattern and method match. Throws HttpError 404 when no
  // pattern matches, 405 when one matches under another method, IdOutOfRange
  // for digits too large for an identifier, FormRejected for an {x:int} segment
  // that is not a whole number.
  Match match(const std::string& method, const std::string& path) const;

 private:
  struct Segment {
    std::string literal;  // matched as is when `parameter` is empty
    std::string parameter;
    bool whole_number = false;
    bool rest_of_path = false;  // {name...}: the remaining segments, joined by "/"
  };
  struct Route {
    std::string method;
    std::vector<Segment> segments;
    Handler handler;
  };
  enum class Outcome { no_match, match, bad_number, out_of_range };
  static Outcome try_route(const Route& route, const std::vector<std::string>& parts,
                           std::map<std::string, std::string>& params, std::string& bad_field);

  std::vector<Route> routes_;
};

}  // namespace quorva::web
