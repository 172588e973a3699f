// A Sink that writes into memory, for tests of the steps that print: the
// console and the log each go to a buffer that console() and log() return.
#ifndef MOVRA_TESTS_SUPPORT_MEM_SINK_H_
#define MOVRA_TESTS_SUPPORT_MEM_SINK_H_

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/sink.h"

namespace movra::testsupport {

class MemSink {
 public:
  MemSink() {
    sink_.console = open_memstream(&con_buf_, &con_len_);
    sink_.log = File::adopt(open_memstream(&log_buf_, &log_len_), kLogMissingToken);
  }
  MemSink(const MemSink&) = delete;
  MemSink& operator=(const MemSink&) = delete;
  ~MemSink() {
    std::fclose(sink_.console);
    static_cast<void>(sink_.log.close());
    std::free(con_buf_);
    std::free(log_buf_);
  }
  Sink& sink() { return sink_; }
  // What was written to the console so far.
  std::string console() {
    std::fflush(sink_.console);
    return std::string(con_buf_, con_len_);
  }
  // What was written to the log so far.
  std::string log() {
    sink_.log.flush();
    return log_buf_ == nullptr ? std::string() : std::string(log_buf_, log_len_);
  }

 private:
  char* con_buf_ = nullptr;
  std::size_t con_len_ = 0;
  char* log_buf_ = nullptr;
  std::size_t log_len_ = 0;
  Sink sink_;
};

}  // namespace movra::testsupport

#endif  // MOVRA_TESTS_SUPPORT_MEM_SINK_H_
