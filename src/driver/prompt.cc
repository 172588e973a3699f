/*
 * Splits console input into words byte by byte and repeats the exit question until a word or the
 * input's end settles it.
 */
#include "driver/prompt.h"

#include <cctype>

#include "base/sink.h"

namespace movra {

std::optional<std::string> read_word(std::FILE* in) {
  int c;
  do {
    c = std::fgetc(in);
  } while (c != EOF && std::isspace(static_cast<unsigned char>(c)));
  if (c == EOF) return std::nullopt;
  std::string word;
  // The blank that ends the word is consumed too.
  while (c != EOF && !std::isspace(static_cast<unsigned char>(c))) {
    word.push_back(static_cast<char>(c));
    c = std::fgetc(in);
  }
  return word;
}

ExitStatus exit_prompt(std::FILE* in, Sink& out) {
  for (;;) {
    out.alert("\nType  q for exiting: ");
    std::fflush(out.console);
    const std::optional<std::string> w = read_word(in);
    if (!w) break;
    // A returned word is never empty, so index 0 exists; "quit" ends the loop, "Q" asks again.
    if ((*w)[0] == 'q') break;
  }
  return ExitStatus::kFailure;
}

}  // namespace movra
