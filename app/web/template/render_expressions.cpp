// Evaluating expressions. Results borrow from the context, globals, frames
// and literals wherever they can, so reading `invoice.contact.name` copies
// nothing.
#include "web/template/builtins.hpp"
#include "web/template/operators.hpp"
#include "web/template/text.hpp"
#include "web/template/walker.hpp"

namespace quorva::tmpl::detail {
namespace {

// Names that eval_unbound_name accepts even without an entry in env_.functions. A bare `range`
// therefore prints as function text and does not count as undefined in strict mode.
bool is_builtin_function(std::string_view name) {
  return name == "range" || name == "namespace" || name == "dict" || name == "super";
}

// Values stored inside a list or dict cannot stay undefined.
Value storable(Ref&& r) {
  Value v = std::move(r).take();
  if (v.is_discarded()) v = nullptr;
  return v;
}

// eval_binary handles and/or, concat, comparisons and membership itself, so just the arithmetic
// operators arrive here and the default stands for power. A new BinaryOp needs its own case in
// eval_binary or here, or it would be computed as a power.
ArithmeticOp arithmetic_op(BinaryOp op) {
  switch (op) {
    case BinaryOp::add: return ArithmeticOp::add;
    case BinaryOp::subtract: return ArithmeticOp::subtract;
    case BinaryOp::multiply: return ArithmeticOp::multiply;
    case BinaryOp::divide: return ArithmeticOp::divide;
    case BinaryOp::floor_divide: return ArithmeticOp::floor_divide;
    case BinaryOp::modulo: return ArithmeticOp::modulo;
    default: return ArithmeticOp::power;
  }
}

// Python's slice indices for a sequence of `size` items.
std::vector<std::size_t> slice_positions(long long size, const Value* start_v, const Value* stop_v,
                                         const Value* step_v) {
  // The sign of step picks the clamping range, the defaults and the loop direction below, so it
  // has to be known first. Zero is refused because the loop would not advance.
  const long long step = step_v ? to_integer(*step_v) : 1;
  if (step == 0) throw EvalError("slice step cannot be zero");
  // A negative index counts from the end, and then the result is forced into range. With size 5,
  // -2 becomes 3 and -9 becomes -4, which clamps to 0 for a forward step. Going backwards the
  // range is -1 to size - 1, where -1 means "stop after item 0".
  auto clamp = [&](const Value* v, long long fallback) {
    if (!v) return fallback;
    long long i = to_integer(*v);
    if (i < 0) i += size;
    if (step > 0) return std::clamp<long long>(i, 0, size);
    return std::clamp<long long>(i, -1, size - 1);
  };
  const long long start = clamp(start_v, step > 0 ? 0 : size - 1);
  // The fallback is returned before the negative-index adjustment, so -1 stays -1 here. With size
  // 5 and step -1, leaving out both bounds gives 4, 3, 2, 1, 0, while an explicit stop of -1
  // becomes 4 and gives an empty slice.
  const long long stop = clamp(stop_v, step > 0 ? size : -1);
  std::vector<std::size_t> out;
  for (long long i = start; step > 0 ? i < stop : i > stop; i += step) out.push_back(static_cast<std::size_t>(i));
  return out;
}

}  // namespace

// Dispatches on the node's kind, which must match its real class because the casts are unchecked.
// `lenient` lets an undefined name pass in strict mode. It is handed on through names, attributes
// and indexing alone, so in `(a + b) | default(0)` an undefined `a` still fails.
Ref Walker::eval(const Expr& e, const Scope& s, bool lenient) {
  switch (e.kind) {
    case ExprKind::literal: return Ref::borrow(static_cast<const LiteralExpr&>(e).value);
    case ExprKind::name: return eval_name(static_cast<const NameExpr&>(e), s, lenient);
    case ExprKind::list: return Ref::own(eval_list(static_cast<const ListExpr&>(e), s));
    case ExprKind::dict: return Ref::own(eval_dict(static_cast<const DictExpr&>(e), s));
    case ExprKind::attribute: return eval_attribute(static_cast<const AttributeExpr&>(e), s, lenient);
    case ExprKind::index: return eval_index(static_cast<const IndexExpr&>(e), s, lenient);
    case ExprKind::slice: return eval_slice(static_cast<const SliceExpr&>(e), s);
    case ExprKind::call: return eval_call(static_cast<const CallExpr&>(e), s);
    case ExprKind::filter: return eval_filter(static_cast<const FilterExpr&>(e), s);
    case ExprKind::test: return eval_test(static_cast<const TestExpr&>(e), s);
    case ExprKind::unary: return eval_unary(static_cast<const UnaryExpr&>(e), s);
    case ExprKind::binary: return eval_binary(static_cast<const BinaryExpr&>(e), s);
    case ExprKind::condition: {
      const auto& c = static_cast<const ConditionExpr&>(e);
      // Just the chosen side is evaluated, so an undefined name in the other one raises no error.
      // Without an else the result is undefined.
      if (is_truthy(eval(*c.condition, s).get())) return eval(*c.then_value, s);
      return c.else_value ? eval(*c.else_value, s) : Ref();
    }
  }
  return Ref();
}

Ref Walker::eval_name(const NameExpr& e, const Scope& s, bool lenient) {
  // Names bound while rendering hide those of the context and the globals. A name bound to an
  // undefined value still counts as found, so it neither falls through nor fails in strict mode.
  if (const Binding* b = s.frame ? s.frame->find(e.name) : nullptr) return binding_value(*b, e.name);
  return eval_unbound_name(e, s, lenient);
}

// Turns a binding into a result. A value is borrowed together with its anchor, so the result stays
// valid even if the name is bound again while it is in use. Macros and modules have no data form
// and give a descriptive text.
Ref Walker::binding_value(const Binding& b, const std::string& name) const {
  switch (b.kind) {
    case BindingKind::value: return Ref::borrow(*b.value, b.anchor);
    case BindingKind::loop: return Ref::own(loop_object(*b.loop));
    case BindingKind::macro: return Ref::own("<macro " + name + ">");
    case BindingKind::module: return Ref::own("<module " + name + ">");
  }
  return Ref();
}

Ref Walker::eval_unbound_name(const NameExpr& e, const Scope& s, bool lenient) const {
  // The context may be something other than an object; it then supplies no names and the search
  // goes on to the globals.
  if (context_.is_object()) {
    auto it = context_.find(e.name);
    if (it != context_.end()) return Ref::borrow(*it);
  }
  auto global = env_.globals.find(e.name);
  if (global != env_.globals.end()) return Ref::borrow(*global);
  // Function names are checked before the strict error, so mentioning one without calling it gives
  // a text instead of failing.
  if (env_.functions.count(e.name) || is_builtin_function(e.name)) return Ref::own("<function " + e.name + ">");
  if (env_.strict && !lenient) fail(s, e.line, "'" + e.name + "' is undefined");
  return Ref();
}

// Computes one field from the loop's current position. On the second of three passes index0 is 1
// and length is 3, so index is 2, revindex is 2, revindex0 is 1 and last is false. An unknown
// field is undefined, also in strict mode.
Value Walker::loop_attribute(const LoopState& loop, std::string_view name) const {
  const auto index0 = static_cast<long long>(loop.index0);
  const auto length = static_cast<long long>(loop.length);
  if (name == "index") return index0 + 1;
  if (name == "index0") return index0;
  if (name == "first") return index0 == 0;
  if (name == "last") return index0 + 1 == length;
  if (name == "length") return length;
  if (name == "revindex") return length - index0;
  if (name == "revindex0") return length - index0 - 1;
  if (name == "depth") return 1;
  if (name == "depth0") return 0;
  return undefined_value();
}

// Builds a snapshot for `loop` used as a whole value, for example when it is stored by set. Later
// passes do not change it, whereas `loop.index` goes straight to loop_attribute without building
// this object.
Value Walker::loop_object(const LoopState& loop) const {
  Value out = Value::object();
  for (const char* name : {"index", "index0", "first", "last", "length", "revindex", "revindex0"}) {
    out[name] = loop_attribute(loop, name);
  }
  return out;
}

Ref Walker::eval_attribute(const AttributeExpr& e, const Scope& s, bool lenient) {
  Ref object;
  if (e.object->kind == ExprKind::name) {
    // One frame search serves loop.x, module.x and plain names.
    const auto& name = static_cast<const NameExpr&>(*e.object);
    const Binding* b = s.frame->find(name.name);
    if (b && b->kind == BindingKind::loop) return Ref::own(loop_attribute(*b->loop, e.name));
    if (b && b->kind == BindingKind::module) {
      // The search stays in the module's own frame, so a missing member is undefined rather than
      // being looked up in the context or globals.
      const Binding* member = b->module->frame.find_local(e.name);
      return member ? binding_value(*member, e.name) : Ref();
    }
    // The binding search has already been done, so an unbound name goes directly to the context
    // and globals instead of through eval_name.
    object = b ? binding_value(*b, name.name) : eval_unbound_name(name, s, lenient);
  } else {
    object = eval(*e.object, s, lenient);
  }
  const Value& v = object.get();
  if (v.is_object()) {
    auto it = v.find(e.name);
    // The markup test keeps the inner fields of a markup value from being read as attributes.
    // part() either borrows the member with the whole's anchor or moves it out of an owned object,
    // so `v` must not be used afterwards.
    if (it != v.end() && !is_markup(v)) return std::move(object).part(*it);
  }
  // A missing attribute is undefined even in strict mode, which reports unbound names but not
  // absent members.
  return Ref();
}

Ref Walker::eval_index(const IndexExpr& e, const Scope& s, bool lenient) {
  Ref object = eval(*e.object, s, lenient);
  // The index is evaluated without `lenient`: `items[n] | default(0)` forgives an undefined
  // `items` but not an undefined `n`.
  Ref index = eval(*e.index, s);
  const Value& v = object.get();
  const Value& k = index.get();
  if (v.is_object() && !is_markup(v)) {
    // Keys that are not strings are looked up by their text, the same conversion eval_dict uses
    // when it stores them.
    auto it = k.is_string() ? v.find(k.get_ref<const std::string&>()) : v.find(to_text(k));
    if (it != v.end()) return std::move(object).part(*it);
    return Ref();
  }
  if (!k.is_number_integer()) return Ref();
  long long i = k.get<long long>();
  if (v.is_array()) {
    const auto size = static_cast<long long>(v.size());
    // With 4 items, -1 becomes 3, while -5 becomes -1 and gives undefined instead of an error.
    if (i < 0) i += size;
    if (i < 0 || i >= size) return Ref();
    return std::move(object).part(v[static_cast<std::size_t>(i)]);
  }
  if (v.is_string() || is_markup(v)) {
    const std::string_view text = text_view(v);
    // Positions in text count code points, not bytes, so a character of several bytes comes out
    // whole.
    const auto size = static_cast<long long>(code_point_count(text));
    if (i < 0) i += size;
    if (i < 0 || i >= size) return Ref();
    const std::size_t from = code_point_offset(text, static_cast<std::size_t>(i));
    // For the last character, code_point_offset finds no following one and returns the text's
    // size, which makes `to` the end of the text.
    const std::size_t to = code_point_offset(text, static_cast<std::size_t>(i) + 1);
    return Ref::own(std::string(text.substr(from, to - from)));
  }
  return Ref();
}

Ref Walker::eval_slice(const SliceExpr& e, const Scope& s) {
  Ref object = eval(*e.object, s);
  Ref start = e.start ? eval(*e.start, s) : Ref();
  Ref stop = e.stop ? eval(*e.stop, s) : Ref();
  Ref step = e.step ? eval(*e.step, s) : Ref();
  // Null and undefined both mean "bound left out", so `items[none:2]` equals `items[:2]`. The
  // pointers refer into start, stop and step, which must outlive the slice_positions calls.
  auto present = [](const Ref& r) { return (r->is_discarded() || r->is_null()) ? nullptr : &r.get(); };
  try {
    const Value& v = object.get();
    if (v.is_array()) {
      Value out = Value::array();
      for (std::size_t i :
           slice_positions(static_cast<long long>(v.size()), present(start), present(stop), present(step))) {
        out.push_back(v[i]);
      }
      return Ref::own(std::move(out));
    }
    if (v.is_string() || is_markup(v)) {
      const auto pieces = code_points(text_view(v));
      std::string out;
      for (std::size_t i :
           slice_positions(static_cast<long long>(pieces.size()), present(start), present(stop), present(step))) {
        out += pieces[i];
      }
      // A slice of markup stays markup, so its type survives the trip through plain pieces.
      return Ref::own(is_markup(v) ? markup(std::move(out)) : Value(std::move(out)));
    }
    // Slicing undefined gives undefined; null, numbers and other types reach the error below,
    // which the handler completes with the template name and line.
    if (v.is_discarded()) return Ref();
    throw EvalError("'" + std::string(type_name(v)) + "' object cannot be sliced");
  } catch (const EvalError& error) {
    fail(s, e.line, error.what());
  }
}

Value Walker::eval_list(const ListExpr& e, const Scope& s) {
  Value out = Value::array();
  for (const auto& item : e.items) out.push_back(storable(eval(*item, s)));
  return out;
}

Value Walker::eval_dict(const DictExpr& e, const Scope& s) {
  Value out = Value::object();
  for (const auto& [key, value] : e.items) {
    Ref k = eval(*key, s);
    // With duplicate keys the later value replaces the earlier one: `{'a': 1, 'a': 2}` holds 2.
    out[k->is_string() ? k->get<std::string>() : to_text(*k)] = storable(eval(*value, s));
  }
  return out;
}

Ref Walker::eval_filter(const FilterExpr& e, const Scope& s) {
  // `default` exists to replace undefined values, so strict mode lets an
  // undefined name through to it.
  const bool lenient = e.name == "default" || e.name == "d";
  Ref input = eval(*e.operand, s, lenient);
  auto it = env_.filters.find(e.name);
  if (it == env_.filters.end()) fail(s, e.line, "unknown filter '" + e.name + "'");
  const FilterEntry& filter = it->second;
  Arguments args = to_arguments(eval_arguments(e.arguments, s), !filter.builtin);
  try {
    return Ref::own(invoke_filter(filter, input.get(), args));
  } catch (const TemplateError&) {
    throw;
  } catch (const EvalError& error) {
    fail(s, e.line, "filter '" + e.name + "': " + error.what());
  } catch (const std::exception& error) {
    fail(s, e.line, "filter '" + e.name + "' failed: " + error.what());
  }
}

Value Walker::invoke_filter(const FilterEntry& filter, const Value& input, const Arguments& args) const {
  if (filter.builtin) return filter.builtin(input, args, *this);
  // Registered filters receive null in place of an undefined input, while built-in ones see the
  // undefined value itself and can tell the two apart.
  if (input.is_discarded()) return filter.registered(Value(nullptr), args);
  return filter.registered(input, args);
}

// Runs a filter by name without a Scope, so errors leave here without a location. When the call
// comes from inside a filter, the handlers in eval_filter add it.
Value Walker::apply_filter(std::string_view name, const Value& input, const Arguments& args) const {
  auto it = env_.filters.find(name);
  if (it == env_.filters.end()) throw EvalError("unknown filter '" + std::string(name) + "'");
  return invoke_filter(it->second, input, args);
}

Ref Walker::eval_test(const TestExpr& e, const Scope& s) {
  const bool lenient = e.name == "defined" || e.name == "undefined";
  Ref subject = eval(*e.operand, s, lenient);
  std::vector<Value> args;
  args.reserve(e.arguments.size());
  // Arguments are passed on as they are, so an undefined one stays undefined here, unlike items
  // stored in a list.
  for (const auto& argument : e.arguments) args.push_back(eval(*argument, s).take());
  try {
    // Comparing with `negated` flips the result for `is not`: a true test with negated set gives
    // false.
    return Ref::own(run_test(e.name, subject.get(), args) != e.negated);
  } catch (const EvalError& error) {
    fail(s, e.line, error.what());
  }
}

Ref Walker::eval_unary(const UnaryExpr& e, const Scope& s) {
  Ref operand = eval(*e.operand, s);
  try {
    switch (e.op) {
      case UnaryOp::logical_not: return Ref::own(!is_truthy(operand.get()));
      case UnaryOp::negate: return Ref::own(negate(operand.get()));
      case UnaryOp::plus:
        if (!is_numeric(operand.get()))
          throw EvalError("bad operand type for unary +: '" + std::string(type_name(*operand)) + "'");
        // Unary plus changes nothing, so the operand is handed back as it is, still borrowed if it
        // was.
        return operand;
    }
  } catch (const EvalError& error) {
    fail(s, e.line, error.what());
  }
  return Ref();
}

Ref Walker::eval_binary(const BinaryExpr& e, const Scope& s) {
  // and/or give one of their operands, as in Python.
  if (e.op == BinaryOp::logical_and || e.op == BinaryOp::logical_or) {
    Ref left = eval(*e.left, s);
    // The left side decides when its truth equals "this is or". `0 or 5` compares false with true
    // and goes on to 5; `0 and x` compares false with false and returns 0 without evaluating x.
    if (is_truthy(left.get()) == (e.op == BinaryOp::logical_or)) return left;
    return eval(*e.right, s);
  }
  Ref left = eval(*e.left, s);
  Ref right = eval(*e.right, s);
  const Value& a = left.get();
  const Value& b = right.get();
  try {
    switch (e.op) {
      case BinaryOp::concat: return Ref::own(concatenate(a, b));
      case BinaryOp::equal: return Ref::own(values_equal(a, b));
      case BinaryOp::not_equal: return Ref::own(!values_equal(a, b));
      case BinaryOp::less: return Ref::own(compare_values(a, b) < 0);
      case BinaryOp::less_equal: return Ref::own(compare_values(a, b) <= 0);
      case BinaryOp::greater: return Ref::own(compare_values(a, b) > 0);
      case BinaryOp::greater_equal: return Ref::own(compare_values(a, b) >= 0);
      // contains takes the container first, so the operands are swapped: `a in b` asks whether b
      // contains a.
      case BinaryOp::in: return Ref::own(contains(b, a));
      case BinaryOp::not_in: return Ref::own(!contains(b, a));
      default: return Ref::own(arithmetic(arithmetic_op(e.op), a, b));
    }
  } catch (const EvalError& error) {
    fail(s, e.line, error.what());
  }
}

}  // namespace quorva::tmpl::detail
