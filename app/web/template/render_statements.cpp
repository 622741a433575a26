// Rendering statements: text, output, control flow, scoping, template reuse.
#include "web/template/builtins.hpp"
#include "web/template/operators.hpp"
#include "web/template/walker.hpp"

namespace quorva::tmpl::detail {
namespace {

// Up to 100 nested levels are allowed; the 101st raises the error.
constexpr int kMaxDepth = 100;
// Counts the steps from child to parent. After 32 steps the template reached must not extend
// another, so a chain has at most 33 templates.
constexpr int kMaxExtendsChain = 32;

}  // namespace

Walker::DepthGuard::DepthGuard(Walker& r, const Scope& s, int line) : renderer_(r) {
  if (++renderer_.depth_ > kMaxDepth) {
    // A destructor does not run for an object whose constructor throws, so the count has to be
    // undone by hand before failing.
    --renderer_.depth_;
    fail(s, line, "templates nest too deeply (a recursive include, import, extends or macro?)");
  }
}

// Reports an error as "name:line: what", taking the name from s.tmpl, which must be set. It does
// not return, and callers such as find_template rely on that when they use a pointer after
// checking it.
void Walker::fail(const Scope& s, int line, std::string_view what) {
  throw TemplateError(s.tmpl->name + ":" + std::to_string(line) + ": " + std::string(what));
}

void Walker::render_template(const Template& t, Frame* parent, std::string& out) {
  // One root frame serves the whole extends chain, so names set at a child's top level are visible
  // when the root layout renders. `parent` adds the names of an including template; null leaves
  // them out.
  Frame root(parent);
  if (!t.extends) {
    Scope s;
    s.frame = &root;
    s.tmpl = &t;
    render_body(t.body, s, out);
    return;
  }
  // Collect block overrides from the child up, running each child's top
  // level for its sets, macros and imports; then render the root layout.
  BlockTable table;
  const Template* current = &t;
  for (int level = 0;; ++level) {
    // Children are visited first, so the front of each list is the most derived version. If a
    // child and its base both define `title`, the list is child, base.
    for (const auto& [name, block] : current->blocks) table[name].push_back(block);
    Scope s;
    s.frame = &root;
    s.tmpl = current;
    s.blocks = &table;
    if (!current->extends) {
      render_body(current->body, s, out);
      return;
    }
    const Template* next = nullptr;
    // In a child pass text and output are skipped while set, import and macro statements still
    // take effect. render_extends reports the parent through `next`.
    s.child_pass = true;
    s.extends_target = &next;
    std::string unused;
    render_body(current->body, s, unused);
    // `next` is still null if no extends statement was reached during this pass.
    if (!next) fail(s, 1, "extends did not name a template");
    if (level >= kMaxExtendsChain) fail(s, 1, "extends chain is too long (does a template extend itself?)");
    current = next;
  }
}

void Walker::render_body(const Body& body, const Scope& s, std::string& out) {
  for (const auto& stmt : body) render_statement(*stmt, s, out);
}

void Walker::render_statement(const Stmt& stmt, const Scope& s, std::string& out) {
  switch (stmt.kind) {
    case StmtKind::text:
      if (!s.child_pass) out += static_cast<const TextStmt&>(stmt).text;
      return;
    case StmtKind::output:
      // In a child pass the expression is not even evaluated, so it can neither fail nor have
      // effects there.
      if (!s.child_pass) append_output(out, eval(*static_cast<const OutputStmt&>(stmt).value, s).get());
      return;
    case StmtKind::if_: return render_if(static_cast<const IfStmt&>(stmt), s, out);
    case StmtKind::for_: return render_for(static_cast<const ForStmt&>(stmt), s, out);
    case StmtKind::set: return render_set(static_cast<const SetStmt&>(stmt), s);
    case StmtKind::set_block: {
      const auto& set = static_cast<const SetBlockStmt&>(stmt);
      std::string captured;
      Scope inner = s;
      // Capturing needs real output even during a child pass; with the flag left on, the captured
      // text would come out empty. The body shares the current frame, so names it sets remain
      // afterwards.
      inner.child_pass = false;
      render_body(set.body, inner, captured);
      bind_value(*s.frame, set.name, Ref::own(markup(std::move(captured))));
      return;
    }
    case StmtKind::block: return render_block(static_cast<const BlockStmt&>(stmt), s, out);
    case StmtKind::extends: return render_extends(static_cast<const ExtendsStmt&>(stmt), s);
    case StmtKind::include:
      if (!s.child_pass) render_include(static_cast<const IncludeStmt&>(stmt), s, out);
      return;
    case StmtKind::import: return render_import(static_cast<const ImportStmt&>(stmt), s);
    case StmtKind::from_import: return render_from_import(static_cast<const FromImportStmt&>(stmt), s);
    case StmtKind::macro: {
      const auto& macro = static_cast<const MacroStmt&>(stmt);
      Binding binding;
      binding.name = macro.name;
      binding.kind = BindingKind::macro;
      binding.macro = &macro;
      // The closure is a plain pointer that does not keep the frame alive. The binding lives in
      // that same frame, so both normally end together; code that copies a macro binding elsewhere
      // must make sure the frame lasts.
      binding.closure = s.frame;
      s.frame->bind(std::move(binding));
      return;
    }
    case StmtKind::with: return render_with(static_cast<const WithStmt&>(stmt), s, out);
  }
}

// Conditions are tried in order and those after the first true one are not evaluated. No frame is
// created, so a set inside an if stays visible after it.
void Walker::render_if(const IfStmt& stmt, const Scope& s, std::string& out) {
  for (const auto& [condition, body] : stmt.branches) {
    if (is_truthy(eval(*condition, s).get())) {
      render_body(body, s, out);
      return;
    }
  }
  render_body(stmt.otherwise, s, out);
}

void Walker::render_for(const ForStmt& stmt, const Scope& s, std::string& out) {
  // Held for the whole loop because the items and the target bindings point into it. Its anchor
  // also makes render_set copy instead of changing a list that is being looped over.
  Ref iterable = eval(*stmt.iterable, s);
  static const Value nothing = Value::array();
  Ref converted;  // the list made from an object's keys or a text's characters
  const Value* items = &iterable.get();
  if (items->is_discarded() || items->is_null()) {
    // Undefined and null act as an empty list, so the else body renders instead of an error.
    items = &nothing;
  } else if (!items->is_array()) {
    if (!items->is_object() && !items->is_string() && !is_markup(*items)) {
      fail(s, stmt.line, "'" + std::string(type_name(*items)) + "' object is not iterable");
    }
    converted = Ref::own(as_list(*items));
    items = &converted.get();
  }

  // One frame is reused for the passes. It is declared after iterable and converted, so it is
  // destroyed before the values its bindings point into.
  Frame frame(s.frame);
  Scope inner = s;
  inner.frame = &frame;

  auto bind_targets = [&](const Value& item) {
    frame.bindings.clear();  // a set in one pass does not reach the next
    if (stmt.targets.size() == 1) {
      Binding b;
      b.name = stmt.targets[0];
      b.value = &item;
      frame.bindings.push_back(std::move(b));
      return;
    }
    // Several targets need a list of exactly that many items: `for a, b in pairs` accepts [1, 2]
    // but fails on [1, 2, 3] or on a text.
    if (!item.is_array() || item.size() != stmt.targets.size()) {
      fail(s, stmt.line,
           "cannot unpack a '" + std::string(type_name(item)) + "' into " + std::to_string(stmt.targets.size()) +
               " names");
    }
    for (std::size_t i = 0; i < stmt.targets.size(); ++i) {
      Binding b;
      b.name = stmt.targets[i];
      b.value = &item[i];
      frame.bindings.push_back(std::move(b));
    }
  };

  // Filtering runs to the end before the first pass, so the loop fields count just the items kept:
  // if 2 of 5 pass, loop.length is 2. During filtering this loop's `loop` is not bound yet, so the
  // name refers to an enclosing loop.
  std::vector<const Value*> selected;
  selected.reserve(items->size());
  for (const auto& item : *items) {
    if (stmt.filter) {
      bind_targets(item);
      if (!is_truthy(eval(*stmt.filter, inner).get())) continue;
    }
    selected.push_back(&item);
  }

  if (selected.empty()) {
    // The else body runs in the outer scope, where the loop's targets are not visible.
    render_body(stmt.otherwise, s, out);
    return;
  }
  LoopState loop;
  loop.length = selected.size();
  for (std::size_t i = 0; i < selected.size(); ++i) {
    loop.index0 = i;
    bind_targets(*selected[i]);
    // bind_targets cleared the frame, so `loop` is bound again in each pass. It is added last and
    // lookups run from the back, so it hides a target of the same name.
    Binding b;
    b.name = "loop";
    b.kind = BindingKind::loop;
    b.loop = &loop;
    frame.bindings.push_back(std::move(b));
    render_body(stmt.body, inner, out);
  }
}

// Binds a result without copying its data. An owned value moves into shared storage; a borrowed
// one keeps its pointer and anchor, so `set a = b` makes both names share one value. `name` must
// outlive the frame, as bindings hold a view of it.
void Walker::bind_value(Frame& frame, std::string_view name, Ref&& value) {
  Binding b;
  b.name = name;
  if (value.is_owned()) {
    // Created as a non-const Value on purpose: render_set casts the const away to change it in
    // place.
    std::shared_ptr<const Value> made = std::make_shared<Value>(std::move(value).take());
    b.value = made.get();
    b.anchor = std::move(made);
  } else {
    b.value = &value.get();
    b.anchor = value.anchor();
  }
  frame.bind(std::move(b));
}

void Walker::render_set(const SetStmt& stmt, const Scope& s) {
  if (stmt.attribute.empty()) {
    // A plain set binds in the current frame, so inside a loop it hides an outer name rather than
    // changing it.
    bind_value(*s.frame, stmt.name, eval(*stmt.value, s));
    return;
  }
  // `set ns.attr = v` changes an object bound in this or an enclosing frame.
  Value new_value = eval(*stmt.value, s).take();
  if (new_value.is_discarded()) new_value = nullptr;
  Binding* b = s.frame->find(stmt.name);
  // Just names bound in frames qualify. Context values and globals are not found here, so they
  // cannot be changed by this route.
  if (!b || b->kind != BindingKind::value) {
    fail(s, stmt.line,
         "cannot set '" + stmt.name + "." + stmt.attribute + "': '" + stmt.name +
             "' is not a value set in this template (use namespace())");
  }
  // Changing in place requires that the binding refers to the whole anchored value and that nobody
  // else holds it. After `set b = a`, the count is 2 and `set a.x = 1` copies first. A value
  // borrowed from the context has no anchor and is copied too.
  const bool sole_owner = b->anchor && b->anchor.get() == b->value && b->anchor.use_count() == 1;
  if (!sole_owner) {  // copy on write: whoever still reads the old value keeps it
    std::shared_ptr<const Value> copy = std::make_shared<Value>(*b->value);
    b->value = copy.get();
    b->anchor = std::move(copy);
  }
  // The value was made by make_shared<Value> above or in bind_value: not a const object.
  auto& target = const_cast<Value&>(*b->value);
  if (!target.is_object() || is_markup(target)) {
    fail(s, stmt.line, "cannot set an attribute of a '" + std::string(type_name(target)) + "'");
  }
  target[stmt.attribute] = std::move(new_value);
}

void Walker::render_block(const BlockStmt& stmt, const Scope& s, std::string& out) {
  // Blocks in a child are already in the table, and they render when the root layout reaches the
  // block of that name.
  if (s.child_pass) return;
  const BlockStmt* chosen = &stmt;
  if (s.blocks) {
    auto it = s.blocks->find(stmt.name);
    // The front entry is the most derived override. Without a table, or without an entry, the
    // block's own body is used.
    if (it != s.blocks->end()) chosen = it->second.front();
  }
  ActiveBlock active{stmt.name, 0};
  // Names set inside the block end with it, while those around the block remain readable through
  // the parent frame.
  Frame frame(s.frame);
  Scope inner = s;
  inner.frame = &frame;
  // The body may come from another template than the layout, so errors inside it must name the
  // template that owns it.
  inner.tmpl = chosen->owner;
  inner.block = &active;
  render_body(chosen->body, inner, out);
}

const Template& Walker::find_template(const Expr& name_expr, const Scope& s, int line) {
  Ref name = eval(name_expr, s);
  if (!name->is_string())
    fail(s, line, "a template name must be a string, not '" + std::string(type_name(*name)) + "'");
  const std::string& text = name->get_ref<const std::string&>();
  const Template* t = env_.find_template(text);
  if (!t) fail(s, line, "template '" + text + "' not found");
  return *t;
}

void Walker::render_extends(const ExtendsStmt& stmt, const Scope& s) {
  // Without a target there is no chain to follow, as when import_module runs a template: the
  // parent is then ignored.
  if (!s.extends_target) return;
  *s.extends_target = &find_template(*stmt.parent, s, stmt.line);
}

void Walker::render_include(const IncludeStmt& stmt, const Scope& s, std::string& out) {
  Ref target = eval(*stmt.target, s);
  const Template* t = nullptr;
  std::string wanted;
  auto try_name = [&](const Value& name) {
    if (!name.is_string())
      fail(s, stmt.line, "a template name must be a string, not '" + std::string(type_name(name)) + "'");
    // Keeps the first name for the error message. Given a list, the first template found is used,
    // but the remaining names are still checked to be strings.
    if (wanted.empty()) wanted = name.get<std::string>();
    if (!t) t = env_.find_template(name.get_ref<const std::string&>());
  };
  if (target->is_array()) {
    for (const auto& name : *target) try_name(name);
  } else {
    try_name(*target);
  }
  if (!t) {
    // This forgives a template that is not found; errors raised while rendering one that exists
    // still go up.
    if (stmt.ignore_missing) return;
    fail(s, stmt.line, "template '" + wanted + "' not found");
  }
  DepthGuard guard(*this, s, stmt.line);
  // With context, the included template reads the caller's names through the parent frame; without
  // it, it still reaches the render context and globals. Either way its own sets go into a fresh
  // root frame and do not leak back.
  render_template(*t, stmt.with_context ? s.frame : nullptr, out);
}

const Module& Walker::import_module(const Template& t, const Scope& s, int line) {
  // Each template is run once per walker; later imports share the same Module and its values.
  for (const auto& module : modules_) {
    if (module->source == &t) return *module;
  }
  DepthGuard guard(*this, s, line);
  auto module = std::make_unique<Module>();
  module->source = &t;
  Scope top;
  // This frame has no parent, so the importing template's names are not visible inside the module.
  top.frame = &module->frame;
  top.tmpl = &t;
  top.child_pass = true;  // only its names matter
  std::string unused;
  render_body(t.body, top, unused);
  // Stored only once the body has finished, so an error leaves no half-filled module behind. A
  // template that imports itself is not found above and recurses until DepthGuard stops it.
  // Modules are held by pointer because bindings and macro closures keep their addresses.
  modules_.push_back(std::move(module));
  return *modules_.back();
}

void Walker::render_import(const ImportStmt& stmt, const Scope& s) {
  const Module& module = import_module(find_template(*stmt.target, s, stmt.line), s, stmt.line);
  Binding b;
  b.name = stmt.alias;
  b.kind = BindingKind::module;
  b.module = &module;
  s.frame->bind(std::move(b));
}

void Walker::render_from_import(const FromImportStmt& stmt, const Scope& s) {
  const Template& t = find_template(*stmt.target, s, stmt.line);
  const Module& module = import_module(t, s, stmt.line);
  for (const auto& [name, alias] : stmt.names) {
    const Binding* member = module.frame.find_local(name);
    if (!member) fail(s, stmt.line, "'" + t.name + "' has no macro or value named '" + name + "'");
    // The copy shares the value's anchor and a macro's closure, so an imported macro still belongs
    // to the module's frame. A later `set alias.x = v` finds the value shared and copies it,
    // leaving the module's own unchanged.
    Binding copy = *member;
    copy.name = alias;
    s.frame->bind(std::move(copy));
  }
}

void Walker::render_with(const WithStmt& stmt, const Scope& s, std::string& out) {
  Frame frame(s.frame);
  // Values are evaluated in the outer scope, so in `with a = 1, b = a` the second `a` is the outer
  // one, not 1.
  for (const auto& [name, value] : stmt.assignments) bind_value(frame, name, eval(*value, s));
  Scope inner = s;
  inner.frame = &frame;
  render_body(stmt.body, inner, out);
}

}  // namespace quorva::tmpl::detail
