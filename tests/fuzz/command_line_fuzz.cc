// Fuzz harness of the command line and the fix file it may name: the input
// is split at its NUL bytes into the arguments after the program's name; an
// argument "@FIX" stands for the path of a fix file whose text is the input's
// part after the first line feed of the last argument. Whatever the
// arguments, parse_command_line must end with an action or one error line,
// never with a crash, a leak, an undefined operation or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/options.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace movra;
  const std::string& dir = fuzz::scratch_dir();
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string fix;
  if (const std::size_t nl = text.rfind('\n'); nl != std::string::npos) {
    fix = text.substr(nl + 1);
    text.erase(nl);
  }
  fuzz::write_input("fuzz.fix", reinterpret_cast<const uint8_t*>(fix.data()), fix.size());
  std::vector<std::string> args = {"movra"};
  std::size_t from = 0;
  for (;;) {
    const std::size_t nul = text.find('\0', from);
    std::string a = text.substr(from, nul == std::string::npos ? std::string::npos : nul - from);
    if (a == "@FIX") a = dir + "/fuzz.fix";
    args.push_back(std::move(a));
    if (nul == std::string::npos || args.size() > 64) break;
    from = nul + 1;
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const CommandLine cl = parse_command_line(static_cast<int>(args.size()), argv.data());
  if (cl.action == CommandLine::Action::kError && cl.error.find('\n') != std::string::npos)
    __builtin_trap();  // one line, as the usage promises
  return 0;
}
