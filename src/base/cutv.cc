#include "base/cutv.h"

namespace movra {

void cutv_view(std::string_view* before, std::string_view* after, std::string_view text, char sep) {
  const std::size_t n = text.size();
  if (n == 0) {
    *before = {};
    *after = {};
    return;
  }
  // j = the last i + 1 with text[i] != sep and text[i + 1] == sep; searched
  // from the right end, where the wanted separator lies.
  std::size_t j = 0;
  for (std::size_t i = n - 1; i > 0; --i)
    if (text[i] == sep && text[i - 1] != sep) {
      j = i;
      break;
    }
  if (j == 0) {
    *before = {};
    *after = text.substr(1);
    return;
  }
  *before = text.substr(0, j);
  *after = text.substr(j + 1);
}

void cutv(std::string* before, std::string* after, std::string_view text, char sep) {
  std::string_view b, a;
  cutv_view(&b, &a, text, sep);
  // Copy before assigning: `text` may view `*before` or `*after`.
  std::string bs(b), as(a);
  *before = std::move(bs);
  *after = std::move(as);
}

int nbocc(std::string_view text, char ch) {
  int n = 0;
  for (char c : text)
    if (c == ch) ++n;
  return n;
}

}  // namespace movra
