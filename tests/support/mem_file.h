// A File that writes into memory, for tests of the writers: text() returns
// what was written so far (or in all, once the writer closed the file).
#ifndef MOVRA_TESTS_SUPPORT_MEM_FILE_H_
#define MOVRA_TESTS_SUPPORT_MEM_FILE_H_

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/textio.h"

namespace movra::testsupport {

class MemFile {
 public:
  explicit MemFile(const char* token = kMissingToken)
      : file_(File::adopt(open_memstream(&buf_, &len_), token)) {}
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  ~MemFile() {
    static_cast<void>(file_.close());
    std::free(buf_);
  }
  File& file() { return file_; }
  std::string text() {
    file_.flush();
    return std::string(buf_, len_);
  }

 private:
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  File file_;
};

}  // namespace movra::testsupport

#endif  // MOVRA_TESTS_SUPPORT_MEM_FILE_H_
