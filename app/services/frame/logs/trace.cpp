// The "full trace" of a C++ exception: its type and message, any nested
// exceptions, and where it was captured.

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "services/frame/logs/scrub.hpp"
#include "services/frame/logs/state.hpp"

namespace quorva::logs::detail {
namespace {

std::string demangle(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

// backtrace_symbols writes "binary(mangled+0x1a) [0x...]": demangle the name part.
std::string readable_frame(const char* symbol) {
  std::string frame = symbol;
  std::size_t open = frame.find('(');
  std::size_t plus = frame.find('+', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return frame;
  std::string name = frame.substr(open + 1, plus - open - 1);
  return frame.substr(0, open + 1) + demangle(name.c_str()) + frame.substr(plus);
}

void describe(const std::exception& error, std::string& out, int depth) {
  if (depth > 0) out += "caused by ";
  out += type_name(error) + ": " + escape_control_characters(error.what()) + "\n";
  if (depth >= 8) return;
  try {
    std::rethrow_if_nested(error);
  } catch (const std::exception& nested) {
    describe(nested, out, depth + 1);
  } catch (...) {
    out += "caused by an exception of unknown type\n";
  }
}

}  // namespace

std::string type_name(const std::exception& error) { return demangle(typeid(error).name()); }

std::string trace_of(const std::exception& error) {
  std::string out;
  describe(error, out, 0);
  void* frames[64];
  int count = ::backtrace(frames, 64);
  std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, count), std::free);
  out += "Backtrace of the capture site, innermost first:";
  // Frame 0 is this function; the capture call that asked for the trace stays.
  for (int i = 1; i < count; ++i) {
    out += "\n  #" + std::to_string(i - 1) + " ";
    out += symbols ? readable_frame(symbols.get()[i]) : "?";
  }
  return out;
}

}  // namespace quorva::logs::detail
