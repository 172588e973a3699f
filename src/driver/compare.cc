/*
 * Compares two fits from their one-record fit.csv files and writes the result as lines and as a
 * table. compare_main parses the arguments, has read_fit load and check each file, and refuses the
 * pair when a column that describes the data or the likelihood differs. It then sets the
 * likelihood-ratio test of the smaller model within the larger beside the AIC and BIC of both. The
 * table goes to a temporary name and is renamed last, so a failed write does not leave half a
 * table under the final name.
 */
#include "driver/compare.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "model/estimation.h"
#include "numeric/chi_square.h"
#include "report/csv.h"

namespace movra {
namespace {

namespace fs = std::filesystem;

// The fields of one RFC 4180 line (without its line end).
std::vector<std::string> csv_fields(const std::string& line) {
  // Starts with one empty field, so n commas outside quotes give n + 1 fields and an empty line
  // gives one.
  std::vector<std::string> f(1);
  bool quoted = false;
  for (std::size_t k = 0; k < line.size(); ++k) {
    const char c = line[k];
    if (quoted) {
      // A doubled quote must be tested before a closing one. The text `x,"b,""c"` gives two
      // fields, `x` and `b,"c`.
      if (c == '"' && k + 1 < line.size() && line[k + 1] == '"') {
        f.back() += '"';
        ++k;
      } else if (c == '"') {
        quoted = false;
      } else {
        f.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      f.emplace_back();
    } else {
      f.back() += c;
    }
  }
  return f;
}

// One fit as read from its fit.csv.
struct FitRecord {
  std::string path;  // the fit.csv read
  // The record as text, by header name; the numbers below are parsed from it.
  std::map<std::string, std::string> field;
  double m2logl = 0;
  long free = 0, individuals = 0;
};

// The fit.csv of `arg`: the file itself, or DIR/csv/fit.csv, or DIR/fit.csv.
std::string fit_csv_of(const std::string& arg) {
  // The error_code forms report a missing or unreadable path as false instead of throwing.
  std::error_code ec;
  if (fs::is_directory(arg, ec)) {
    for (const char* sub : {"csv/fit.csv", "fit.csv"}) {
      const fs::path p = fs::path(arg) / sub;
      if (fs::is_regular_file(p, ec)) return p.string();
    }
    // Neither file exists: the usual path is returned all the same, so the failure to open it
    // names the file expected.
    return (fs::path(arg) / "csv/fit.csv").string();
  }
  return arg;
}

// Accepts only text that is a finite number to its last character: `12x`, `nan` and `inf` are
// refused. Empty text needs its own test, since strtod would stop at its start, which is also its
// end, and pass as 0.
bool read_number(const std::string& text, double* v) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a value out of range but does not clear it, so an earlier error would be
  // taken for its own.
  errno = 0;
  *v = std::strtod(text.c_str(), &end);
  return errno == 0 && end == text.c_str() + text.size() && std::isfinite(*v);
}

// Reads the fit of `arg` into `r`; on failure names the file and the fault
// in `err`.
bool read_fit(const std::string& arg, FitRecord* r, std::string* err) {
  r->path = fit_csv_of(arg);
  std::ifstream in(r->path, std::ios::binary);
  if (!in) {
    *err = r->path + ": cannot be read (" + std::strerror(errno) +
           "): give a result folder or "
           "its csv/fit.csv";
    return false;
  }
  std::string head, row, extra;
  // The file is opened in binary, so the `\r` of a CRLF line end stays in the string and is
  // stripped below; otherwise the last header name would not match.
  std::getline(in, head);
  std::getline(in, row);
  for (std::string* l : {&head, &row})
    if (!l->empty() && l->back() == '\r') l->pop_back();
  // Blank lines after the record are allowed; anything else is a second record.
  while (std::getline(in, extra))
    if (!extra.empty() && extra != "\r") {
      *err = r->path + ":3: expected one record, found more";
      return false;
    }
  const std::vector<std::string> h = csv_fields(head), v = csv_fields(row);
  // A file with only a header leaves row empty, which is reported as no record.
  if (row.empty() || h.size() != v.size()) {
    *err = r->path + ":2: expected one record of " + std::to_string(h.size()) +
           " fields under the header, found " + (row.empty() ? "none" : std::to_string(v.size()));
    return false;
  }
  for (std::size_t k = 0; k < h.size(); ++k) r->field[h[k]] = v[k];
  // data_fingerprint is not required here, because a fit.csv may lack it; compare_main then says
  // that the data was not checked.
  for (const char* need : {"minus_two_log_likelihood", "free_parameters", "individuals",
                           "contributions", "stepm", "mle"})
    if (r->field.count(need) == 0) {
      *err = r->path + ":1: expected a fit.csv header with the column " + need + ", not found";
      return false;
    }
  double x = 0;
  if (!read_number(r->field["minus_two_log_likelihood"], &r->m2logl)) {
    *err = r->path +
           ":2: minus_two_log_likelihood is empty: the run did not maximise the "
           "likelihood (mle <= 0), so there is no fit to compare";
    return false;
  }
  // Zero free parameters are allowed, but individuals below must be at least 1, since the BIC
  // takes their logarithm.
  if (!read_number(r->field["free_parameters"], &x) || x < 0) {
    *err = r->path + ":2: free_parameters '" + r->field["free_parameters"] + "' is not a count";
    return false;
  }
  r->free = static_cast<long>(x);
  if (!read_number(r->field["individuals"], &x) || x < 1) {
    *err = r->path + ":2: individuals '" + r->field["individuals"] + "' is not a count";
    return false;
  }
  r->individuals = static_cast<long>(x);
  return true;
}

// With -2 log L = 1000, 5 free parameters and 100 individuals, the AIC is 1010 and the BIC about
// 1023.03.
double aic(const FitRecord& f) { return aic_of(f.m2logl, static_cast<double>(f.free)); }
double bic(const FitRecord& f) {
  return bic_of(f.m2logl, static_cast<double>(f.free), static_cast<double>(f.individuals));
}

}  // namespace

std::string compare_usage() {
  return "Usage: movra compare A B [--out FILE]\n"
         "  A, B  two result folders (or their csv/fit.csv files) of fits of the same data\n"
         "  --out FILE  the table written (default compare.csv)\n";
}

ExitStatus compare_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::vector<std::string> fits;
  std::string out_file = "compare.csv";
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (a == "-h" || a == "--help") {
      std::fputs(compare_usage().c_str(), out);
      return ExitStatus::kOk;
    }
    if (a == "--out" || a.starts_with("--out=")) {
      if (a == "--out") {
        if (k + 1 >= args.size()) {
          std::fprintf(err, "movra compare: option '--out' needs a file name\n%s",
                       compare_usage().c_str());
          return kCompareRefused;
        }
        // Takes the next argument and steps over it, so it is not read as a fit.
        out_file = args[++k];
      } else {
        // Skips the six characters of `--out=`.
        out_file = a.substr(6);
      }
      continue;
    }
    // A lone `-` is not an option and is kept as a fit path.
    if (a.starts_with("-") && a.size() > 1) {
      std::fprintf(err, "movra compare: unknown option '%s'\n%s", a.c_str(),
                   compare_usage().c_str());
      return kCompareRefused;
    }
    fits.push_back(a);
  }
  if (fits.size() != 2) {
    std::fprintf(err, "movra compare: expected two fits, found %zu\n%s", fits.size(),
                 compare_usage().c_str());
    return kCompareRefused;
  }
  FitRecord f[2];
  std::string why;
  for (int k = 0; k < 2; ++k)
    if (!read_fit(fits[static_cast<std::size_t>(k)], &f[k], &why)) {
      std::fprintf(err, "movra compare: %s\n", why.c_str());
      return kCompareRefused;
    }
  // Comparable: the same observations under the same likelihood.
  struct Same {
    const char* column;
    const char* what;
  };
  // The order decides which difference is named when there are several, as the first one found
  // ends the command.
  const Same kSame[] = {{"individuals", "different people"},
                        {"contributions", "different intervals between interviews"},
                        {"stepm", "a different model step (stepm)"},
                        {"mle", "a different likelihood (mle)"},
                        {"data_fingerprint", "different data"}};
  bool fingerprinted = true;
  for (const Same& s : kSame) {
    const bool in_a = f[0].field.count(s.column) != 0, in_b = f[1].field.count(s.column) != 0;
    // The presence tests come first: operator[] would otherwise add an empty field for a missing
    // column.
    if (!in_a || !in_b || f[0].field[s.column].empty() || f[1].field[s.column].empty()) {
      fingerprinted = false;  // only the fingerprint may be missing (checked on reading)
      continue;
    }
    // Compared as text, not as numbers, so `1` and `1.0` count as different.
    if (f[0].field[s.column] != f[1].field[s.column]) {
      std::fprintf(err, "movra compare: the fits are not comparable: %s (%s %s in %s, %s in %s)\n",
                   s.what, s.column, f[0].field[s.column].c_str(), f[0].path.c_str(),
                   f[1].field[s.column].c_str(), f[1].path.c_str());
      return kCompareRefused;
    }
  }
  for (int k = 0; k < 2; ++k)
    std::fprintf(out, "%c: %s: -2 log L = %.6f, %ld free parameters, AIC = %.6f, BIC = %.6f\n",
                 'A' + k, f[k].path.c_str(), f[k].m2logl, f[k].free, aic(f[k]), bic(f[k]));
  if (!fingerprinted)
    std::fprintf(out,
                 "The data could not be checked (a fit.csv without data_fingerprint, of an older "
                 "run): the fits have the same people, intervals, stepm and mle.\n");
  // Both stay empty when there is no test, and the table then has empty fields for the statistic,
  // its degrees of freedom and p.
  std::optional<double> lr, lr_p;
  long df = 0;
  if (f[0].free == f[1].free) {
    std::fprintf(out,
                 "No likelihood-ratio test: both fits have %ld free parameters, so neither is "
                 "nested in the other; compare their AIC and BIC.\n",
                 f[0].free);
  } else {
    // The larger model may be A or B. If A has 12 free parameters and -2 log L 2000.0, and B has
    // 10 and 2009.2, then big is 0, df is 2, the statistic is 9.2 and p about 0.01.
    const int big = f[0].free > f[1].free ? 0 : 1, small = 1 - big;
    df = f[big].free - f[small].free;
    lr = f[small].m2logl - f[big].m2logl;
    // A statistic of 0 or less gives no evidence for the larger model, so p is 1 without calling
    // the chi-square function.
    lr_p = *lr > 0 ? chi_square_upper(*lr, static_cast<double>(df)) : 1.0;
    std::fprintf(out,
                 "Likelihood-ratio test of %c (%ld free parameters) within %c (%ld): statistic "
                 "%.4f on %ld degrees of freedom, p = %.4g%s\n",
                 'A' + small, f[small].free, 'A' + big, f[big].free, *lr, df, *lr_p,
                 *lr < 0 ? " (the larger model fits worse: it does not contain the smaller one, "
                           "or its maximisation stopped short)"
                         : "");
    // A negative statistic gets no verdict, as the line above has already told why it cannot be
    // trusted. Exactly 0 gets one, with p = 1.
    if (*lr >= 0)
      std::fprintf(out, "%s\n",
                   *lr_p < 0.05 ? "The larger model fits significantly better (p < 0.05)."
                                : "The larger model does not fit significantly better (p >= 0.05): "
                                  "the smaller one is enough.");
  }
  // A tie is given to A.
  const char* lower_aic = aic(f[0]) <= aic(f[1]) ? "A" : "B";
  const char* lower_bic = bic(f[0]) <= bic(f[1]) ? "A" : "B";
  std::fprintf(out, "Lower AIC: %s; lower BIC: %s\n", lower_aic, lower_bic);

  // Written beside the final file, so the rename stays within one folder and an existing table is
  // replaced only by a complete one.
  const std::string tmp = out_file + ".partial";
  {
    std::ofstream o(tmp, std::ios::binary);
    // Joins the fields as given, adding no quotes; the paths go through csv_text first.
    const auto rec = [&o](const std::vector<std::string>& fields) {
      for (std::size_t k = 0; k < fields.size(); ++k) o << (k ? "," : "") << fields[k];
      o << "\r\n";
    };
    rec({"a", "b", "minus_two_log_likelihood_a", "minus_two_log_likelihood_b", "free_parameters_a",
         "free_parameters_b", "aic_a", "aic_b", "bic_a", "bic_b", "lr_statistic", "lr_df", "lr_p"});
    // The thirteen values must keep the order of the header record above.
    rec({csv_text(f[0].path), csv_text(f[1].path), csv_number(f[0].m2logl), csv_number(f[1].m2logl),
         csv_int(f[0].free), csv_int(f[1].free), csv_number(aic(f[0])), csv_number(aic(f[1])),
         csv_number(bic(f[0])), csv_number(bic(f[1])), lr ? csv_number(*lr) : "",
         lr ? csv_int(df) : "", lr_p ? csv_number(*lr_p) : ""});
    // Without the flush, an error on buffered data would show only when the stream closes, after
    // the test below. That test also catches a file that could not be opened.
    o.flush();
    if (!o) {
      std::fprintf(err, "movra compare: %s: cannot be written (%s)\n", out_file.c_str(),
                   std::strerror(errno));
      std::error_code ec;
      fs::remove(tmp, ec);
      return kCompareRefused;
    }
  }
  // The block above has ended, so the stream is closed before the rename.
  std::error_code ec;
  fs::rename(tmp, out_file, ec);
  if (ec) {
    // Printed before the clean-up, because fs::remove puts its own result in ec.
    std::fprintf(err, "movra compare: %s: cannot be written (%s)\n", out_file.c_str(),
                 ec.message().c_str());
    fs::remove(tmp, ec);
    return kCompareRefused;
  }
  std::fprintf(out, "Written: %s\n", out_file.c_str());
  return ExitStatus::kOk;
}

}  // namespace movra
