/*
 * Turns template source into a flat list of tokens for literal text, tags and what stands inside
 * tags, closed by an end token. The main loop alternates between the text up to the next tag
 * opener and the tag itself, which goes to the comment, raw or general tag code. These share a
 * read position, a line counter, and a flag set by a closing '-' so that the next text loses its
 * leading white space. Code that moves the position over a newline has to count it, or later
 * tokens and errors name the wrong line.
 */
#include "web/template/lexer.hpp"

#include <algorithm>
#include <charconv>

#include "web/template/text.hpp"
#include "web/template/value.hpp"

namespace quorva::tmpl::detail {
namespace {

// ASCII letters and '_' alone count, so a non-ASCII character in a tag outside a string ends up in
// lex_operator, which rejects it.
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }

// Writes one to four bytes by range: 0xE9 takes the two-byte form, 0xC0 | 0x03 and 0x80 | 0x29,
// which is C3 A9.
void append_utf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Works on a view of the source, which must outlive it. Call run() once, since it moves the tokens
// out.
class Lexer {
 public:
  Lexer(std::string_view source, std::string_view name) : source_(source), name_(name) {}

  std::vector<Token> run() {
    while (pos_ < source_.size()) {
      const std::size_t open = find_tag_start(pos_);
      // In "{{-", "{%-" and "{#-" the dash strips the text before the tag, so it must be known
      // before that text is emitted.
      const bool strip_before = open + 2 < source_.size() && source_[open + 2] == '-';
      // Called for empty text too, since emit_text clears strip_next_text_: the '-' in "{{ a -}}{{
      // b }} c" then does not reach " c".
      emit_text(source_.substr(pos_, open - pos_), strip_before);
      pos_ = open;
      if (pos_ >= source_.size()) break;
      const char kind = source_[pos_ + 1];
      if (kind == '#') {
        lex_comment();
      } else if (kind == '%' && try_raw()) {
        // handled
      } else {
        lex_tag(kind == '{');
      }
    }
    tokens_.push_back(Token{TokenType::end, {}, line_});
    return std::move(tokens_);
  }

 private:
  [[noreturn]] void fail(int line, const std::string& what) const {
    throw TemplateError(std::string(name_) + ":" + std::to_string(line) + ": " + what);
  }

  std::size_t find_tag_start(std::size_t from) const {
    while (true) {
      const std::size_t brace = source_.find('{', from);
      if (brace == std::string_view::npos || brace + 1 >= source_.size()) return source_.size();
      const char next = source_[brace + 1];
      if (next == '{' || next == '%' || next == '#') return brace;
      from = brace + 1;
    }
  }

  void advance_lines(std::string_view skipped) {
    line_ += static_cast<int>(std::count(skipped.begin(), skipped.end(), '\n'));
  }

  void emit_text(std::string_view text, bool strip_right_side) {
    // The token carries the line where the text began, before its newlines are counted or
    // stripped.
    const int start_line = line_;
    advance_lines(text);
    if (strip_next_text_) {
      const auto kept = strip_left(text);
      text = kept;
      strip_next_text_ = false;
    }
    if (strip_right_side) text = strip_right(text);
    if (!text.empty()) tokens_.push_back(Token{TokenType::text, std::string(text), start_line});
  }

  void lex_comment() {
    const int start_line = line_;
    // The search starts after "{#", so "{#}" does not close itself.
    const std::size_t close = source_.find("#}", pos_ + 2);
    if (close == std::string_view::npos) fail(start_line, "comment is never closed");
    strip_next_text_ = close > pos_ + 2 && source_[close - 1] == '-';
    advance_lines(source_.substr(pos_, close + 2 - pos_));
    pos_ = close + 2;
  }

  // Matches `{%[-] <word> [-]%}` at `at`; returns the position after it, or npos.
  std::size_t match_simple_tag(std::size_t at, std::string_view word, bool& dash_before, bool& dash_after) const {
    if (source_.compare(at, 2, "{%") != 0) return std::string_view::npos;
    std::size_t i = at + 2;
    dash_before = i < source_.size() && source_[i] == '-';
    if (dash_before) ++i;
    while (i < source_.size() && is_space(source_[i])) ++i;
    if (source_.compare(i, word.size(), word) != 0) return std::string_view::npos;
    i += word.size();
    // Rejects longer words: "rawdata" starts with "raw" but is another name.
    if (i < source_.size() && is_name_char(source_[i])) return std::string_view::npos;
    while (i < source_.size() && is_space(source_[i])) ++i;
    dash_after = i < source_.size() && source_[i] == '-';
    if (dash_after) ++i;
    if (source_.compare(i, 2, "%}") != 0) return std::string_view::npos;
    return i + 2;
  }

  // Returns false without moving `pos_` when the tag is not a plain `raw`, so run() can hand it to
  // lex_tag. It has to be tried first, because raw content may hold braces that lex_tag would try
  // to read.
  bool try_raw() {
    bool dash_before = false;
    bool strip_content_start = false;
    const std::size_t content_start = match_simple_tag(pos_, "raw", dash_before, strip_content_start);
    if (content_start == std::string_view::npos) return false;
    const int start_line = line_;
    advance_lines(source_.substr(pos_, content_start - pos_));
    std::size_t search = content_start;
    while (true) {
      const std::size_t candidate = source_.find("{%", search);
      if (candidate == std::string_view::npos) fail(start_line, "'raw' is never closed (expected 'endraw')");
      bool strip_content_end = false;
      bool strip_after = false;
      const std::size_t after = match_simple_tag(candidate, "endraw", strip_content_end, strip_after);
      if (after == std::string_view::npos) {
        // Another tag inside raw, such as "{% if %}", is content; skipping its two opening
        // characters keeps the search moving.
        search = candidate + 2;
        continue;
      }
      std::string_view content = source_.substr(content_start, candidate - content_start);
      // The order matters: the line is noted after the opening tag was counted and before the
      // content is.
      const int content_line = line_;
      advance_lines(source_.substr(content_start, after - content_start));
      if (strip_content_start) content = strip_left(content);
      if (strip_content_end) content = strip_right(content);
      if (!content.empty()) tokens_.push_back(Token{TokenType::text, std::string(content), content_line});
      strip_next_text_ = strip_after;
      pos_ = after;
      return true;
    }
  }

  void lex_tag(bool is_output) {
    const int start_line = line_;
    const std::string_view closing = is_output ? "}}" : "%}";
    tokens_.push_back(Token{is_output ? TokenType::output_begin : TokenType::statement_begin, {}, line_});
    pos_ += 2;
    // run() has already acted on this dash; left here it would be read as a minus, and "{{- 1 }}"
    // would give -1.
    if (pos_ < source_.size() && source_[pos_] == '-') ++pos_;
    int depth = 0;
    while (true) {
      while (pos_ < source_.size() && is_space(source_[pos_])) {
        if (source_[pos_] == '\n') ++line_;
        ++pos_;
      }
      if (pos_ >= source_.size()) {
        fail(start_line, is_output ? "'{{' is never closed" : "'{%' is never closed");
      }
      // In an output tag "}}" closes at depth 0 alone, so in "{{ {'a': {'b': 1}} }}" the first
      // pair, met at depth 2, is read as two operators. "%}" closes a statement at whatever depth.
      if (depth == 0 || !is_output) {
        // Has to come before the operators, or the '-' of "-}}" would become a minus. In "a - 1"
        // no closer follows, so the dash stays an operator.
        if (source_[pos_] == '-' && source_.compare(pos_ + 1, 2, closing) == 0) {
          strip_next_text_ = true;
          pos_ += 3;
          break;
        }
        if (source_.compare(pos_, 2, closing) == 0) {
          pos_ += 2;
          break;
        }
      }
      const char c = source_[pos_];
      if (is_name_start(c)) {
        lex_name();
      } else if (is_digit(c)) {
        lex_number();
      } else if (c == '\'' || c == '"') {
        lex_string();
      } else {
        lex_operator(depth);
      }
    }
    tokens_.push_back(Token{is_output ? TokenType::output_end : TokenType::statement_end, {}, line_});
  }

  void lex_name() {
    const std::size_t start = pos_;
    while (pos_ < source_.size() && is_name_char(source_[pos_])) ++pos_;
    tokens_.push_back(Token{TokenType::name, std::string(source_.substr(start, pos_ - start)), line_});
  }

  void lex_number() {
    const std::size_t start = pos_;
    bool is_float = false;
    auto digits = [&] {
      while (pos_ < source_.size() && (is_digit(source_[pos_]) || source_[pos_] == '_')) ++pos_;
    };
    digits();
    // The point belongs to the number if a digit follows; in "1.x" it is left as an operator.
    if (pos_ + 1 < source_.size() && source_[pos_] == '.' && is_digit(source_[pos_ + 1])) {
      is_float = true;
      ++pos_;
      digits();
    }
    if (pos_ < source_.size() && (source_[pos_] == 'e' || source_[pos_] == 'E')) {
      std::size_t look = pos_ + 1;
      if (look < source_.size() && (source_[look] == '+' || source_[look] == '-')) ++look;
      // An exponent needs a digit: "1e5" is a float, while "2else" gives the integer 2 and the
      // name "else".
      if (look < source_.size() && is_digit(source_[look])) {
        is_float = true;
        pos_ = look;
        digits();
      }
    }
    std::string text;
    // from_chars() would stop at an underscore, so "1_000" is reduced to "1000" first.
    for (char c : source_.substr(start, pos_ - start)) {
      if (c != '_') text += c;
    }
    Token token{TokenType::integer, text, line_};
    // An integer that does not fit token.integer falls through and becomes a float.
    if (!is_float) {
      auto result = std::from_chars(text.data(), text.data() + text.size(), token.integer);
      if (result.ec == std::errc()) {
        tokens_.push_back(std::move(token));
        return;
      }
    }
    token.type = TokenType::floating;
    std::from_chars(text.data(), text.data() + text.size(), token.floating);
    tokens_.push_back(std::move(token));
  }

  void lex_string() {
    const int start_line = line_;
    const char quote = source_[pos_++];
    std::string value;
    while (true) {
      if (pos_ >= source_.size()) fail(start_line, "string literal is never closed");
      const char c = source_[pos_++];
      if (c == quote) break;
      if (c == '\n') ++line_;
      if (c != '\\' || pos_ >= source_.size()) {
        value += c;
        continue;
      }
      const char e = source_[pos_++];
      switch (e) {
        case 'n': value += '\n'; break;
        case 't': value += '\t'; break;
        case 'r': value += '\r'; break;
        case '0': value += '\0'; break;
        case '\\': value += '\\'; break;
        case '\'': value += '\''; break;
        case '"': value += '"'; break;
        // A backslash at the end of a line joins it to the next: the newline is dropped but still
        // counted.
        case '\n': ++line_; break;
        case 'x':
        case 'u':
        case 'U': {
          const std::size_t width = e == 'x' ? 2 : (e == 'u' ? 4 : 8);
          unsigned long cp = 0;
          auto result =
              std::from_chars(source_.data() + pos_, source_.data() + std::min(source_.size(), pos_ + width), cp, 16);
          // The full width must be hex digits: "\x41" gives 'A', while "\x4g" fails because
          // parsing stops after one digit.
          if (result.ec != std::errc() || result.ptr != source_.data() + pos_ + width) {
            fail(line_, std::string("bad \\") + e + " escape in string literal");
          }
          append_utf8(value, cp);
          pos_ += width;
          break;
        }
        // An unknown escape keeps its backslash, so "\d" stays two characters.
        default: value += '\\'; value += e;
      }
    }
    tokens_.push_back(Token{TokenType::string, std::move(value), start_line});
  }

  void lex_operator(int& depth) {
    // Tried before the single characters, or "//" would come out as two divisions. '!' has no
    // single form, so alone it is an error.
    static constexpr std::string_view two_char[] = {"//", "**", "==", "!=", "<=", ">="};
    for (auto op : two_char) {
      if (source_.compare(pos_, 2, op) == 0) {
        tokens_.push_back(Token{TokenType::op, std::string(op), line_});
        pos_ += 2;
        return;
      }
    }
    const char c = source_[pos_];
    if (std::string_view("+-*/%~<>=()[]{},.:|").find(c) == std::string_view::npos) {
      fail(line_, std::string("unexpected character '") + c + "'");
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    // A stray closing bracket still becomes a token but does not take the depth below 0.
    if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
    tokens_.push_back(Token{TokenType::op, std::string(1, c), line_});
    ++pos_;
  }

  std::string_view source_;
  std::string_view name_;
  std::size_t pos_ = 0;
  int line_ = 1;
  bool strip_next_text_ = false;
  std::vector<Token> tokens_;
};

}  // namespace

std::vector<Token> tokenize(std::string_view source, std::string_view template_name) {
  // Like Jinja, a single newline at the very end of a template is not output.
  if (source.ends_with("\r\n")) {
    // "\r\n" is tested first, since the '\n' case would leave the '\r' behind. "a\n\n" keeps one
    // newline.
    source.remove_suffix(2);
  } else if (source.ends_with('\n')) {
    source.remove_suffix(1);
  }
  return Lexer(source, template_name).run();
}

}  // namespace quorva::tmpl::detail
