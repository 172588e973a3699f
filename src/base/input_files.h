// Checks of a file that outside input names before any reader opens it.
//
// The readers take their input line by line and keep a line whole, so a
// file that is not a regular file (a FIFO blocks the open until a writer
// comes, /dev/zero is one endless line, a directory reads as nothing) or a
// regular file with an endless line would hang the run or exhaust memory.
// `check_input_file` refuses both before the file is opened: it stats the
// name (following links), and scans the file once in blocks, counting the
// bytes of each line. Its messages name the file and, for a line too long,
// the line:
//   "run1.par: not a regular file (a FIFO)"
//   "run1.txt:12: line longer than 1048576 bytes"
//   "run1.par: No such file or directory"
#ifndef MOVRA_BASE_INPUT_FILES_H_
#define MOVRA_BASE_INPUT_FILES_H_

#include <cstddef>
#include <string>

namespace movra {

// The longest line any reader accepts (bytes, without the line end). The
// longest legitimate lines, data lines with many waves, are a few kilobytes.
inline constexpr std::size_t kMaxInputLine = std::size_t{1} << 20;

// Returns true when `path` names a regular file that can be read and whose
// lines are each at most `max_line` bytes; else false with `*err` set to
// one of the messages above (the system's reason for a failed stat or open).
bool check_input_file(const std::string& path, std::string* err,
                      std::size_t max_line = kMaxInputLine);

}  // namespace movra

#endif  // MOVRA_BASE_INPUT_FILES_H_
