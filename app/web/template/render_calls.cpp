// Calls: macros, super(), global functions and methods of values.
#include "web/template/builtins.hpp"
#include "web/template/operators.hpp"
#include "web/template/walker.hpp"

namespace quorva::tmpl::detail {
namespace {

// namespace(a=1) and dict(a=1): an object of the keyword arguments, after
// any objects passed by position.
Value object_function(const Arguments& args) {
  Value out = Value::object();
  for (const auto& positional : args.positional) {
    // Markup is tested separately because passing is_object() is not enough: its contents must not
    // be merged as if they were ordinary keys.
    if (!positional.is_object() || is_markup(positional)) throw EvalError("expected an object argument");
    for (auto it = positional.begin(); it != positional.end(); ++it) out[it.key()] = *it;
  }
  // Keywords are written last, so they win over positional objects, and a later positional object
  // wins over an earlier one. With x holding a=1, dict(x, a=2) gives a=2.
  for (auto it = args.keyword.begin(); it != args.keyword.end(); ++it) out[it.key()] = *it;
  return out;
}

}  // namespace

Walker::EvaluatedArguments Walker::eval_arguments(const CallArguments& arguments, const Scope& s) {
  EvaluatedArguments out;
  out.positional.reserve(arguments.positional.size());
  for (const auto& e : arguments.positional) out.positional.push_back(eval(*e, s));
  out.keyword.reserve(arguments.keyword.size());
  for (const auto& k : arguments.keyword) out.keyword.emplace_back(k.name, eval(*k.value, s));
  return out;
}

// Consumes the evaluated arguments and turns them into plain values. With undefined_as_null, an
// undefined argument, held as a discarded value, arrives as null; without it the callee receives
// the discarded value itself. A keyword given twice keeps its last value.
Arguments Walker::to_arguments(EvaluatedArguments&& evaluated, bool undefined_as_null) {
  Arguments args;
  args.positional.reserve(evaluated.positional.size());
  for (auto& r : evaluated.positional) {
    Value v = std::move(r).take();
    if (undefined_as_null && v.is_discarded()) v = nullptr;
    args.positional.push_back(std::move(v));
  }
  for (auto& [name, r] : evaluated.keyword) {
    Value v = std::move(r).take();
    if (undefined_as_null && v.is_discarded()) v = nullptr;
    args.keyword[std::string(name)] = std::move(v);
  }
  return args;
}

// Resolves the callee in a fixed order. A bare name is looked up in the frame, then as super, then
// as a function. For owner.name(), a module or loop binding is handled directly, and any other
// owner is evaluated and treated as the receiver of a method.
Ref Walker::eval_call(const CallExpr& e, const Scope& s) {
  if (e.callee->kind == ExprKind::name) {
    const std::string& name = static_cast<const NameExpr&>(*e.callee).name;
    if (const Binding* b = s.frame->find(name)) {
      // A template binding hides a function of the same name: after range is set as a variable,
      // range(3) fails here instead of reaching call_function.
      if (b->kind != BindingKind::macro) fail(s, e.line, "'" + name + "' is not callable");
      EvaluatedArguments args = eval_arguments(e.arguments, s);
      return call_macro(*b, args, s, e.line);
    }
    // A registered function called super takes precedence over the block meaning.
    if (name == "super" && !env_.functions.count(name)) {
      if (!e.arguments.positional.empty() || !e.arguments.keyword.empty())
        fail(s, e.line, "super() takes no arguments");
      return call_super(s, e.line);
    }
    return call_function(name, eval_arguments(e.arguments, s), s, e.line);
  }

  if (e.callee->kind != ExprKind::attribute) fail(s, e.line, "this expression cannot be called");
  const auto& attribute = static_cast<const AttributeExpr&>(*e.callee);

  if (attribute.object->kind == ExprKind::name) {
    const std::string& owner = static_cast<const NameExpr&>(*attribute.object).name;
    const Binding* b = s.frame->find(owner);
    if (b && b->kind == BindingKind::module) {
      const Binding* member = b->module->frame.find_local(attribute.name);
      // Only macros can be called through a module; a variable found there gives the same error as
      // a missing name.
      if (!member || member->kind != BindingKind::macro) {
        fail(s, e.line, "'" + b->module->source->name + "' has no macro named '" + attribute.name + "'");
      }
      EvaluatedArguments args = eval_arguments(e.arguments, s);
      return call_macro(*member, args, s, e.line);
    }
    if (b && b->kind == BindingKind::loop) {
      if (attribute.name != "cycle") fail(s, e.line, "loop has no method '" + attribute.name + "'");
      EvaluatedArguments args = eval_arguments(e.arguments, s);
      if (args.positional.empty()) fail(s, e.line, "loop.cycle() needs at least one value");
      // The check above keeps the modulo from dividing by zero. With three values and index0 at 4,
      // 4 % 3 = 1 picks the second. All the values are evaluated on every call, not just the
      // chosen one.
      return std::move(args.positional[b->loop->index0 % args.positional.size()]);
    }
  }

  Ref self = eval(*attribute.object, s);
  // Tested before the arguments are evaluated, so an undefined receiver is reported ahead of any
  // error inside them.
  if (self->is_discarded()) fail(s, e.line, "cannot call '" + attribute.name + "' on an undefined value");
  Arguments args = to_arguments(eval_arguments(e.arguments, s), false);
  // A separate flag is needed because a method's result alone cannot tell an unknown method from
  // one that returned an empty value.
  bool found = false;
  Value result;
  try {
    result = call_method(self.get(), attribute.name, args, found);
  } catch (const EvalError& error) {
    fail(s, e.line, attribute.name + "(): " + error.what());
  }
  if (!found) {
    fail(s, e.line, "'" + std::string(type_name(*self)) + "' object has no method '" + attribute.name + "'");
  }
  return Ref::own(std::move(result));
}

// Registered functions are searched first, so they can replace range, namespace and dict. At most
// one branch runs, so the arguments are moved from only once.
Ref Walker::call_function(std::string_view name, EvaluatedArguments&& evaluated, const Scope& s, int line) {
  auto registered = env_.functions.find(name);
  try {
    if (registered != env_.functions.end()) {
      return Ref::own(registered->second(to_arguments(std::move(evaluated), true)));
    }
    if (name == "range") return Ref::own(range_function(to_arguments(std::move(evaluated), false)));
    if (name == "namespace" || name == "dict")
      return Ref::own(object_function(to_arguments(std::move(evaluated), true)));
  } catch (const TemplateError&) {
    // Passed on unchanged, ahead of the broader handlers, so that an error already tied to a
    // template position is not wrapped in a second one.
    throw;
  } catch (const EvalError& error) {
    fail(s, line, std::string(name) + "(): " + error.what());
  } catch (const std::exception& error) {
    fail(s, line, std::string(name) + "() failed: " + error.what());
  }
  // Only chooses the wording of the error: a name that exists as plain data is "not callable",
  // anything else is "undefined".
  const bool is_value = (context_.is_object() && context_.contains(name)) || env_.globals.contains(name);
  fail(s, line, "'" + std::string(name) + (is_value ? "' is not callable" : "' is undefined"));
}

Ref Walker::call_macro(const Binding& macro, EvaluatedArguments& args, const Scope& s, int line) {
  const MacroStmt& m = *macro.macro;
  if (args.positional.size() > m.parameters.size()) {
    fail(s, line,
         "macro '" + m.name + "' takes " + std::to_string(m.parameters.size()) + " arguments, got " +
             std::to_string(args.positional.size()));
  }
  for (const auto& [name, value] : args.keyword) {
    bool known = false;
    for (const auto& p : m.parameters) known = known || p.name == name;
    if (!known) fail(s, line, "macro '" + m.name + "' has no parameter '" + std::string(name) + "'");
  }
  // Taken before the defaults are evaluated and held until the body is rendered, so nested calls
  // made from either are counted.
  DepthGuard guard(*this, s, line);
  // The parent frame is the macro's closure, not the caller's frame, so the body cannot see the
  // caller's local names. The scope below also starts fresh instead of copying s, leaving the
  // caller's block behind.
  Frame frame(macro.closure);
  frame.bindings.reserve(m.parameters.size());
  Scope inner;
  inner.frame = &frame;
  inner.tmpl = m.owner;
  for (std::size_t i = 0; i < m.parameters.size(); ++i) {
    const MacroParameter& p = m.parameters[i];
    const Ref* given = i < args.positional.size() ? &args.positional[i] : nullptr;
    // A keyword replaces a positional value for the same parameter: if a comes first, m(1, a=2)
    // binds 2.
    for (const auto& [name, value] : args.keyword) {
      if (name == p.name) given = &value;
    }
    if (given) {
      // The caller's arguments outlive this call: borrow them.
      Binding b;
      b.name = p.name;
      b.value = &given->get();
      b.anchor = given->anchor();
      frame.bindings.push_back(std::move(b));
    } else if (p.default_value) {
      // Evaluated on each call in the macro's own scope, after the earlier parameters are bound,
      // so in m(a, b=a) the default of b sees the a just passed.
      bind_value(frame, p.name, eval(*p.default_value, inner));
    } else {
      Binding b;
      b.name = p.name;
      // Bound explicitly, so that looking the name up stops here and does not find a variable of
      // the same name in the closure.
      b.value = &undefined_value();
      frame.bindings.push_back(std::move(b));
    }
  }
  std::string out;
  out.reserve(256);
  render_body(m.body, inner, out);
  return Ref::own(markup(std::move(out)));
}

Ref Walker::call_super(const Scope& s, int line) {
  if (!s.block) fail(s, line, "super() is only available inside a block");
  const BlockTable::const_iterator chain = s.blocks ? s.blocks->find(s.block->name) : BlockTable::const_iterator();
  const std::size_t next = s.block->level + 1;
  // The missing-table test must come first, since chain is then a default iterator that may not be
  // compared. Levels count up towards the parents: in a chain of two, level 0 may call super() and
  // reach 1, while level 1 would need 2 and fails.
  if (!s.blocks || chain == s.blocks->end() || next >= chain->second.size()) {
    fail(s, line, "block '" + std::string(s.block->name) + "' has no parent block for super()");
  }
  DepthGuard guard(*this, s, line);
  const BlockStmt& parent = *chain->second[next];
  // Records the parent's level, so a super() inside the parent's body climbs one step further
  // instead of rendering the same body again.
  ActiveBlock active{s.block->name, next};
  // Unlike a macro, the parent body runs in a child of the calling frame and can read the names
  // visible where super() was called.
  Frame frame(s.frame);
  Scope inner = s;
  inner.frame = &frame;
  inner.tmpl = parent.owner;
  inner.block = &active;
  std::string out;
  render_body(parent.body, inner, out);
  return Ref::own(markup(std::move(out)));
}

}  // namespace quorva::tmpl::detail
