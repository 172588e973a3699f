// A scratch directory for a test: a fresh directory made by mkdtemp under
// /tmp ("/tmp/<prefix>-XXXXXX"), removed with everything in it when the
// object goes out of scope. path() is empty when the directory could not be
// made (ok() false): a test asserts ok() before it writes there.
//
// ScopedChdir makes a directory the working directory for its own life and
// returns to the one before (the run and several writers work relative to
// it); declared after the ScopedTempDir it enters, it leaves before the
// directory is removed.
#ifndef MOVRA_TESTS_SUPPORT_SCOPED_TEMP_DIR_H_
#define MOVRA_TESTS_SUPPORT_SCOPED_TEMP_DIR_H_

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace movra::testsupport {

class ScopedTempDir {
 public:
  explicit ScopedTempDir(const std::string& prefix = "movra-test") {
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
  }
  ~ScopedTempDir() {
    if (path_.empty()) return;
    std::error_code ec;  // a test that failed half-way may leave anything there
    std::filesystem::remove_all(path_, ec);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // The path of `name` in the directory.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes `text` (bytes as given) into the file `name` of the directory;
  // returns its path.
  std::string write(const std::string& name, const std::string& text) const {
    const std::string p = file(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

 private:
  std::string path_;
};

class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir) {
    if (getcwd(old_, sizeof old_) == nullptr) old_[0] = '\0';
    ok_ = old_[0] != '\0' && !dir.empty() && chdir(dir.c_str()) == 0;
  }
  ~ScopedChdir() {
    if (ok_ && chdir(old_) != 0) {
      // Nothing to return to: the next test's own fixture sets its directory.
    }
  }
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

  // True when the directory was entered.
  bool ok() const { return ok_; }

 private:
  char old_[4096];
  bool ok_ = false;
};

// A ScopedTempDir that is the working directory for its life.
class ScopedTempCwd {
 public:
  explicit ScopedTempCwd(const std::string& prefix = "movra-test") : dir_(prefix) {}
  bool ok() const { return dir_.ok() && cd_.ok(); }
  const std::string& path() const { return dir_.path(); }

 private:
  ScopedTempDir dir_;
  ScopedChdir cd_{dir_.path()};  // left before dir_ is removed
};

}  // namespace movra::testsupport

#endif  // MOVRA_TESTS_SUPPORT_SCOPED_TEMP_DIR_H_
