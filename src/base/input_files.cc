/*
 * Vets a path in two stages: stat first, so that fopen is reached only for a regular file, then
 * one read of the contents in 64 KiB blocks. Only a byte count passes from block to block, so
 * memory use does not grow with the line length. Each refusal fills *err, while success leaves it
 * untouched.
 */
#include "base/input_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace movra {
namespace {

const char* kind_of(mode_t m) {
  if (S_ISDIR(m)) return "a directory";
  if (S_ISFIFO(m)) return "a FIFO";
  if (S_ISCHR(m)) return "a character device";
  if (S_ISBLK(m)) return "a block device";
  if (S_ISSOCK(m)) return "a socket";
  return "not a plain file";
}

}  // namespace

bool check_input_file(const std::string& path, std::string* err, std::size_t max_line) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    *err = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = path + ": not a regular file (" + kind_of(st.st_mode) + ")";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *err = path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<char> block(std::size_t{1} << 16);
  std::size_t run = 0;  // bytes of the current line so far
  long line = 1;
  bool ok = true;
  for (std::size_t n; ok && (n = std::fread(block.data(), 1, block.size(), f)) > 0;) {
    const char* p = block.data();
    const char* const end = p + n;
    while (p < end) {
      const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      const char* stop = nl != nullptr ? static_cast<const char*>(nl) : end;
      // The count carries over block ends: 65000 bytes in one block and 1000 in the next make a
      // line of 66000. A line of exactly max_line bytes passes.
      run += static_cast<std::size_t>(stop - p);
      if (run > max_line) {
        ok = false;
        break;
      }
      if (nl == nullptr) break;
      run = 0;
      ++line;
      p = stop + 1;
    }
  }
  // A failed fread ends the loop just as the end of the file does; only this flag, read while f is
  // still open, tells them apart.
  const bool read_error = std::ferror(f) != 0;
  std::fclose(f);
  if (!ok) {
    *err = path + ":" + std::to_string(line) + ": line longer than " + std::to_string(max_line) +
           " bytes";
    return false;
  }
  if (read_error) {
    *err = path + ": cannot be read";
    return false;
  }
  return true;
}

}  // namespace movra
