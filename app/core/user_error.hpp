#pragma once
// The one way a domain failure reaches the user.

#include <stdexcept>
#include <string>

namespace quorva {

// A failure whose message is a whole sentence written for the user ("That account is archived.").
// Every service error that carries such a sentence derives from it. The request pipeline catches
// each one in one place: it discards the request's unit of work, so nothing the refused action
// wrote is kept, and sends the user back with the message as an error flash (see
// web::RequestContext::return_on_failure). A failure that knows a better place for the user, such
// as the document an entry belongs to, names it in `location`; empty means "back".
struct UserError : std::runtime_error {
  using std::runtime_error::runtime_error;
  virtual ~UserError() = default;
  virtual std::string location() const { return {}; }
};

}  // namespace quorva
