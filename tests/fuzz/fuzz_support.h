// What the fuzz harnesses share: a scratch directory made once per process
// (the working directory of the harness from then on) and a Sink whose
// console and log go nowhere, so that a harness measures the readers and
// not the terminal.
#ifndef MOVRA_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define MOVRA_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/sink.h"
#include "base/textio.h"

namespace movra::fuzz {

// The scratch directory, made on the first call and entered: the folder
// MOVRA_FUZZ_DIR names, else a new one in memory where the machine has it.
inline const std::string& scratch_dir() {
  static const std::string dir = [] {
    if (const char* given = std::getenv("MOVRA_FUZZ_DIR"); given != nullptr && *given != '\0') {
      if (chdir(given) != 0) std::abort();
      return std::string(given);
    }
    char shm[] = "/dev/shm/movra-fuzz-XXXXXX";
    char tmp[] = "/tmp/movra-fuzz-XXXXXX";
    const char* made = mkdtemp(shm);
    if (made == nullptr) made = mkdtemp(tmp);
    const std::string d = made != nullptr ? made : "/tmp";
    if (chdir(d.c_str()) != 0) std::abort();
    return d;
  }();
  return dir;
}

// Writes the fuzzer's input as the file `name` of the scratch directory.
inline void write_input(const std::string& name, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

// A Sink that drops everything: console and log on /dev/null.
inline Sink quiet_sink() {
  Sink s;
  static std::FILE* null = std::fopen("/dev/null", "w");
  s.console = null;
  s.log = File("/dev/null", "w", kLogMissingToken);
  return s;
}

}  // namespace movra::fuzz

#endif  // MOVRA_TESTS_FUZZ_FUZZ_SUPPORT_H_
