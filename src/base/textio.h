// Formatted output for every console line, log line and result file.
//
// All output goes through `vfpf` (and `fpf_token`, `spf` and `File::pf`,
// built on it), a printf that takes the system's C format strings verbatim
// (so the bytes match) and prints every floating-point value that is NaN or
// infinite as one missing-value token, padded to the field width of its
// conversion: "NaNq" in result files and on the console, "NaNQ"
// in the log. gnuplot is told "set datafile missing 'NaNq'".
//
// `File` is an owning handle of a C stream (closed on destruction). A File
// that is not open swallows writes, so a writer whose file could not be
// opened is skipped, never crashes; the opener reports the failure.
//
// A File opened for writing ("w") over a name NAME that does not exist or is
// a regular file writes under the temporary name ".NAME.partial" in the same
// directory, and close() renames it onto NAME only when every write and the
// close succeeded (rename(2) is atomic within a directory): an earlier NAME
// stays as it was until the new one is complete, and a file named NAME is
// never half-written. A File destroyed or reassigned before close() removes
// its temporary file (a run that ends early leaves none behind). A name that
// is something else, a device such as /dev/null or a symbolic link (to
// /dev/full, or to a file elsewhere), is written in place, through the link. The temporary files
// are entered in the interrupt table of partial_files.h.
#ifndef MOVRA_BASE_TEXTIO_H_
#define MOVRA_BASE_TEXTIO_H_

#include <cstdarg>
#include <cstdio>
#include <string>

namespace movra {

inline constexpr const char* kMissingToken = "NaNq";
inline constexpr const char* kLogMissingToken = "NaNQ";

// printf into `f` with non-finite floating values printed as `token`.
// Returns the number of bytes written, or -1 on a write error.
int vfpf(std::FILE* f, const char* token, const char* fmt, std::va_list ap);
int fpf_token(std::FILE* f, const char* token, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// snprintf into a std::string, with the same missing-value rule.
std::string spf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Reads the whole of `t` as a finite number into *v (strtod's syntax,
// leading blanks allowed, nothing after it); false, *v unchanged, for
// anything else.
bool parse_finite(const std::string& t, double* v);

class File {
 public:
  File() = default;
  // Opens `name` with fopen `mode`; check `is_open()`.
  File(const std::string& name, const char* mode, const char* token = kMissingToken);
  // Wraps an already open stream (for tests: fmemopen, tmpfile) and owns it.
  static File adopt(std::FILE* f, const char* token = kMissingToken);
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  ~File();

  bool is_open() const { return f_ != nullptr; }
  std::FILE* get() const { return f_; }
  const std::string& name() const { return name_; }
  // The file's absolute path, taken when it was opened (the run changes its
  // working directory later); empty for an adopted stream.
  const std::string& path() const { return path_; }
  const char* token() const { return token_; }
  // Writes with the file's missing-value token; no-op when not open.
  int pf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Writes `text` as it is (text already formatted); no-op when not open.
  // Returns the bytes written, or -1 on a write error.
  int write(const std::string& text);
  void flush();
  // The absolute path the writes go to: the temporary name while the file
  // is written under one (until close() renamed it), else path().
  const std::string& written_path() const { return partial_.empty() ? path_ : partial_; }
  // Asks the interrupt handler to rename the temporary file onto its name
  // instead of removing it (for the log, which says how far a stopped run
  // went). No-op for a file written in place.
  void keep_on_interrupt();
  // Closes the stream, then renames the temporary file onto its name;
  // returns false (errno set) when a write, the close or the rename failed,
  // the temporary file then left at written_path() for the caller.
  [[nodiscard]] bool close();

 private:
  // Closes the stream without a rename and removes the temporary file.
  void abandon();

  std::FILE* f_ = nullptr;
  std::string name_;
  std::string path_;
  std::string partial_;  // the temporary file, empty when written in place
  int slot_ = -1;        // the file's slot in the interrupt table
  const char* token_ = kMissingToken;
};

}  // namespace movra

#endif  // MOVRA_BASE_TEXTIO_H_
