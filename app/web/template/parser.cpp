/*
 * Builds the syntax tree of a template from its tokens by recursive descent. Statement parsing
 * alternates between a body loop, which collects text, output and tags, and one method per tag,
 * which reads the tag's header and calls the loop again for its contents. Expressions go down a
 * ladder of methods, one per precedence level, each asking the next tighter one for its operands.
 * All of them share one cursor over the token list, so each must leave it just behind what it
 * consumed. An error throws and ends the whole parse.
 */
#include "web/template/parser.hpp"

#include <climits>
#include <initializer_list>
#include <optional>

#include "web/template/lexer.hpp"

namespace quorva::tmpl::detail {
namespace {

// These words cannot be variable names in an expression, nor start the bare argument of a test.
// true, false and none are absent because parse_primary turns them into literals.
bool is_keyword(std::string_view word) {
  return word == "and" || word == "or" || word == "not" || word == "in" || word == "is" || word == "if" ||
         word == "else";
}

std::string describe(const Token& token) {
  switch (token.type) {
    case TokenType::text: return "text";
    case TokenType::output_begin: return "'{{'";
    case TokenType::output_end: return "end of output tag '}}'";
    case TokenType::statement_begin: return "'{%'";
    case TokenType::statement_end: return "end of tag '%}'";
    case TokenType::end: return "end of template";
    case TokenType::string: return "string '" + token.text + "'";
    default: return "'" + token.text + "'";
  }
}

// Serves one parse. The token list is never changed after construction, so the Token references
// from peek() and next() stay valid while the cursor moves on. The target template must outlive
// the parser, which writes into it.
class Parser {
 public:
  Parser(std::vector<Token> tokens, Template& target) : tokens_(std::move(tokens)), template_(target) {}

  // With no end tags parse_body never writes through found, so nullptr is fine here.
  void run() { template_.body = parse_body({}, nullptr, "", 0); }

 private:
  // ---- token helpers ----

  const Token& peek(std::size_t ahead = 0) const {
    // Looking ahead past the end yields the last token. The list must not be empty, or size() - 1
    // would wrap round.
    const std::size_t i = std::min(pos_ + ahead, tokens_.size() - 1);
    return tokens_[i];
  }
  const Token& next() {
    const Token& token = tokens_[pos_];
    // The cursor stays on the last token, so next() at the end keeps returning it and no caller
    // can run off the list.
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return token;
  }
  // Checks the type as well as the text, so a string literal "(" is not taken for a parenthesis.
  bool at_op(std::string_view op, std::size_t ahead = 0) const {
    const Token& t = peek(ahead);
    return t.type == TokenType::op && t.text == op;
  }
  bool at_name(std::string_view name, std::size_t ahead = 0) const {
    const Token& t = peek(ahead);
    return t.type == TokenType::name && t.text == name;
  }
  // The at_ helpers only look, the accept_ ones consume on a match and otherwise leave the cursor
  // alone, and the expect_ ones fail when there is no match.
  bool accept_op(std::string_view op) {
    if (!at_op(op)) return false;
    next();
    return true;
  }
  bool accept_name(std::string_view name) {
    if (!at_name(name)) return false;
    next();
    return true;
  }
  void expect_op(std::string_view op) {
    if (!accept_op(op)) fail(peek().line, "expected '" + std::string(op) + "', found " + describe(peek()));
  }
  void expect_keyword(std::string_view name) {
    if (!accept_name(name)) fail(peek().line, "expected '" + std::string(name) + "', found " + describe(peek()));
  }
  std::string expect_name() {
    if (peek().type != TokenType::name) fail(peek().line, "expected a name, found " + describe(peek()));
    return next().text;
  }
  void expect_statement_end() {
    if (peek().type != TokenType::statement_end) {
      fail(peek().line, "expected end of tag '%}', found " + describe(peek()));
    }
    next();
  }

  [[noreturn]] void fail(int line, const std::string& what) const {
    throw TemplateError(template_.name + ":" + std::to_string(line) + ": " + what);
  }

  // Every nested tag or expression is a level of recursion here and in the renderer, so nesting
  // far deeper than any page needs is refused before it can overflow the stack.
  static constexpr int kMaxNesting = 100;
  // Holds one nesting level for as long as it lives, so the count drops again on each way out of a
  // method. 100 levels pass and the next one fails. If the constructor throws, the destructor does
  // not run and the count stays raised, which is harmless because the parse is over.
  class Nested {
   public:
    explicit Nested(Parser& parser) : parser_(parser) {
      if (++parser_.nesting_ > kMaxNesting) parser_.fail(parser_.peek().line, "tags or expressions nested too deeply");
    }
    ~Nested() { --parser_.nesting_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    Parser& parser_;
  };

  // ---- statements ----

  // Parses until a tag named in `ends` (consumed with its `{%`; its name goes
  // to *found), or to the end of the template when `ends` is empty.
  Body parse_body(std::initializer_list<std::string_view> ends, std::string* found, std::string_view opener,
                  int opener_line) {
    Body body;
    const bool nested = ends.size() > 0;
    // Optional because the top-level body is no nesting level; only bodies of tags count.
    std::optional<Nested> level;
    if (nested) level.emplace(*this);
    if (nested) {
      ++depth_;
      // The last entry of ends is reported as the expected closing tag, so callers must put it
      // last: {"elif", "else", "endif"} names endif.
      open_.push_back(OpenTag{opener, opener_line, *(ends.end() - 1)});
    }
    while (true) {
      const Token& token = peek();
      switch (token.type) {
        case TokenType::text:
          body.push_back(std::make_unique<TextStmt>(token.line, token.text));
          next();
          break;
        case TokenType::output_begin: {
          const int line = next().line;
          ExprPtr value = parse_expression();
          if (peek().type != TokenType::output_end) {
            fail(peek().line, "expected end of output tag '}}', found " + describe(peek()));
          }
          next();
          body.push_back(std::make_unique<OutputStmt>(line, std::move(value)));
          break;
        }
        case TokenType::statement_begin: {
          // Looks past the '{%' without consuming it, so an error can still point at the name.
          const Token& name = peek(1);
          if (name.type != TokenType::name) fail(name.line, "expected a tag name, found " + describe(name));
          // Checked before parse_statement sees the tag. That is why 'else' closes an if or for
          // body here but is an error where the body did not list it.
          for (std::string_view end : ends) {
            if (name.text == end) {
              next();
              *found = next().text;
              if (nested) {
                // Undone only on this successful return; a throw ends the parse, so the state no
                // longer matters then. The cursor now stands right after the tag name, and the
                // caller must read the rest of the tag and its '%}', such as the condition of an
                // elif.
                --depth_;
                open_.pop_back();
              }
              return body;
            }
          }
          next();
          // Copied out as the tag name, with the cursor left at the tag's first argument, where
          // the parse_ methods start.
          const std::string tag = next().text;
          parse_statement(tag, name.line, body);
          break;
        }
        case TokenType::end:
          if (nested) {
            // Reports the line of the opening tag, since the end of the template would say nothing
            // about which tag was left open.
            fail(opener_line,
                 "'" + std::string(opener) + "' is never closed (expected '" + std::string(*(ends.end() - 1)) + "')");
          }
          return body;
        default: fail(token.line, "unexpected " + describe(token));
      }
    }
  }

  // Each branch hands over to the method that reads the rest of the tag. The checks below only
  // choose the clearest error, and all of them throw.
  void parse_statement(const std::string& tag, int line, Body& body) {
    if (tag == "if") return body.push_back(parse_if(line));
    if (tag == "for") return body.push_back(parse_for(line));
    if (tag == "set") return body.push_back(parse_set(line));
    if (tag == "block") return body.push_back(parse_block(line));
    if (tag == "extends") return body.push_back(parse_extends(line));
    if (tag == "include") return body.push_back(parse_include(line));
    if (tag == "import") return body.push_back(parse_import(line));
    if (tag == "from") return body.push_back(parse_from_import(line));
    if (tag == "macro") return body.push_back(parse_macro(line));
    if (tag == "with") return body.push_back(parse_with(line));
    if (tag.starts_with("end") || tag == "else" || tag == "elif") {
      if (open_.empty()) fail(line, "unexpected '" + tag + "'");
      const OpenTag& innermost = open_.back();
      fail(line, "unexpected '" + tag + "': '" + std::string(innermost.opener) + "' from line " +
                     std::to_string(innermost.line) + " is still open (expected '" + std::string(innermost.end) + "')");
    }
    if (tag == "call" || tag == "filter" || tag == "do" || tag == "autoescape") {
      fail(line, "the '" + tag + "' tag is not supported");
    }
    fail(line, "unknown tag '" + tag + "'");
  }

  // Each branch is parsed by its own parse_body call, and found says which tag ended it and so
  // what follows: another condition, the else body or the end.
  StmtPtr parse_if(int line) {
    auto stmt = std::make_unique<IfStmt>(line);
    std::string found;
    ExprPtr condition = parse_expression();
    expect_statement_end();
    Body branch = parse_body({"elif", "else", "endif"}, &found, "if", line);
    stmt->branches.emplace_back(std::move(condition), std::move(branch));
    while (found == "elif") {
      condition = parse_expression();
      expect_statement_end();
      branch = parse_body({"elif", "else", "endif"}, &found, "if", line);
      stmt->branches.emplace_back(std::move(condition), std::move(branch));
    }
    if (found == "else") {
      expect_statement_end();
      // Only endif may end this body, so a second else or a late elif is refused as unexpected.
      stmt->otherwise = parse_body({"endif"}, &found, "if", line);
    }
    expect_statement_end();
    return stmt;
  }

  StmtPtr parse_for(int line) {
    auto stmt = std::make_unique<ForStmt>(line);
    stmt->targets.push_back(expect_name());
    while (accept_op(",")) stmt->targets.push_back(expect_name());
    expect_keyword("in");
    // Conditional expressions are switched off so that the 'if' in "for x in items if x.ok" is
    // left for the loop filter. Inside parentheses they work again, since those call
    // parse_expression with its default.
    stmt->iterable = parse_expression(false);
    if (accept_name("if")) stmt->filter = parse_expression(false);
    if (at_name("recursive")) fail(peek().line, "recursive loops are not supported");
    expect_statement_end();
    std::string found;
    stmt->body = parse_body({"else", "endfor"}, &found, "for", line);
    if (found == "else") {
      expect_statement_end();
      stmt->otherwise = parse_body({"endfor"}, &found, "for", line);
    }
    expect_statement_end();
    return stmt;
  }

  // Handles two forms: "set x = value" and "set x", whose value is the body up to endset. The '='
  // decides between them. Only the first form accepts an attribute, as in "set ns.x = 1".
  StmtPtr parse_set(int line) {
    std::string name = expect_name();
    std::string attribute;
    if (accept_op(".")) attribute = expect_name();
    if (at_op(",")) fail(line, "unpacking several names in 'set' is not supported");
    if (accept_op("=")) {
      auto stmt = std::make_unique<SetStmt>(line);
      stmt->name = std::move(name);
      stmt->attribute = std::move(attribute);
      stmt->value = parse_expression();
      expect_statement_end();
      return stmt;
    }
    if (!attribute.empty()) fail(line, "expected '=' after 'set " + name + "." + attribute + "'");
    expect_statement_end();
    auto stmt = std::make_unique<SetBlockStmt>(line);
    stmt->name = std::move(name);
    std::string found;
    stmt->body = parse_body({"endset"}, &found, "set", line);
    expect_statement_end();
    return stmt;
  }

  StmtPtr parse_block(int line) {
    auto stmt = std::make_unique<BlockStmt>(line);
    stmt->name = expect_name();
    // Keeps a plain pointer to the template, so the template must stay at one address for as long
    // as the block is used.
    stmt->owner = &template_;
    accept_name("scoped");
    accept_name("required");
    expect_statement_end();
    std::string found;
    stmt->body = parse_body({"endblock"}, &found, "block", line);
    // The name after endblock is optional, but if given it must match the opening one.
    if (peek().type == TokenType::name) {
      const Token& closing = next();
      if (closing.text != stmt->name) {
        fail(closing.line, "'endblock " + closing.text + "' closes block '" + stmt->name + "'");
      }
    }
    expect_statement_end();
    // The map refers to the block without owning it; ownership goes to the body through the
    // returned pointer. Moving that pointer does not move the block, so the entry stays valid.
    // Registration follows the body, so nested blocks are entered before the one around them.
    if (!template_.blocks.emplace(stmt->name, stmt.get()).second) {
      fail(line, "block '" + stmt->name + "' is defined twice");
    }
    return stmt;
  }

  StmtPtr parse_extends(int line) {
    // depth_ counts the tags still open, so extends inside an if or a block is refused even though
    // it parses.
    if (depth_ > 0) fail(line, "'extends' must be at the top level of a template");
    if (template_.extends) fail(line, "a template can extend only one template");
    template_.extends = true;
    auto stmt = std::make_unique<ExtendsStmt>(line, parse_expression());
    expect_statement_end();
    return stmt;
  }

  // Skips an optional `with context` / `without context`; returns whether the
  // context is passed.
  bool parse_context_clause() {
    // Both words must be there, and nothing is consumed otherwise, so a stray "with" is left for
    // the caller to report.
    if ((at_name("with") || at_name("without")) && at_name("context", 1)) {
      const bool with = next().text == "with";
      next();
      return with;
    }
    return true;
  }

  StmtPtr parse_include(int line) {
    auto stmt = std::make_unique<IncludeStmt>(line);
    // The expression ends by itself before "ignore missing" or "with context", because a bare name
    // cannot continue an expression.
    stmt->target = parse_expression();
    if (at_name("ignore") && at_name("missing", 1)) {
      next();
      next();
      stmt->ignore_missing = true;
    }
    stmt->with_context = parse_context_clause();
    expect_statement_end();
    return stmt;
  }

  StmtPtr parse_import(int line) {
    auto stmt = std::make_unique<ImportStmt>(line);
    stmt->target = parse_expression();
    expect_keyword("as");
    stmt->alias = expect_name();
    parse_context_clause();
    expect_statement_end();
    return stmt;
  }

  StmtPtr parse_from_import(int line) {
    auto stmt = std::make_unique<FromImportStmt>(line);
    stmt->target = parse_expression();
    expect_keyword("import");
    while (true) {
      // Tested before each name, so "import a, with context" does not read "with" as a name to
      // import after the trailing comma.
      if ((at_name("with") || at_name("without")) && at_name("context", 1)) break;
      std::string name = expect_name();
      // Without "as" the alias is a copy of the name, which must be made before the name is moved
      // into the list below.
      std::string alias = accept_name("as") ? expect_name() : name;
      stmt->names.emplace_back(std::move(name), std::move(alias));
      if (!accept_op(",")) break;
    }
    parse_context_clause();
    expect_statement_end();
    return stmt;
  }

  StmtPtr parse_macro(int line) {
    auto stmt = std::make_unique<MacroStmt>(line);
    stmt->name = expect_name();
    stmt->owner = &template_;
    expect_op("(");
    while (!at_op(")")) {
      MacroParameter parameter;
      parameter.name = expect_name();
      if (accept_op("=")) {
        parameter.default_value = parse_expression();
      } else if (!stmt->parameters.empty() && stmt->parameters.back().default_value) {
        fail(peek().line, "macro parameter '" + parameter.name + "' without a default follows one with a default");
      }
      stmt->parameters.push_back(std::move(parameter));
      // A comma before the closing parenthesis is allowed, because the loop then sees ')' and
      // stops.
      if (!accept_op(",")) break;
    }
    expect_op(")");
    expect_statement_end();
    std::string found;
    stmt->body = parse_body({"endmacro"}, &found, "macro", line);
    if (peek().type == TokenType::name) next();
    expect_statement_end();
    return stmt;
  }

  StmtPtr parse_with(int line) {
    auto stmt = std::make_unique<WithStmt>(line);
    // No assignment at all is accepted too; the tag then has only its body.
    while (peek().type == TokenType::name) {
      std::string name = expect_name();
      expect_op("=");
      stmt->assignments.emplace_back(std::move(name), parse_expression());
      if (!accept_op(",")) break;
    }
    expect_statement_end();
    std::string found;
    stmt->body = parse_body({"endwith"}, &found, "with", line);
    expect_statement_end();
    return stmt;
  }

  // ---- expressions, lowest precedence first ----

  ExprPtr parse_expression(bool allow_condition = true) {
    // Brackets, call arguments and the else part below all come back through this method, so
    // counting here limits their recursion.
    const Nested level(*this);
    ExprPtr value = parse_or();
    if (allow_condition && at_name("if")) {
      const int line = next().line;
      // Reads "a if c else b" with the value first and the condition second. The condition is
      // parsed by parse_or, so a conditional inside it needs parentheses. The else part is a full
      // expression, so "a if x else b if y else c" nests to the right. Without else, the third
      // part stays null.
      ExprPtr condition = parse_or();
      ExprPtr otherwise = accept_name("else") ? parse_expression() : nullptr;
      return std::make_unique<ConditionExpr>(line, std::move(condition), std::move(value), std::move(otherwise));
    }
    return value;
  }

  // Looping and wrapping what has been read so far groups equal operators to the left: "a or b or
  // c" becomes (a or b) or c. The other binary levels down to parse_power work the same way.
  ExprPtr parse_or() {
    ExprPtr left = parse_and();
    while (at_name("or")) {
      const int line = next().line;
      left = std::make_unique<BinaryExpr>(line, BinaryOp::logical_or, std::move(left), parse_and());
    }
    return left;
  }

  ExprPtr parse_and() {
    ExprPtr left = parse_not();
    while (at_name("and")) {
      const int line = next().line;
      left = std::make_unique<BinaryExpr>(line, BinaryOp::logical_and, std::move(left), parse_not());
    }
    return left;
  }

  ExprPtr parse_not() {
    if (at_name("not")) {
      // "not not x" recurses without passing through parse_expression, so it must take a level of
      // its own.
      const Nested level(*this);
      const int line = next().line;
      // The operand includes a comparison, so "not a == b" means not (a == b).
      return std::make_unique<UnaryExpr>(line, UnaryOp::logical_not, parse_not());
    }
    return parse_compare();
  }

  // Only looks and leaves the cursor alone; op is written only when the result is true. Operators
  // are compared as whole tokens, so "<" does not match "<=".
  bool comparison_ahead(BinaryOp& op) const {
    static const std::pair<std::string_view, BinaryOp> ops[] = {
        {"==", BinaryOp::equal},      {"!=", BinaryOp::not_equal}, {"<", BinaryOp::less},
        {"<=", BinaryOp::less_equal}, {">", BinaryOp::greater},    {">=", BinaryOp::greater_equal}};
    for (const auto& [text, value] : ops) {
      if (at_op(text)) {
        op = value;
        return true;
      }
    }
    if (at_name("in")) {
      op = BinaryOp::in;
      return true;
    }
    if (at_name("not") && at_name("in", 1)) {
      op = BinaryOp::not_in;
      return true;
    }
    return false;
  }

  ExprPtr parse_compare() {
    ExprPtr left = parse_math1();
    BinaryOp op{};
    if (!comparison_ahead(op)) return left;
    const int line = next().line;
    // "not in" is two tokens, and the first was consumed on the line above.
    if (op == BinaryOp::not_in) next();
    left = std::make_unique<BinaryExpr>(line, op, std::move(left), parse_math1());
    // The node already holds its operator, so reusing op for this look ahead does not affect it.
    if (comparison_ahead(op)) fail(peek().line, "chained comparisons are not supported: write 'a < b and b < c'");
    return left;
  }

  // '~' binds tighter than '+' and '-' but looser than '*': "1 + 2 ~ 3 * 4" groups as 1 + (2 ~ (3
  // * 4)).
  ExprPtr parse_math1() {
    ExprPtr left = parse_concat();
    while (at_op("+") || at_op("-")) {
      const Token& token = next();
      const BinaryOp op = token.text == "+" ? BinaryOp::add : BinaryOp::subtract;
      left = std::make_unique<BinaryExpr>(token.line, op, std::move(left), parse_concat());
    }
    return left;
  }

  ExprPtr parse_concat() {
    ExprPtr left = parse_math2();
    while (at_op("~")) {
      const int line = next().line;
      left = std::make_unique<BinaryExpr>(line, BinaryOp::concat, std::move(left), parse_math2());
    }
    return left;
  }

  ExprPtr parse_math2() {
    ExprPtr left = parse_power();
    while (true) {
      BinaryOp op;
      if (at_op("*"))
        op = BinaryOp::multiply;
      else if (at_op("/"))
        op = BinaryOp::divide;
      else if (at_op("//"))
        op = BinaryOp::floor_divide;
      else if (at_op("%"))
        op = BinaryOp::modulo;
      else
        break;
      const int line = next().line;
      left = std::make_unique<BinaryExpr>(line, op, std::move(left), parse_power());
    }
    return left;
  }

  // Groups to the left, and a sign belongs to its operand: "2 ** 3 ** 2" is (2 ** 3) ** 2, or 64,
  // and "-2 ** 2" is (-2) ** 2, or 4.
  ExprPtr parse_power() {
    ExprPtr left = parse_unary();
    while (at_op("**")) {
      const int line = next().line;
      left = std::make_unique<BinaryExpr>(line, BinaryOp::power, std::move(left), parse_unary());
    }
    return left;
  }

  ExprPtr parse_unary(bool with_filters = true) {
    ExprPtr node;
    if (at_op("-") || at_op("+")) {
      const Nested level(*this);
      const Token& token = next();
      const bool minus = token.text == "-";
      // Filters are held back from the operand and applied after the sign, so "-x|abs" filters -x.
      // Attributes, subscripts and calls do belong to the operand: "-a.b" negates a.b.
      ExprPtr operand = parse_unary(false);
      if (operand->kind == ExprKind::literal && minus) {
        auto& literal = static_cast<LiteralExpr&>(*operand);
        // Folding the sign into the literal keeps negative numbers literals, so a list such as
        // [-1, 2] can itself be folded. LLONG_MIN is left out because negating it would overflow;
        // it gets a UnaryExpr instead.
        if (literal.value.is_number_integer() && literal.value.get<long long>() != LLONG_MIN) {
          literal.value = -literal.value.get<long long>();
          node = std::move(operand);
        } else if (literal.value.is_number_float()) {
          literal.value = -literal.value.get<double>();
          node = std::move(operand);
        }
      }
      if (!node) {
        node = std::make_unique<UnaryExpr>(token.line, minus ? UnaryOp::negate : UnaryOp::plus, std::move(operand));
      }
    } else {
      node = parse_primary();
    }
    node = parse_postfix(std::move(node));
    if (with_filters) node = parse_filters_and_tests(std::move(node));
    return node;
  }

  ExprPtr parse_primary() {
    const Token& token = next();
    switch (token.type) {
      case TokenType::name:
        if (token.text == "true" || token.text == "True") return std::make_unique<LiteralExpr>(token.line, true);
        if (token.text == "false" || token.text == "False") return std::make_unique<LiteralExpr>(token.line, false);
        if (token.text == "none" || token.text == "None") return std::make_unique<LiteralExpr>(token.line, nullptr);
        if (is_keyword(token.text)) fail(token.line, "unexpected '" + token.text + "'");
        return std::make_unique<NameExpr>(token.line, token.text);
      case TokenType::string: {
        // Copied because adjacent string tokens are appended to it.
        std::string text = token.text;
        while (peek().type == TokenType::string) text += next().text;  // "a" "b" is "ab"
        return std::make_unique<LiteralExpr>(token.line, std::move(text));
      }
      case TokenType::integer: return std::make_unique<LiteralExpr>(token.line, token.integer);
      case TokenType::floating: return std::make_unique<LiteralExpr>(token.line, token.floating);
      case TokenType::op:
        if (token.text == "(") return parse_parenthesised(token.line);
        if (token.text == "[") return parse_list(token.line);
        if (token.text == "{") return parse_dict(token.line);
        break;
      default: break;
    }
    // Reached by the cases that break: an operator that cannot start an expression, or a token
    // that ends a tag or the template.
    fail(token.line, "unexpected " + describe(token));
  }

  // A list whose items are all literals becomes one literal value.
  static ExprPtr fold_list(std::unique_ptr<ListExpr> list) {
    Value folded = Value::array();
    for (const auto& item : list->items) {
      // Items are copied rather than moved into folded, so the list can still be returned whole
      // when a later item is not a literal. An empty list folds to an empty array.
      if (item->kind != ExprKind::literal) return list;
      folded.push_back(static_cast<const LiteralExpr&>(*item).value);
    }
    return std::make_unique<LiteralExpr>(list->line, std::move(folded));
  }

  ExprPtr parse_parenthesised(int line) {
    // "()" is an empty list and "(a)" just a; it is the comma that makes a list, so "(a,)" has one
    // item.
    if (accept_op(")")) return std::make_unique<LiteralExpr>(line, Value::array());
    ExprPtr first = parse_expression();
    if (!at_op(",")) {
      expect_op(")");
      return first;
    }
    auto tuple = std::make_unique<ListExpr>(line);  // tuples are lists here
    tuple->items.push_back(std::move(first));
    while (accept_op(",")) {
      if (at_op(")")) break;
      tuple->items.push_back(parse_expression());
    }
    expect_op(")");
    return fold_list(std::move(tuple));
  }

  ExprPtr parse_list(int line) {
    auto list = std::make_unique<ListExpr>(line);
    while (!at_op("]")) {
      list->items.push_back(parse_expression());
      if (!accept_op(",")) break;
    }
    expect_op("]");
    return fold_list(std::move(list));
  }

  ExprPtr parse_dict(int line) {
    auto dict = std::make_unique<DictExpr>(line);
    while (!at_op("}")) {
      ExprPtr key = parse_expression();
      expect_op(":");
      dict->items.emplace_back(std::move(key), parse_expression());
      if (!accept_op(",")) break;
    }
    expect_op("}");
    Value folded = Value::object();
    // Becomes one literal only when each key is a string literal and each value a literal;
    // otherwise the untouched DictExpr is returned. A repeated key keeps its last value: {"a": 1,
    // "a": 2} folds to {"a": 2}.
    for (const auto& [key, value] : dict->items) {
      if (key->kind != ExprKind::literal || value->kind != ExprKind::literal) return dict;
      const Value& k = static_cast<const LiteralExpr&>(*key).value;
      if (!k.is_string()) return dict;
      folded[k.get<std::string>()] = static_cast<const LiteralExpr&>(*value).value;
    }
    return std::make_unique<LiteralExpr>(line, std::move(folded));
  }

  // Each round wraps the node built so far, so "a.b[0](x)" is a call on an index of an attribute
  // of a.
  ExprPtr parse_postfix(ExprPtr node) {
    while (true) {
      if (at_op(".")) {
        const int line = next().line;
        const Token& token = next();
        if (token.type == TokenType::name) {
          node = std::make_unique<AttributeExpr>(line, std::move(node), token.text);
        } else if (token.type == TokenType::integer) {
          // "items.0" is read as items[0].
          node = std::make_unique<IndexExpr>(line, std::move(node), std::make_unique<LiteralExpr>(line, token.integer));
        } else {
          fail(token.line, "expected an attribute name after '.', found " + describe(token));
        }
      } else if (at_op("[")) {
        const int line = next().line;
        node = parse_subscript(line, std::move(node));
      } else if (at_op("(")) {
        // Only peeks, because parse_call_arguments expects to consume the '(' itself.
        const int line = peek().line;
        auto call = std::make_unique<CallExpr>(line, std::move(node));
        call->arguments = parse_call_arguments();
        node = std::move(call);
      } else {
        return node;
      }
    }
  }

  // Starts after the '['. A part left out of a slice stays null: "[1:]" has only a start and
  // "[::2]" only a step.
  ExprPtr parse_subscript(int line, ExprPtr object) {
    ExprPtr start;
    if (!at_op(":")) {
      start = parse_expression();
      if (accept_op("]")) return std::make_unique<IndexExpr>(line, std::move(object), std::move(start));
    }
    auto slice = std::make_unique<SliceExpr>(line, std::move(object));
    slice->start = std::move(start);
    expect_op(":");
    if (!at_op(":") && !at_op("]")) slice->stop = parse_expression();
    if (accept_op(":") && !at_op("]")) slice->step = parse_expression();
    expect_op("]");
    return slice;
  }

  CallArguments parse_call_arguments() {
    CallArguments arguments;
    expect_op("(");
    while (!at_op(")")) {
      // The lookahead separates "name=value" from an expression that starts with a name; "a == b"
      // does not match, since "==" is a different operator token.
      if (peek().type == TokenType::name && at_op("=", 1)) {
        std::string name = next().text;
        next();
        arguments.keyword.push_back(KeywordArgument{std::move(name), parse_expression()});
      } else {
        if (!arguments.keyword.empty()) fail(peek().line, "positional argument follows keyword argument");
        arguments.positional.push_back(parse_expression());
      }
      if (!accept_op(",")) break;
    }
    expect_op(")");
    return arguments;
  }

  // A test takes one bare argument (`x is divisibleby 3`) when one follows.
  bool bare_test_argument_ahead() const {
    const Token& t = peek();
    if (t.type == TokenType::string || t.type == TokenType::integer || t.type == TokenType::floating) return true;
    // Stopping at keywords lets "x is defined and y" go on with 'and' instead of taking it as the
    // argument.
    if (t.type == TokenType::name) return !is_keyword(t.text);
    return t.type == TokenType::op && (t.text == "[" || t.text == "{");
  }

  ExprPtr parse_filters_and_tests(ExprPtr node) {
    while (true) {
      if (at_op("|")) {
        const int line = next().line;
        std::string name = expect_name();
        // A filter name may contain dots, and the pieces are joined into one string: "x|a.b"
        // applies the filter "a.b".
        while (at_op(".") && peek(1).type == TokenType::name) {
          next();
          name += "." + next().text;
        }
        auto filter = std::make_unique<FilterExpr>(line, std::move(node), std::move(name));
        if (at_op("(")) filter->arguments = parse_call_arguments();
        node = std::move(filter);
      } else if (at_name("is")) {
        const int line = next().line;
        const bool negated = accept_name("not");
        std::string name;
        // Comparison operators may serve as test names, as in "x is == 3".
        if (peek().type == TokenType::op &&
            (at_op("==") || at_op("!=") || at_op("<") || at_op("<=") || at_op(">") || at_op(">="))) {
          name = next().text;
        } else {
          name = expect_name();
        }
        auto test = std::make_unique<TestExpr>(line, std::move(node), std::move(name), negated);
        if (at_op("(")) {
          CallArguments arguments = parse_call_arguments();
          if (!arguments.keyword.empty()) fail(line, "tests take no keyword arguments");
          test->arguments = std::move(arguments.positional);
        } else if (bare_test_argument_ahead()) {
          // Takes just a primary with its postfixes, so in "x is divisibleby 3 and y" the argument
          // is 3, and a following filter applies to the test's result.
          test->arguments.push_back(parse_postfix(parse_primary()));
        }
        node = std::move(test);
      } else {
        return node;
      }
    }
  }

  // Tags whose end has not been reached yet, innermost last.
  struct OpenTag {
    // opener and end are views, so they must refer to text that outlives the entry; the callers
    // pass string literals.
    std::string_view opener;
    int line;
    std::string_view end;
  };

  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  // Counts open tags only, whereas nesting_ also counts expressions.
  int depth_ = 0;
  int nesting_ = 0;
  std::vector<OpenTag> open_;
  Template& template_;
};

}  // namespace

// The template is created on the heap first, because blocks and macros store its address, and
// named before tokenising, because errors quote the name. Tokens own their text, so source need
// only live until this returns. On an error the half-built template is freed as the exception
// leaves.
std::unique_ptr<Template> parse_template(std::string name, std::string_view source) {
  auto result = std::make_unique<Template>();
  result->name = std::move(name);
  result->source_size = source.size();
  Parser(tokenize(source, result->name), *result).run();
  return result;
}

}  // namespace quorva::tmpl::detail
