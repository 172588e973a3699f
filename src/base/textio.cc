/*
 * Formats printf-style text with a token in place of NaN and infinite values, and keeps a new file
 * under a temporary name until it is complete. vfpf does the formatting for fpf_token, spf and
 * File::pf: it walks the format and hands one conversion at a time to fprintf. A File opened for
 * writing is entered in the interrupt table while its temporary file exists. close() renames that
 * file onto its name, whereas destroying or overwriting a File that is still open discards it.
 */
#include "base/textio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/partial_files.h"

namespace movra {
namespace {

// One conversion of a format, as parsed: flags, width, precision, length and
// the conversion character.
struct Conversion {
  std::string text;  // the whole conversion, '%' included, with '*' kept
  bool left = false;
  bool star_width = false;
  bool star_prec = false;
  int width = 0;
  char length[3] = {0, 0, 0};
  char conv = 0;
};

// Parses the conversion starting at fmt[0] == '%'; returns the end position.
const char* parse_conversion(const char* fmt, Conversion* s) {
  const char* p = fmt + 1;
  while (*p && std::strchr("-+ #0'", *p)) {
    if (*p == '-') s->left = true;
    ++p;
  }
  if (*p == '*') {
    s->star_width = true;
    ++p;
  } else {
    while (*p >= '0' && *p <= '9') s->width = s->width * 10 + (*p++ - '0');
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      s->star_prec = true;
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') ++p;
    }
  }
  int nl = 0;
  while (*p && std::strchr("hlLqjzt", *p) && nl < 2) s->length[nl++] = *p++;
  s->conv = *p;
  if (*p) ++p;
  s->text.assign(fmt, p);
  return p;
}

bool is_float_conv(char c) { return std::strchr("fFeEgGaA", c) != nullptr; }

}  // namespace

int vfpf(std::FILE* f, const char* token, const char* fmt, std::va_list ap) {
  if (f == nullptr) return 0;
  int total = 0;
  bool failed = false;
  const char* p = fmt;
  while (*p) {
    const char* pct = std::strchr(p, '%');
    if (pct == nullptr) {
      const std::size_t n = std::strlen(p);
      if (std::fwrite(p, 1, n, f) != n) failed = true;
      total += static_cast<int>(n);
      break;
    }
    if (pct > p) {
      const std::size_t n = static_cast<std::size_t>(pct - p);
      if (std::fwrite(p, 1, n, f) != n) failed = true;
      total += static_cast<int>(n);
    }
    if (pct[1] == '%') {
      if (std::fputc('%', f) == EOF) failed = true;
      ++total;
      p = pct + 2;
      continue;
    }
    Conversion s;
    p = parse_conversion(pct, &s);
    // The width is kept twice. fprintf gets the signed raw_width and reads a negative one as
    // left-justified; the token branch needs the flag and the size apart, so -8 becomes left and
    // 8.
    int width = s.width, prec = -1, raw_width = 0;
    if (s.star_width) {
      width = raw_width = va_arg(ap, int);
      if (width < 0) {
        s.left = true;
        width = -width;
      }
    }
    if (s.star_prec) prec = va_arg(ap, int);
    int n = 0;
    const char* conv = s.text.c_str();
    const bool star2 = s.star_width && s.star_prec;
    const bool star1 = s.star_width != s.star_prec;
    // The stars in the conversion take their int arguments before the value, width first: "%*.*f"
    // passes raw_width, prec, value. The number of arguments must match the stars kept in the
    // text.
    auto emit = [&](auto value) {
      if (star2) return std::fprintf(f, conv, raw_width, prec, value);
      if (star1) return std::fprintf(f, conv, s.star_width ? raw_width : prec, value);
      return std::fprintf(f, conv, value);
    };
    if (is_float_conv(s.conv)) {
      const double v =
          (s.length[0] == 'L') ? static_cast<double>(va_arg(ap, long double)) : va_arg(ap, double);
      if (!std::isfinite(v)) {
        // Only width and justification carry over to the token, so columns stay aligned: "%8.3f"
        // with a NaN prints a four-character token after four spaces.
        n = s.left ? std::fprintf(f, "%-*s", width, token) : std::fprintf(f, "%*s", width, token);
      } else if (s.length[0] == 'L') {
        n = emit(static_cast<long double>(v));
      } else {
        n = emit(v);
      }
    } else if (s.conv == 's') {
      n = emit(va_arg(ap, const char*));
    } else if (s.conv == 'c') {
      n = emit(va_arg(ap, int));
    } else if (s.conv == 'p') {
      n = emit(va_arg(ap, void*));
    } else if (std::strchr("diouxX", s.conv) && s.conv) {
      if (s.length[0] == 'l' && s.length[1] == 'l') {
        n = emit(va_arg(ap, long long));
      } else if (s.length[0] == 'l' || s.length[0] == 'z' || s.length[0] == 'j' ||
                 s.length[0] == 't') {
        n = emit(va_arg(ap, long));
      } else {
        // Also serves the h and hh lengths, since such arguments are promoted to int when passed
        // through an ellipsis.
        n = emit(va_arg(ap, int));
      }
    } else {
      // Unknown conversion: print it literally.
      n = std::fprintf(f, "%s", conv);
    }
    if (n < 0) {
      // The loop goes on after a failure; the caller still gets -1 at the end, not a partial
      // count.
      failed = true;
    } else {
      total += n;
    }
  }
  return failed ? -1 : total;
}

int fpf_token(std::FILE* f, const char* token, const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  const int n = vfpf(f, token, fmt, ap);
  va_end(ap);
  return n;
}

std::string spf(const char* fmt, ...) {
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* mem = open_memstream(&buf, &len);
  std::va_list ap;
  va_start(ap, fmt);
  vfpf(mem, kMissingToken, fmt, ap);
  va_end(ap);
  // Closing the stream brings buf and len up to date, so the string is built only afterwards. The
  // buffer is then ours to free.
  std::fclose(mem);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

File::File(const std::string& name, const char* mode, const char* token)
    : name_(name), token_(token) {
  if (!name.empty() && name[0] == '/') {
    path_ = name;
  } else {
    // A relative name is made absolute at once, so that a later change of directory cannot
    // misdirect the rename or the removal.
    std::string dir(4096, '\0');
    while (getcwd(dir.data(), dir.size()) == nullptr && errno == ERANGE) dir.resize(dir.size() * 2);
    path_ = std::string(dir.c_str()) + "/" + name;
  }
  struct stat sb;
  // A name that is already something else than a regular file (a device, a
  // link the user made) is written through, as it is.
  const bool in_place = mode[0] != 'w' || (lstat(path_.c_str(), &sb) == 0 && !S_ISREG(sb.st_mode));
  if (!in_place) {
    const std::size_t slash = path_.rfind('/');
    // "/w/a.txt" is written as "/w/.a.txt.partial". Staying in the same directory lets the rename
    // replace the name in one step.
    partial_ = path_.substr(0, slash + 1) + "." + path_.substr(slash + 1) + ".partial";
  }
  f_ = std::fopen(written_path().c_str(), mode);
  if (f_ == nullptr) {
    path_.clear();
    partial_.clear();
    return;
  }
  if (!partial_.empty()) slot_ = track_partial(partial_, path_);
}

// Takes over the stream, which the File will close. With no temporary name set, nothing is renamed
// or removed.
File File::adopt(std::FILE* f, const char* token) {
  File out;
  out.f_ = f;
  out.token_ = token;
  return out;
}

File::File(File&& o) noexcept
    : f_(std::exchange(o.f_, nullptr)),
      name_(std::move(o.name_)),
      path_(std::move(o.path_)),
      partial_(std::move(o.partial_)),
      slot_(std::exchange(o.slot_, -1)),
      token_(o.token_) {
  // A moved-from string has unspecified contents, and a non-empty partial_ means that a temporary
  // file exists.
  o.partial_.clear();
}

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    abandon();
    f_ = std::exchange(o.f_, nullptr);
    name_ = std::move(o.name_);
    path_ = std::move(o.path_);
    partial_ = std::move(o.partial_);
    o.partial_.clear();
    slot_ = std::exchange(o.slot_, -1);
    token_ = o.token_;
  }
  return *this;
}

File::~File() { abandon(); }

// Does nothing after close(), which clears f_. A file written in place has no partial_ and keeps
// what was written. The slot is given up after the unlink, so that a signal in between still finds
// the entry.
void File::abandon() {
  if (f_ == nullptr) return;
  std::fclose(f_);
  f_ = nullptr;
  if (!partial_.empty()) unlink(partial_.c_str());
  untrack_partial(std::exchange(slot_, -1));
}

void File::keep_on_interrupt() { keep_partial_on_interrupt(slot_); }

int File::pf(const char* fmt, ...) {
  if (f_ == nullptr) return 0;
  std::va_list ap;
  va_start(ap, fmt);
  const int n = vfpf(f_, token_, fmt, ap);
  va_end(ap);
  return n;
}

int File::write(const std::string& text) {
  if (f_ == nullptr) return 0;
  const std::size_t n = std::fwrite(text.data(), 1, text.size(), f_);
  return n == text.size() ? static_cast<int>(n) : -1;
}

void File::flush() {
  if (f_ != nullptr) std::fflush(f_);
}

bool File::close() {
  if (f_ == nullptr) return true;
  // Read before fclose ends the stream; it reports earlier failed writes, while fclose reports a
  // failure to write out buffered data.
  const bool err = std::ferror(f_) != 0;
  const bool closed = std::fclose(f_) == 0;
  f_ = nullptr;
  bool ok = !err && closed;
  if (ok && !partial_.empty()) {
    ok = std::rename(partial_.c_str(), path_.c_str()) == 0;
    // After a failure the temporary file stays on disk, and abandon() will not remove it because
    // f_ is null; close_result does.
    if (ok) partial_.clear();
  }
  untrack_partial(std::exchange(slot_, -1));
  return ok;
}

bool parse_finite(const std::string& t, double* v) {
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double x = std::strtod(t.c_str(), &end);
  // The whole text must be used up, so "1.5x" fails, and "1e999" fails because it overflows to
  // infinity. *v changes only on success.
  if (end != t.c_str() + t.size() || !std::isfinite(x)) return false;
  *v = x;
  return true;
}

}  // namespace movra
