#include "driver/input_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "config/file_names.h"

namespace movra {
namespace {

bool is_directory(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "" when `path` is a regular file that opens for reading, else the reason:
// the system's, or what it is instead (never opened then: a FIFO would block
// the open), in the words of the readers' own check (numeric/input_files.h).
std::string open_problem(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) {
    const char* kind = S_ISDIR(st.st_mode)    ? "a directory"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "not a plain file";
    return std::string("not a regular file (") + kind + ")";
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::strerror(errno);
  return "";
}

std::string current_dir() {
  std::string buf(4096, '\0');
  if (getcwd(buf.data(), buf.size()) == nullptr) return ".";
  return buf.c_str();
}

}  // namespace

std::string unreadable_input(const std::string& pathtot) {
  FileNames n;
  if (split_names(pathtot, current_dir(), &n) != SplitStatus::kOk) return "";
  // The run changes to the file's directory when it can, then opens its
  // file part there.
  std::string dir;
  if (is_directory(n.path))
    dir = n.path.ends_with('/') || n.path.ends_with('\\') ? n.path : n.path + "/";
  if (const std::string why = open_problem(dir + n.optionfile); !why.empty())
    return "cannot open " + pathtot + ": " + why;
  // The data file of the header: its `datafile=`, read up to `model=` (the
  // last key), comments skipped. A template run (mle=-1) reads no data.
  std::ifstream f(dir + n.optionfile, std::ios::binary);
  std::string line, datafile;
  bool template_run = false, have_datafile = false;
  for (int lines = 0; lines < 100 && std::getline(f, line); ++lines) {
    if (line.starts_with("#")) continue;
    std::istringstream words(line);
    bool last_key = false;
    for (std::string w; words >> w;) {
      if (w.starts_with("datafile=") && !have_datafile) {
        datafile = w.substr(9);
        have_datafile = true;
      }
      if (w == "mle=-1") template_run = true;
      last_key = last_key || w.starts_with("model=");
    }
    if (last_key) break;
  }
  if (!have_datafile || datafile.empty() || template_run) return "";
  const std::string full = datafile.starts_with('/') ? datafile : dir + datafile;
  if (const std::string why = open_problem(full); !why.empty())
    return "cannot open " + datafile + ": " + why;
  return "";
}

}  // namespace movra
