// The renderer's working values: expression results that borrow instead of
// copying, and the chain of frames that holds names bound while rendering.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "web/template/ast.hpp"
#include "web/template/value.hpp"

namespace quorva::tmpl::detail {

// An expression result. Borrowed results point at a value that outlives them
// (the render context, a global, a literal in the tree, a frame's value kept
// alive by `anchor`); owned results hold a value computed on the way.
class Ref {
 public:
  Ref() noexcept : pointer_(&undefined_value()) {}

  static Ref borrow(const Value& v, std::shared_ptr<const Value> anchor = nullptr) {
    Ref r;
    r.pointer_ = &v;
    r.anchor_ = std::move(anchor);
    return r;
  }
  static Ref own(Value v) {
    Ref r;
    r.pointer_ = nullptr;
    r.owned_ = std::move(v);
    return r;
  }

  const Value& get() const noexcept { return pointer_ ? *pointer_ : owned_; }
  const Value* operator->() const noexcept { return &get(); }
  const Value& operator*() const noexcept { return get(); }
  bool is_owned() const noexcept { return pointer_ == nullptr; }
  const std::shared_ptr<const Value>& anchor() const noexcept { return anchor_; }

  // A part of this value (an item or attribute found inside get()), kept
  // valid for as long as the result lives.
  Ref part(const Value& inside) && {
    if (pointer_) return borrow(inside, std::move(anchor_));
    return own(std::move(const_cast<Value&>(inside)));  // we own the whole, so we may take the part
  }

  // The value itself, copied only when borrowed.
  Value take() && { return pointer_ ? *pointer_ : std::move(owned_); }

 private:
  const Value* pointer_ = nullptr;
  std::shared_ptr<const Value> anchor_;
  Value owned_;
};

struct Frame;
struct Module;

// State of a running for loop, read through `loop.*`.
struct LoopState {
  std::size_t index0 = 0;
  std::size_t length = 0;
};

enum class BindingKind { value, macro, module, loop };

// One name bound in a frame.
struct Binding {
  std::string_view name;  // points into the template tree
  BindingKind kind = BindingKind::value;
  // value: what the name refers to. `anchor` keeps alive the value it points
  // into when that was made while rendering (by set); otherwise it belongs to
  // something that outlives the frame.
  const Value* value = nullptr;
  std::shared_ptr<const Value> anchor;
  // macro: its definition, the frame it was defined in and its template
  const MacroStmt* macro = nullptr;
  Frame* closure = nullptr;
  // module: an imported template
  const Module* module = nullptr;
  // loop: the running loop
  const LoopState* loop = nullptr;
};

// Names bound in one scope; `parent` is the enclosing scope. Lookups that
// fail in every frame go on to the render context and the globals.
struct Frame {
  explicit Frame(Frame* p = nullptr) : parent(p) {}
  Frame* parent;
  std::vector<Binding> bindings;

  Binding* find_local(std::string_view name) {
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
      if (it->name == name) return &*it;
    }
    return nullptr;
  }
  const Binding* find_local(std::string_view name) const { return const_cast<Frame*>(this)->find_local(name); }
  Binding* find(std::string_view name) {
    for (Frame* f = this; f; f = f->parent) {
      if (Binding* b = f->find_local(name)) return b;
    }
    return nullptr;
  }
  // Binds name, replacing an earlier binding of the same name in this frame.
  Binding& bind(Binding binding) {
    if (Binding* existing = find_local(binding.name)) {
      *existing = std::move(binding);
      return *existing;
    }
    bindings.push_back(std::move(binding));
    return bindings.back();
  }
};

// A template loaded by import: its top-level names.
struct Module {
  const Template* source = nullptr;
  Frame frame;
};

}  // namespace quorva::tmpl::detail
