/*
 * Splits text at the last separator that directly follows a different character, and counts the
 * occurrences of a character.
 */
#include "numeric/cutv.h"

namespace movra {

void cutv(std::string* before, std::string* after, std::string_view text, char sep) {
  const std::size_t n = text.size();
  std::size_t j = 0;
  // For "a/b//c" and '/', j becomes 1, then 3, giving "a/b" and "/c"; testing i + 1 < n avoids the
  // unsigned wrap of n - 1 on empty text.
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (text[i] != sep && text[i + 1] == sep) j = i + 1;
  if (n == 0) {
    before->clear();
    after->clear();
    return;
  }
  if (j == 0) {
    before->clear();
    after->assign(text.substr(1));
    return;
  }
  // Copy before assigning: `text` may view `*before` or `*after`.
  std::string b(text.substr(0, j));
  std::string a(text.substr(j + 1));
  *before = std::move(b);
  *after = std::move(a);
}

int nbocc(std::string_view text, char ch) {
  int n = 0;
  for (char c : text)
    if (c == ch) ++n;
  return n;
}

}  // namespace movra
