// The template engine on any template text and any values: the input is the template, then a
// NUL byte and a JSON document for the context (an object is the context; any other value is
// given as `value`). The loaded fixture templates can be extended, included and imported.
// A template that cannot be parsed or rendered must fail with TemplateError and nothing worse.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "web/template/environment.hpp"

using namespace quorva;

namespace {

const tmpl::Environment& environment() {
  static const tmpl::Environment loaded(QUORVA_FIXTURES "/templates");
  return loaded;
}

tmpl::Value context_of(std::string_view json) {
  tmpl::Value value = tmpl::Value::parse(json, nullptr, false);
  if (value.is_discarded()) return tmpl::Value::object();
  if (value.is_object()) return value;
  return tmpl::Value{{"value", std::move(value)}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view source = input.substr(0, split);
  const tmpl::Value context =
      split == std::string_view::npos ? tmpl::Value::object() : context_of(input.substr(split + 1));
  try {
    environment().render_string(source, context);
  } catch (const tmpl::TemplateError&) {}
  return 0;
}
