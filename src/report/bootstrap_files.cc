/*
 * Saves bootstrap replicates as CSV and reads the share of a split run back into memory. Both
 * writers format replicates through replicate_header and replicate_record, so the full table and a
 * part file have the same rows; the reader takes them apart again with split_record, whole and
 * number. It goes through a part file in three stages, the identifying line, the keyed records up
 * to the column header, then the rows up to the end record, and stops at the first line that does
 * not fit. The fingerprint ties a part to the inputs of its run.
 */
#include "report/bootstrap_files.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/input_files.h"
#include "model/estimation.h"
#include "report/csv.h"
#include "report/tidy_tables.h"

namespace movra {
namespace {

// The writer and the reader share this text, but the "1" after it is spelled out in both, so the
// two places must change together.
constexpr const char* kPartMagic = "movra-bootstrap-part";
// More parameters than any model has: a larger count is no part file's.
constexpr int kMaxPartParameters = 1 << 20;

// The four fixed columns come first because the reader takes them as f[0] to f[3] and the
// estimates from f[4] on.
std::vector<std::string> replicate_header(const ModelDims& dims) {
  std::vector<std::string> h = {"replicate", "status", "reason", "iterations"};
  for (int k = 1; k <= dims.npar(); ++k) h.push_back(parameter_label(k, dims));
  return h;
}

// Replicates count from 0 in memory and from 1 in the file: r.r = 0 is written "1", and the reader
// subtracts the 1 again.
std::vector<std::string> replicate_record(const Replicate& r, int npar) {
  std::vector<std::string> f = {csv_int(r.r + 1), r.failed ? "failed" : "ok", csv_text(r.why),
                                csv_int(r.iterations)};
  // A replicate without estimates still gets npar empty fields, so each row has 4 + npar fields,
  // the count the reader insists on.
  for (int k = 0; k < npar; ++k)
    f.push_back(static_cast<std::size_t>(k) < r.p.size()
                    ? csv_number(r.p[static_cast<std::size_t>(k)])
                    : "");
  return f;
}

// The fields of one CSV line (quotes as csv_text writes them); false when
// a quote is left open or text follows a closing quote.
bool split_record(const std::string& line, std::vector<std::string>* fields) {
  fields->clear();
  std::string cur;
  std::size_t i = 0;
  for (;;) {
    cur.clear();
    if (i < line.size() && line[i] == '"') {
      ++i;
      // Inside quotes a doubled quote stands for one and a single quote closes the field: "a""b",c
      // gives a"b and then c.
      for (;;) {
        if (i >= line.size()) return false;
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            cur += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        cur += line[i++];
      }
      if (i < line.size() && line[i] != ',') return false;
    } else {
      while (i < line.size() && line[i] != ',') cur += line[i++];
    }
    fields->push_back(cur);
    // The end is tested before the comma is skipped, so "a," gives "a" and an empty field. An
    // empty line gives one empty field, so f[0] exists after success.
    if (i >= line.size()) return true;
    ++i;  // the comma
  }
}

// The whole text must be one integer that fits T: "12x", " 12", "+12" and an overflowing value are
// refused, as is "-1" for an unsigned T.
template <typename T>
bool whole(const std::string& s, T* v) {
  const char* e = s.data() + s.size();
  const auto r = std::from_chars(s.data(), e, *v);
  return r.ec == std::errc() && r.ptr == e && !s.empty();
}

bool number(const std::string& s, double* v) {
  const char* e = s.data() + s.size();
  const auto r = std::from_chars(s.data(), e, *v);
  return r.ec == std::errc() && r.ptr == e && !s.empty();
}

// The hash is chained through h, so the order of the calls and the bytes of each value in memory
// both decide the result.
void fnv(std::uint64_t& h, const void* data, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= b[i];
    h *= 0x100000001B3ULL;
  }
}

}  // namespace

Status write_bootstrap_replicates_csv(const std::vector<Replicate>& reps, const ModelDims& dims,
                                      Sink& out) {
  File f = open_tidy("bootstrap_replicates.csv", out);
  if (!f.is_open()) return Status::exit(ExitStatus::kFailure);
  csv_header(f, replicate_header(dims));
  for (const Replicate& r : reps) csv_record(f, replicate_record(r, dims.npar()));
  return close_result(f, out);
}

Status write_bootstrap_part(const std::string& name, const BootstrapPart& part,
                            const ModelDims& dims, Sink& out) {
  File f(name, "w");
  if (!f.is_open()) {
    out.alert_and_log("Problem with the bootstrap part file %s: %s\n", name.c_str(),
                      std::strerror(errno));
    return Status::exit(ExitStatus::kFailure);
  }
  // Sixteen digits and the closing NUL. The zero padding matters, since the reader refuses a
  // fingerprint of any other length.
  char run[17];
  std::snprintf(run, sizeof run, "%016llx", static_cast<unsigned long long>(part.run));
  csv_record(f, {kPartMagic, "1"});
  csv_record(f, {"run", run});
  csv_record(f, {"replicates", csv_int(part.replicates)});
  csv_record(f, {"seed", std::to_string(part.seed)});
  csv_record(f, {"part", csv_int(part.part), csv_int(part.parts)});
  csv_record(f, {"npar", csv_int(dims.npar())});
  // An argument may hold a comma or a quote, so it is quoted here; csv_record joins its fields as
  // they are.
  for (const std::string& a : part.arguments) csv_record(f, {"argument", csv_text(a)});
  csv_header(f, replicate_header(dims));
  for (const Replicate& r : part.reps) csv_record(f, replicate_record(r, dims.npar()));
  csv_record(f, {"end", csv_int(static_cast<long>(part.reps.size()))});
  return close_result(f, out);
}

// *part is reset first and filled as lines are read, so after a failure it can hold the records
// accepted before the bad line.
bool read_bootstrap_part(const std::string& path, BootstrapPart* part, std::string* err) {
  *part = BootstrapPart{};
  part->file = path;
  // A FIFO, a device or an endless line is refused before it is opened.
  std::string why;
  if (!check_input_file(path, &why)) {
    *err = why;  // names the file
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *err = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  std::string line;
  std::vector<std::string> f;
  int n = 0;
  // n is captured by reference, so the message names the line being read when fail is called, or 0
  // for an empty file.
  auto fail = [&](const std::string& what) {
    *err = path + ":" + std::to_string(n) + ": " + what;
    return false;
  };
  bool header_seen = false, ended = false;
  while (std::getline(in, line)) {
    ++n;
    // Only the LF is removed by getline; the CR must go too, or it would end up in the last field
    // and break its number.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (ended) return fail("text after the end record");
    if (!split_record(line, &f)) return fail("a quote left open or text after a quote");
    if (n == 1) {
      if (f.size() != 2 || f[0] != kPartMagic || f[1] != "1")
        return fail("expected 'movra-bootstrap-part,1': not a bootstrap part file");
      continue;
    }
    const std::string& key = f[0];
    // The keyed records may come in any order. A repeated one replaces the earlier value, except
    // arguments, which add up in file order.
    if (!header_seen) {
      bool ok = true;
      if (key == "run") {
        ok = f.size() == 2 && f[1].size() == 16;
        if (ok) {
          const auto r = std::from_chars(f[1].data(), f[1].data() + 16, part->run, 16);
          ok = r.ec == std::errc() && r.ptr == f[1].data() + 16;
        }
      } else if (key == "replicates") {
        ok = f.size() == 2 && whole(f[1], &part->replicates) && part->replicates > 0;
      } else if (key == "seed") {
        ok = f.size() == 2 && whole(f[1], &part->seed);
      } else if (key == "part") {
        ok = f.size() == 3 && whole(f[1], &part->part) && whole(f[2], &part->parts) &&
             part->parts > 0 && part->part >= 1 && part->part <= part->parts;
      } else if (key == "npar") {
        // The upper bound keeps 4 + npar within an int and limits the memory a row can ask for.
        ok = f.size() == 2 && whole(f[1], &part->npar) && part->npar > 0 &&
             part->npar <= kMaxPartParameters;
      } else if (key == "argument") {
        ok = f.size() == 2;
        if (ok) part->arguments.push_back(f[1]);
      } else if (key == "replicate") {
        header_seen = true;
        // Needs npar to have been read already. Only the number of columns is checked, not the
        // parameter labels.
        ok = part->npar > 0 && static_cast<int>(f.size()) == 4 + part->npar;
        if (!ok) return fail("the replicate header does not have 4 + npar columns");
      } else {
        return fail("unknown record '" + key + "'");
      }
      if (!ok) return fail("the record '" + key + "' is not as written");
      continue;
    }
    // Tested before the field count because the end record has two fields, not 4 + npar; a
    // replicate row starts with a number, so the two cannot be confused.
    if (key == "end") {
      long count = 0;
      if (f.size() != 2 || !whole(f[1], &count) || count != static_cast<long>(part->reps.size()))
        return fail("the end record does not count the replicates read");
      ended = true;
      continue;
    }
    if (static_cast<int>(f.size()) != 4 + part->npar)
      return fail("expected " + std::to_string(4 + part->npar) + " fields, found " +
                  std::to_string(f.size()));
    Replicate r;
    int number_1 = 0;
    if (!whole(f[0], &number_1) || number_1 < 1 || number_1 > part->replicates)
      return fail("replicate '" + f[0] + "' is not a number from 1 to B");
    r.r = number_1 - 1;
    if (f[1] != "ok" && f[1] != "failed") return fail("status '" + f[1] + "' is not ok or failed");
    r.failed = f[1] == "failed";
    r.why = f[2];
    if (!whole(f[3], &r.iterations)) return fail("iterations '" + f[3] + "' is not a number");
    // A failed replicate keeps r.p empty and its estimate fields are not looked at. For a
    // successful one, an empty estimate is an error.
    if (!r.failed) {
      r.p.resize(static_cast<std::size_t>(part->npar));
      for (int k = 0; k < part->npar; ++k)
        if (!number(f[static_cast<std::size_t>(4 + k)], &r.p[static_cast<std::size_t>(k)]))
          return fail("estimate '" + f[static_cast<std::size_t>(4 + k)] + "' is not a number");
    }
    part->reps.push_back(std::move(r));
  }
  // The zeros set by the reset mark records that were not found; this works for run because
  // bootstrap_fingerprint does not return 0.
  if (part->run == 0 || part->replicates == 0 || part->parts == 0 || !header_seen)
    return fail("the file ends before its replicates");
  if (!ended) return fail("the file ends without its end record: it is cut");
  return true;
}

std::uint64_t bootstrap_fingerprint(const double* p, int npar, const double* weight, int imx,
                                    int replicates, std::uint64_t seed, int strata_column) {
  // The counts are hashed along with the arrays they measure. npar doubles are read starting at p
  // itself, and imx starting at weight.
  std::uint64_t h = 0xCBF29CE484222325ULL;
  fnv(h, &npar, sizeof npar);
  fnv(h, p, sizeof(double) * static_cast<std::size_t>(npar));
  fnv(h, &imx, sizeof imx);
  fnv(h, weight, sizeof(double) * static_cast<std::size_t>(imx));
  fnv(h, &replicates, sizeof replicates);
  fnv(h, &seed, sizeof seed);
  fnv(h, &strata_column, sizeof strata_column);
  // Zero means "no run record" to the reader, so a hash that happens to be 0 becomes 1.
  return h == 0 ? 1 : h;
}

}  // namespace movra
