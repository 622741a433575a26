/*
 * Provides stateless text helpers for template values: counting and cutting by code point,
 * changing case, trimming, replacing and splitting. Text is handled as UTF-8 bytes, and a
 * character starts at a byte that is not a continuation byte. The expression code relies on this
 * to index and slice by character. Case changes and whitespace tests cover ASCII alone. The strip
 * functions return views into their input, which must outlive them, while the others build new
 * strings.
 */
#include "web/template/text.hpp"

namespace quorva::tmpl::detail {
namespace {

// Continuation bytes have 10 as their top two bits. In C3 A9, the two bytes of "é", the first
// gives C0 and starts the character; the second gives 80 and continues it.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool in_set(char c, std::string_view chars) {
  // An empty set stands for whitespace, which lets callers ask for the usual trimming.
  return chars.empty() ? is_space(c) : chars.find(c) != std::string_view::npos;
}

}  // namespace

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if (!is_continuation(static_cast<unsigned char>(c))) ++count;
  }
  return count;
}

std::size_t code_point_offset(std::string_view text, std::size_t index) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
    if (seen == index) return i;
    ++seen;
  }
  // An index at or past the count gives the end of the text, so a caller can use the offset of
  // index + 1 as the end of the last character.
  return text.size();
}

std::vector<std::string> code_points(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    // Starting one byte ahead guarantees progress even when the text begins with a stray
    // continuation byte.
    std::size_t j = i + 1;
    while (j < text.size() && is_continuation(static_cast<unsigned char>(text[j]))) ++j;
    out.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string to_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

std::string capitalize(std::string_view text) {
  std::string out = to_lower(text);
  if (!out.empty()) out[0] = ascii_upper(out[0]);
  return out;
}

// Spaces, hyphens and opening brackets start a new word; other punctuation does not. "foo-BAR
// (it's)" becomes "Foo-Bar (It's)".
std::string title_case(std::string_view text) {
  std::string out(text);
  bool word_start = true;
  for (char& c : out) {
    if (is_space(c) || c == '-' || c == '(' || c == '[' || c == '{' || c == '<') {
      word_start = true;
      continue;
    }
    c = word_start ? ascii_upper(c) : ascii_lower(c);
    word_start = false;
  }
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view strip_left(std::string_view text, std::string_view chars) {
  std::size_t i = 0;
  while (i < text.size() && in_set(text[i], chars)) ++i;
  return text.substr(i);
}

std::string_view strip_right(std::string_view text, std::string_view chars) {
  std::size_t n = text.size();
  while (n > 0 && in_set(text[n - 1], chars)) --n;
  return text.substr(0, n);
}

std::string_view strip(std::string_view text, std::string_view chars) {
  return strip_right(strip_left(text, chars), chars);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to, long long count) {
  std::string out;
  out.reserve(text.size());
  // An empty `from` matches before each character and at the end: "ab" with "-" gives "-a-b-", or
  // "-a-b" when count is 2. A negative count means no limit.
  if (from.empty()) {
    const auto pieces = code_points(text);
    long long done = 0;
    for (const auto& piece : pieces) {
      if (count < 0 || done < count) {
        out += to;
        ++done;
      }
      out += piece;
    }
    if (count < 0 || done < count) out += to;
    return out;
  }
  std::size_t start = 0;
  long long done = 0;
  while (count < 0 || done < count) {
    const std::size_t hit = text.find(from, start);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(start, hit - start));
    out += to;
    // The search resumes after the match, so matches do not overlap and inserted text is not
    // searched again: replacing "aa" by "b" in "aaa" gives "ba".
    start = hit + from.size();
    ++done;
  }
  out.append(text.substr(start));
  return out;
}

std::vector<std::string> split(std::string_view text, std::string_view separator, long long max_splits) {
  std::vector<std::string> out;
  // Without a separator, runs of whitespace divide the text and no empty pieces arise. "a b  c "
  // with one split gives "a" and "b  c": the rest keeps its inner spaces but loses the trailing
  // ones.
  if (separator.empty()) {
    std::size_t i = 0;
    while (true) {
      while (i < text.size() && is_space(text[i])) ++i;
      if (i >= text.size()) break;
      if (max_splits >= 0 && static_cast<long long>(out.size()) == max_splits) {
        out.emplace_back(strip_right(text.substr(i)));
        break;
      }
      std::size_t j = i;
      while (j < text.size() && !is_space(text[j])) ++j;
      out.emplace_back(text.substr(i, j - i));
      i = j;
    }
    return out;
  }
  std::size_t start = 0;
  // With a separator, empty pieces are kept: "a,,b" gives "a", "" and "b". The remainder is added
  // after the loop, so even an empty text gives one empty piece.
  while (max_splits < 0 || static_cast<long long>(out.size()) < max_splits) {
    const std::size_t hit = text.find(separator, start);
    if (hit == std::string_view::npos) break;
    out.emplace_back(text.substr(start, hit - start));
    start = hit + separator.size();
  }
  out.emplace_back(text.substr(start));
  return out;
}

}  // namespace quorva::tmpl::detail
