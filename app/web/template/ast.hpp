// The parsed form of a template: expression and statement nodes. A template
// is parsed once; rendering only reads these nodes.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "web/template/value.hpp"

namespace quorva::tmpl::detail {

// Declared early because blocks and macros point back to the template that owns them, while
// Template itself is defined last.
struct Template;

// ---- Expressions ----------------------------------------------------------

enum class ExprKind {
  literal,
  name,
  list,
  dict,
  attribute,
  index,
  slice,
  call,
  filter,
  test,
  unary,
  binary,
  condition,
};

// Base of the expression nodes. Each derived constructor passes its own kind, so `kind` tells
// which type a node may be cast to; a new node type needs its own enumerator. The virtual
// destructor is required because ExprPtr deletes nodes through this base.
struct Expr {
  Expr(ExprKind k, int l) : kind(k), line(l) {}
  virtual ~Expr() = default;
  ExprKind kind;
  int line;
};
using ExprPtr = std::unique_ptr<Expr>;

// Owns its value through ExprPtr, so it can be moved but not copied, as can whatever holds it.
struct KeywordArgument {
  std::string name;
  ExprPtr value;
};

// Keeps the two sorts of argument apart and in order. Nothing here stops a keyword from appearing
// twice.
struct CallArguments {
  std::vector<ExprPtr> positional;
  std::vector<KeywordArgument> keyword;
};

struct LiteralExpr : Expr {
  LiteralExpr(int l, Value v) : Expr(ExprKind::literal, l), value(std::move(v)) {}
  Value value;
};

struct NameExpr : Expr {
  NameExpr(int l, std::string n) : Expr(ExprKind::name, l), name(std::move(n)) {}
  std::string name;
};

struct ListExpr : Expr {
  explicit ListExpr(int l) : Expr(ExprKind::list, l) {}
  std::vector<ExprPtr> items;
};

// Keys are expressions like the values, and the pairs stay in a vector, so order and repeated keys
// survive until evaluation.
struct DictExpr : Expr {
  explicit DictExpr(int l) : Expr(ExprKind::dict, l) {}
  std::vector<std::pair<ExprPtr, ExprPtr>> items;
};

// a.b (also a.0)
struct AttributeExpr : Expr {
  AttributeExpr(int l, ExprPtr o, std::string n)
      : Expr(ExprKind::attribute, l), object(std::move(o)), name(std::move(n)) {}
  ExprPtr object;
  std::string name;
};

// a[i]
struct IndexExpr : Expr {
  IndexExpr(int l, ExprPtr o, ExprPtr i) : Expr(ExprKind::index, l), object(std::move(o)), index(std::move(i)) {}
  ExprPtr object;
  ExprPtr index;
};

// a[start:stop:step]; absent parts are null.
struct SliceExpr : Expr {
  SliceExpr(int l, ExprPtr o) : Expr(ExprKind::slice, l), object(std::move(o)) {}
  ExprPtr object, start, stop, step;
};

struct CallExpr : Expr {
  CallExpr(int l, ExprPtr c) : Expr(ExprKind::call, l), callee(std::move(c)) {}
  ExprPtr callee;
  CallArguments arguments;
};

// operand|name(arguments)
struct FilterExpr : Expr {
  FilterExpr(int l, ExprPtr o, std::string n) : Expr(ExprKind::filter, l), operand(std::move(o)), name(std::move(n)) {}
  ExprPtr operand;
  std::string name;
  CallArguments arguments;
};

// operand is [not] name(arguments)
struct TestExpr : Expr {
  TestExpr(int l, ExprPtr o, std::string n, bool neg)
      : Expr(ExprKind::test, l), operand(std::move(o)), name(std::move(n)), negated(neg) {}
  ExprPtr operand;
  std::string name;
  // Positional only, unlike the arguments of a filter or call; run_test() likewise takes a plain
  // list.
  std::vector<ExprPtr> arguments;
  // Keeps `x is not defined` in one node instead of wrapping the test in a logical_not.
  bool negated;
};

enum class UnaryOp { negate, plus, logical_not };

struct UnaryExpr : Expr {
  UnaryExpr(int l, UnaryOp o, ExprPtr e) : Expr(ExprKind::unary, l), op(o), operand(std::move(e)) {}
  UnaryOp op;
  ExprPtr operand;
};

enum class BinaryOp {
  add,
  subtract,
  multiply,
  divide,
  floor_divide,
  modulo,
  power,
  concat,
  equal,
  not_equal,
  less,
  less_equal,
  greater,
  greater_equal,
  in,
  // An operator of its own, so `a not in b` is one binary node.
  not_in,
  // Both operands are kept as unevaluated nodes, which lets an evaluator skip the right one when
  // the left decides.
  logical_and,
  logical_or,
};

struct BinaryExpr : Expr {
  BinaryExpr(int l, BinaryOp o, ExprPtr a, ExprPtr b)
      : Expr(ExprKind::binary, l), op(o), left(std::move(a)), right(std::move(b)) {}
  BinaryOp op;
  ExprPtr left, right;
};

// then_value if condition else else_value (else_value may be null: undefined)
struct ConditionExpr : Expr {
  ConditionExpr(int l, ExprPtr c, ExprPtr t, ExprPtr e)
      : Expr(ExprKind::condition, l), condition(std::move(c)), then_value(std::move(t)), else_value(std::move(e)) {}
  ExprPtr condition, then_value, else_value;
};

// ---- Statements -----------------------------------------------------------

enum class StmtKind {
  text,
  output,
  // The underscore is there because `if` and `for` are C++ keywords.
  if_,
  for_,
  set,
  set_block,
  block,
  extends,
  include,
  import,
  from_import,
  macro,
  with
};

// Base of the statement nodes, built like Expr: the derived constructor fixes `kind`, and StmtPtr
// relies on the virtual destructor.
struct Stmt {
  Stmt(StmtKind k, int l) : kind(k), line(l) {}
  virtual ~Stmt() = default;
  StmtKind kind;
  int line;
};
using StmtPtr = std::unique_ptr<Stmt>;
using Body = std::vector<StmtPtr>;

struct TextStmt : Stmt {
  TextStmt(int l, std::string t) : Stmt(StmtKind::text, l), text(std::move(t)) {}
  std::string text;
};

struct OutputStmt : Stmt {
  OutputStmt(int l, ExprPtr e) : Stmt(StmtKind::output, l), value(std::move(e)) {}
  ExprPtr value;
};

struct IfStmt : Stmt {
  explicit IfStmt(int l) : Stmt(StmtKind::if_, l) {}
  // Order matters, as the first condition that holds decides which body is used.
  std::vector<std::pair<ExprPtr, Body>> branches;  // if and each elif
  // Empty both for a missing else and for an else without content; the node does not tell them
  // apart.
  Body otherwise;
};

struct ForStmt : Stmt {
  explicit ForStmt(int l) : Stmt(StmtKind::for_, l) {}
  std::vector<std::string> targets;  // `for k, v in ...` unpacks each item
  ExprPtr iterable;
  ExprPtr filter;  // `for x in xs if cond`, may be null
  Body body;
  Body otherwise;  // rendered when there was no item
};

// {% set name = value %} or {% set name.attribute = value %}
struct SetStmt : Stmt {
  explicit SetStmt(int l) : Stmt(StmtKind::set, l) {}
  std::string name;
  std::string attribute;  // empty unless `set ns.attr = ...`
  ExprPtr value;
};

// {% set name %}...{% endset %}
struct SetBlockStmt : Stmt {
  explicit SetBlockStmt(int l) : Stmt(StmtKind::set_block, l) {}
  std::string name;
  Body body;
};

struct BlockStmt : Stmt {
  explicit BlockStmt(int l) : Stmt(StmtKind::block, l) {}
  std::string name;
  Body body;
  // Does not own the template. It is null until set, and the template must then stay at the same
  // address for as long as the pointer is used.
  const Template* owner = nullptr;
};

struct ExtendsStmt : Stmt {
  ExtendsStmt(int l, ExprPtr p) : Stmt(StmtKind::extends, l), parent(std::move(p)) {}
  ExprPtr parent;
};

struct IncludeStmt : Stmt {
  explicit IncludeStmt(int l) : Stmt(StmtKind::include, l) {}
  // An expression rather than a fixed name, so the template to include can depend on the context.
  ExprPtr target;
  bool ignore_missing = false;
  bool with_context = true;
};

struct ImportStmt : Stmt {
  explicit ImportStmt(int l) : Stmt(StmtKind::import, l) {}
  ExprPtr target;
  std::string alias;
};

struct FromImportStmt : Stmt {
  explicit FromImportStmt(int l) : Stmt(StmtKind::from_import, l) {}
  ExprPtr target;
  // Pairs rather than a map, so one name can be imported under two aliases.
  std::vector<std::pair<std::string, std::string>> names;  // name, alias
};

// A null default is different from a default of none, which is a literal node.
struct MacroParameter {
  std::string name;
  ExprPtr default_value;  // may be null
};

struct MacroStmt : Stmt {
  explicit MacroStmt(int l) : Stmt(StmtKind::macro, l) {}
  std::string name;
  std::vector<MacroParameter> parameters;
  Body body;
  const Template* owner = nullptr;
};

struct WithStmt : Stmt {
  explicit WithStmt(int l) : Stmt(StmtKind::with, l) {}
  // Kept in written order, which a map would lose.
  std::vector<std::pair<std::string, ExprPtr>> assignments;
  Body body;
};

// ---- A whole template -----------------------------------------------------

struct Template {
  std::string name;
  Body body;
  // Every block in the template, nested ones included, by name.
  std::unordered_map<std::string, const BlockStmt*> blocks;
  bool extends = false;  // has a top-level {% extends %}
  // render_parsed() sizes its output buffer from this.
  std::size_t source_size = 0;
};

}  // namespace quorva::tmpl::detail
