/*
 * Checks how the driver reads words from a stream and when the exit prompt gives up, with
 * in-memory text as the input and a memory sink for the console. The number of prompts in the sink
 * shows after which answer the loop stopped.
 */
#include "driver/prompt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../support/mem_sink.h"

namespace movra {
namespace {

// A stream over `text`, as standard input would be.
std::FILE* input(const char* text) {
  return fmemopen(const_cast<char*>(text), std::strlen(text), "r");
}

TEST(ExitPrompt, EndsOnAWordBeginningWithLowerCaseQ) {
  struct Case {
    const char* in;
    int prompts;
  };
  // An upper-case Q is not accepted: x, Q and qq take one prompt each, three in all, and only qq
  // ends the loop.
  const Case kCases[] = {
      {"q\n", 1},        {"quit\n", 1},
      {"x\nQ\nqq\n", 3}, {"  \n\t x Q\n", 3},  // end of input after two answers ends too
      {"", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    std::FILE* in = input(c.in);
    testsupport::MemSink sink;
    EXPECT_EQ(exit_prompt(in, sink.sink()), ExitStatus::kFailure);
    const std::string out = sink.console();
    std::fclose(in);
    std::string expected;
    for (int i = 0; i < c.prompts; ++i) expected += "\nType  q for exiting: ";
    EXPECT_EQ(out, expected);
  }
}

TEST(ReadWord, ReadsWordsOfAnyLength) {
  const std::string longword(1000, 'w');
  const std::string text = "  " + longword + " next";
  std::FILE* in = input(text.c_str());
  EXPECT_EQ(read_word(in).value(), longword);
  EXPECT_EQ(read_word(in).value(), "next");
  EXPECT_FALSE(read_word(in).has_value());
  std::fclose(in);
}

}  // namespace
}  // namespace movra
