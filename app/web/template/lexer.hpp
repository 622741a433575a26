// Splits template source into text and tag tokens. Whitespace control
// (`{%-`, `-%}` ...), comments and `{% raw %}` are settled here, so the parser
// sees only text, expression and statement tokens.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorva::tmpl::detail {

enum class TokenType {
  text,             // literal template text
  output_begin,     // {{
  output_end,       // }}
  statement_begin,  // {%
  statement_end,    // %}
  name,             // identifier or keyword
  string,           // string literal, escapes resolved
  integer,
  floating,
  op,   // operator or punctuation: + - * / // % ** ~ == != < <= > >= = ( ) [ ] { } , . : |
  end,  // end of source
};

struct Token {
  TokenType type;
  std::string text;  // text, name, decoded string or operator
  int line = 1;
  long long integer = 0;
  double floating = 0.0;
};

// Tokenises `source`. `template_name` only prefixes error messages; a lexical
// error throws TemplateError "name:line: what".
std::vector<Token> tokenize(std::string_view source, std::string_view template_name);

}  // namespace quorva::tmpl::detail
