// Walks a parsed template and writes its output. One Walker serves one
// render call: it holds the context, the imported modules and the nesting
// depth, and reads the environment without changing it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "web/template/ast.hpp"
#include "web/template/builtins.hpp"
#include "web/template/environment_state.hpp"
#include "web/template/scope.hpp"

namespace quorva::tmpl::detail {

class Walker final : public FilterHost {
 public:
  Walker(const EnvironmentState& env, const Value& context) : env_(env), context_(context) {}

  // Renders `t` into out, following its extends chain. Names not bound in
  // the template are looked up in `parent`, then the context and the globals.
  void render_template(const Template& t, Frame* parent, std::string& out);

  // FilterHost: applies a filter by name (for `map('upper')`).
  Value apply_filter(std::string_view name, const Value& input, const Arguments& args) const override;

 private:
  using BlockTable = std::unordered_map<std::string_view, std::vector<const BlockStmt*>>;

  // The block being rendered and how far up its override chain (for super()).
  struct ActiveBlock {
    std::string_view name;
    std::size_t level = 0;
  };

  // Where a statement or expression is being evaluated.
  struct Scope {
    Frame* frame = nullptr;
    const Template* tmpl = nullptr;
    const BlockTable* blocks = nullptr;  // set while rendering an extends chain
    const ActiveBlock* block = nullptr;
    bool child_pass = false;                    // running a child template's top level: skip output and blocks
    const Template** extends_target = nullptr;  // receives the parent during a child pass
  };

  // Counts nesting of includes, macros, imports and super() calls so that a
  // runaway recursion ends in an error instead of a crash.
  class DepthGuard {
   public:
    DepthGuard(Walker& r, const Scope& s, int line);
    ~DepthGuard() { --renderer_.depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

   private:
    Walker& renderer_;
  };

  struct EvaluatedArguments {
    std::vector<Ref> positional;
    std::vector<std::pair<std::string_view, Ref>> keyword;
  };

  // ---- statements (render_statements.cpp) ----
  void render_body(const Body& body, const Scope& s, std::string& out);
  void render_statement(const Stmt& stmt, const Scope& s, std::string& out);
  void render_if(const IfStmt& stmt, const Scope& s, std::string& out);
  void render_for(const ForStmt& stmt, const Scope& s, std::string& out);
  void render_set(const SetStmt& stmt, const Scope& s);
  void render_block(const BlockStmt& stmt, const Scope& s, std::string& out);
  void render_include(const IncludeStmt& stmt, const Scope& s, std::string& out);
  void render_import(const ImportStmt& stmt, const Scope& s);
  void render_from_import(const FromImportStmt& stmt, const Scope& s);
  void render_with(const WithStmt& stmt, const Scope& s, std::string& out);
  void render_extends(const ExtendsStmt& stmt, const Scope& s);
  const Template& find_template(const Expr& name_expr, const Scope& s, int line);
  const Module& import_module(const Template& t, const Scope& s, int line);
  static void bind_value(Frame& frame, std::string_view name, Ref&& value);

  // ---- expressions (render_expressions.cpp) ----
  Ref eval(const Expr& e, const Scope& s, bool lenient = false);
  Ref eval_name(const NameExpr& e, const Scope& s, bool lenient);
  Ref binding_value(const Binding& b, const std::string& name) const;
  Ref eval_unbound_name(const NameExpr& e, const Scope& s, bool lenient) const;
  Ref eval_attribute(const AttributeExpr& e, const Scope& s, bool lenient);
  Ref eval_index(const IndexExpr& e, const Scope& s, bool lenient);
  Ref eval_slice(const SliceExpr& e, const Scope& s);
  Ref eval_filter(const FilterExpr& e, const Scope& s);
  Ref eval_test(const TestExpr& e, const Scope& s);
  Ref eval_unary(const UnaryExpr& e, const Scope& s);
  Ref eval_binary(const BinaryExpr& e, const Scope& s);
  Value eval_list(const ListExpr& e, const Scope& s);
  Value eval_dict(const DictExpr& e, const Scope& s);
  Value loop_attribute(const LoopState& loop, std::string_view name) const;
  Value loop_object(const LoopState& loop) const;

  // ---- calls (render_calls.cpp) ----
  Ref eval_call(const CallExpr& e, const Scope& s);
  EvaluatedArguments eval_arguments(const CallArguments& arguments, const Scope& s);
  static Arguments to_arguments(EvaluatedArguments&& evaluated, bool undefined_as_null);
  Ref call_macro(const Binding& macro, EvaluatedArguments& args, const Scope& s, int line);
  Ref call_super(const Scope& s, int line);
  Ref call_function(std::string_view name, EvaluatedArguments&& args, const Scope& s, int line);
  Value invoke_filter(const FilterEntry& filter, const Value& input, const Arguments& args) const;

  [[noreturn]] static void fail(const Scope& s, int line, std::string_view what);

  const EnvironmentState& env_;
  const Value& context_;
  std::vector<std::unique_ptr<Module>> modules_;
  int depth_ = 0;
};

}  // namespace quorva::tmpl::detail
