// Reading answers at the console prompts. Every prompt ends cleanly when its
// input ends: the reader reports end of input instead of repeating forever.
#ifndef MOVRA_DRIVER_PROMPT_H_
#define MOVRA_DRIVER_PROMPT_H_

#include <cstdio>
#include <optional>
#include <string>

#include "base/sink.h"
#include "base/status.h"

namespace movra {

// Reads one blank-delimited word of any length from `in`; nullopt at end of
// input before any character of a word.
std::optional<std::string> read_word(std::FILE* in);

// Prints "\nType  q for exiting: " and reads words until one begins with 'q'
// or the input ends (the prompt goes to `out`'s console). Returns
// ExitStatus::kFailure.
ExitStatus exit_prompt(std::FILE* in, Sink& out);

}  // namespace movra

#endif  // MOVRA_DRIVER_PROMPT_H_
