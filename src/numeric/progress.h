// Where a minimiser prints its progress (the iteration lines, the dots of
// the line searches): a plain record of two functions given by the caller,
// who sends the text to its console and log, so that the minimisers know
// nothing of the run's files. `vprint` receives a printf format and its
// arguments, `flush` pushes out what was printed; an empty function does
// nothing.
#ifndef MOVRA_NUMERIC_PROGRESS_H_
#define MOVRA_NUMERIC_PROGRESS_H_

#include <cstdarg>
#include <functional>

namespace movra {

struct Progress {
  std::function<void(const char* fmt, std::va_list ap)> vprint;
  std::function<void()> push;

  [[gnu::format(printf, 2, 3)]] void print(const char* fmt, ...) const {
    if (!vprint) return;
    std::va_list ap;
    va_start(ap, fmt);
    vprint(fmt, ap);
    va_end(ap);
  }
  void flush() const {
    if (push) push();
  }
};

}  // namespace movra

#endif  // MOVRA_NUMERIC_PROGRESS_H_
