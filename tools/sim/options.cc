/*
 * Turns the command line into a checked SimOptions and supplies the help text, the base name of a
 * path and the longest possible data line. parse_options makes one pass over the arguments,
 * checking each value by itself with the small parsers, and tests combinations only when all
 * values are known, so --jitter may come before or after --interval. Options not given keep what
 * the caller's struct held, apart from the shares and an empty title, which are filled in at the
 * end. The first problem stops the work with a message in err, and opt may then be partly filled.
 */
#include "sim/options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace movra::sim {

// The limits and defaults in this text are written by hand, so a change to a range in
// parse_options or to a default has to be repeated here.
std::string usage_text() {
  return "Usage: movra-sim [options]\n"
         "Simulates a longitudinal survey month by month from a multinomial-logit\n"
         "multi-state model and writes PREFIX.txt (data), PREFIX.par (parameter file,\n"
         "mle=1, starting values) and PREFIX-truth.par (the true parameters, mle=0).\n"
         "\n"
         "Options (--name value or --name=value):\n"
         "  --out PREFIX        prefix of the files written (default sim)\n"
         "  --n N               number of individuals (default 1000)\n"
         "  --nlstate K         live states, 1 to 4 (default 2)\n"
         "  --ndeath D          death states, 1 or 2 (default 1)\n"
         "  --waves W           number of waves, at least 2 (default 4)\n"
         "  --interval M        mean months between waves (default 24)\n"
         "  --jitter J          interviews fall up to J months off schedule, 2J < M (default 2)\n"
         "  --missing F         share of missed interviews at waves 2..W, 0 <= F < 1 (default 0)\n"
         "  --ncov C            binary covariates, 0 to 3 (default 0)\n"
         "  --share F[,F...]    share of ones of each covariate, one value for all or one\n"
         "                      per covariate (default 0.5)\n"
         "  --factor C=F,F[,F...] covariate C is a factor of as many levels (2 to 8, codes\n"
         "                      0, 1, ...) as shares given, the share of each level (summing\n"
         "                      to 1); its terms are dummy-coded against level 0 and the\n"
         "                      parameter files declare it in a names block (its --share\n"
         "                      entry is not used)\n"
         "  --model TEXT        model formula: '.', Vn, Vn*age, age*Vn, Vn*Vm joined by '+'\n"
         "                      (default '.' without covariates, else V1+...+VC)\n"
         "  --truth FILE        true parameters: a parameter block, one line per transition\n"
         "                      ('12 a b ...', ncovmodel numbers; '#' lines are comments),\n"
         "                      or a whole parameter file, whose first block is read\n"
         "                      (default: built-in old-age dynamics)\n"
         "  --weights MAX       integer weights drawn from 1..MAX and weight=1 in the\n"
         "                      parameter files (default: every weight 1, weight=0)\n"
         "  --seed S            random seed, 0 to 2^64-1 (default 1)\n"
         "  --stepm S           stepm of the parameter files, in months (default 1: the\n"
         "                      simulated model exactly)\n"
         "  --start MM/YYYY     month the first wave's fieldwork begins (default 01/1990)\n"
         "  --age-min A         youngest age at the first interview (default 50)\n"
         "  --age-max A         oldest age at the first interview (default 95)\n"
         "  --title WORD        title of the run (default: the base name of PREFIX)\n"
         "  --help              print this text\n"
         "\n"
         "Exit status: 0 when the three files are written; 2 after a bad option, an\n"
         "unreadable true-parameter file or a file that cannot be written.\n";
}

// Cuts after the last '/': "d/sim" gives "sim", a path without a slash is returned whole, and "d/"
// gives an empty string, which the --out check refuses.
std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// Accepts v only if from_chars consumes all of it and the number lies in lo..hi, both ends
// included. Thus "12a" fails because parsing stops at the 'a', and a number too large for T fails
// through r.ec. *out is written only on success.
template <typename T>
bool parse_integer(const std::string& name, const std::string& v, T lo, T hi, T* out,
                   std::string* err) {
  T x{};
  const char* end = v.data() + v.size();
  const auto r = std::from_chars(v.data(), end, x);
  if (v.empty() || r.ec != std::errc() || r.ptr != end || x < lo || x > hi) {
    *err = "--" + name + ": expected a whole number from " + std::to_string(lo) + " to " +
           std::to_string(hi) + ", found '" + v + "'";
    return false;
  }
  *out = x;
  return true;
}

// The range includes lo, and includes hi unless hi_open is set, as for --missing, where a share of
// exactly 1 is refused.
bool parse_real(const std::string& name, const std::string& v, double lo, double hi, bool hi_open,
                double* out, std::string* err) {
  char* end = nullptr;
  const double x = v.empty() ? 0.0 : std::strtod(v.c_str(), &end);
  // Writing the lower test as !(x >= lo) also refuses a NaN, which strtod can return and which
  // would pass a plain x < lo. Comparing end with the end of the text refuses trailing characters,
  // as in "0.5x".
  if (v.empty() || end != v.c_str() + v.size() || !(x >= lo) || x > hi || (hi_open && x == hi)) {
    *err = "--" + name + ": expected a number from " + std::to_string(lo) +
           (hi_open ? " up to (not including) " : " to ") + std::to_string(hi) + ", found '" + v +
           "'";
    return false;
  }
  *out = x;
  return true;
}

// An empty string is not a word, so options checked with this also refuse an empty value such as
// --model= gives.
bool is_word(const std::string& s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return false;
  return true;
}

// Decimal digits of a non-negative number: 0 gives 1 and 1000 gives 4.
int digits(long x) {
  int d = 1;
  while (x >= 10) {
    x /= 10;
    ++d;
  }
  return d;
}

}  // namespace

// An upper bound for the options given, without the line end; a buffer needs room for that on top.
int max_line_length(const SimOptions& opt) {
  // identifier, " c" per covariate, " weight", " mm/yyyy" birth and death,
  // then " mm/yyyy s" per wave with s at most two characters ("-1").
  const int weight = opt.max_weight > 0 ? digits(opt.max_weight) : 1;
  // The 16 is two dates of 8 characters with their blank, and the 11 is one such date plus " -1".
  // For n = 1000, no covariates, no weights and 4 waves: 4 + 0 + 1 + 1 + 16 + 44 = 66. Two
  // characters per covariate suffice because factor codes end at 7.
  return digits(opt.n) + 2 * opt.ncov + 1 + weight + 16 + 11 * opt.waves;
}

// Expects opt to hold the defaults on entry, since only the options present are stored. When an
// option is repeated the last value wins, and the lists of --share and --factor are emptied first
// rather than extended.
bool parse_options(int argc, const char* const* argv, SimOptions* opt, bool* help,
                   std::string* err) {
  *help = false;
  bool share_given = false;
  for (int a = 1; a < argc; ++a) {
    std::string arg = argv[a];
    // Help ends the parsing at once: later arguments are not read and the combinations are not
    // checked, so the caller must look at *help before using opt.
    if (arg == "--help" || arg == "-h") {
      *help = true;
      return true;
    }
    if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
      *err = "unexpected argument '" + arg + "' (options begin with --; see --help)";
      return false;
    }
    std::string name = arg.substr(2), value;
    // Splits at the first '=' only, so --factor=1=0.4,0.6 keeps "1=0.4,0.6" as its value.
    const std::size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    } else {
      // Lets an unknown name be reported as such before the next argument is taken as its value. A
      // new option needs an entry here as well as a branch below; without the entry it would work
      // only in the --name=value form.
      static const char* const kKnown[] = {"out",      "n",      "nlstate", "ndeath",  "waves",
                                           "interval", "jitter", "missing", "ncov",    "share",
                                           "factor",   "model",  "truth",   "weights", "seed",
                                           "stepm",    "start",  "age-min", "age-max", "title"};
      bool known = false;
      for (const char* k : kKnown) known = known || name == k;
      if (!known) {
        *err = "unknown option '--" + name + "' (see --help)";
        return false;
      }
      if (a + 1 >= argc) {
        *err = "option '--" + name + "' needs a value";
        return false;
      }
      // Takes the next argument whatever it looks like, even one beginning with "--", and steps a
      // past it.
      value = argv[++a];
    }
    bool ok = true;
    if (name == "out") {
      opt->out = value;
      // Only the last part of the path is tested, so directories may contain blanks. That part
      // becomes the data file name in the parameter files and the default title.
      if (!is_word(base_name(value)) || base_name(value).size() > 120) {
        *err =
            "--out: the file name must be one word without blanks, at most 120 characters, "
            "found '" +
            value + "'";
        return false;
      }
    } else if (name == "n") {
      // The type is spelled out because the limits are int literals while opt->n is a long, and
      // deduction would find two types for T.
      ok = parse_integer<long>(name, value, 1, 999999999, &opt->n, err);
    } else if (name == "nlstate") {
      ok = parse_integer(name, value, 1, 4, &opt->nlstate, err);
    } else if (name == "ndeath") {
      ok = parse_integer(name, value, 1, 2, &opt->ndeath, err);
    } else if (name == "waves") {
      ok = parse_integer(name, value, 2, 99, &opt->waves, err);
    } else if (name == "interval") {
      ok = parse_integer(name, value, 1, 240, &opt->interval, err);
    } else if (name == "jitter") {
      // 119 is the largest jitter that can pass the later check, as 2 * 119 = 238 is still below
      // the longest interval of 240.
      ok = parse_integer(name, value, 0, 119, &opt->jitter, err);
    } else if (name == "missing") {
      ok = parse_real(name, value, 0.0, 1.0, true, &opt->missing, err);
    } else if (name == "ncov") {
      ok = parse_integer(name, value, 0, 3, &opt->ncov, err);
    } else if (name == "share") {
      opt->share.clear();
      share_given = true;
      std::size_t start = 0;
      // Each piece runs to the next comma or to the end of the text. An empty piece, as after the
      // last comma of "0.3,", fails in parse_real, which ends the loop through ok.
      while (ok) {
        const std::size_t comma = value.find(',', start);
        double x = 0;
        ok = parse_real(name, value.substr(start, comma - start), 0.0, 1.0, false, &x, err);
        opt->share.push_back(x);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (name == "factor") {
      const std::size_t eq_at = value.find('=');
      // A message from parse_integer is replaced by the one below, which shows the whole expected
      // form.
      ok = eq_at != std::string::npos &&
           parse_integer(name, value.substr(0, eq_at), 1, 3, &opt->factor, err);
      if (!ok) {
        *err = "--factor: expected C=F,F[,...] with a covariate C of 1..3, found '" + value + "'";
        return false;
      }
      opt->factor_share.clear();
      std::size_t start = eq_at + 1;
      while (ok) {
        const std::size_t comma = value.find(',', start);
        double x = 0;
        ok = parse_real(name, value.substr(start, comma - start), 0.0, 1.0, false, &x, err);
        opt->factor_share.push_back(x);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (name == "model") {
      opt->model = value;
      if (!is_word(value)) {
        *err = "--model: the formula must be one word without blanks, found '" + value + "'";
        return false;
      }
    } else if (name == "truth") {
      // Not checked here: main opens the way to the file through read_truth_block, and an empty
      // value counts as no --truth.
      opt->truth = value;
    } else if (name == "weights") {
      ok = parse_integer(name, value, 1, 999, &opt->max_weight, err);
    } else if (name == "seed") {
      // from_chars takes no minus sign for an unsigned type, so -1 is refused instead of wrapping
      // round to a huge seed.
      ok = parse_integer<std::uint64_t>(name, value, 0, UINT64_MAX, &opt->seed, err);
    } else if (name == "stepm") {
      ok = parse_integer(name, value, 1, 120, &opt->stepm, err);
    } else if (name == "start") {
      const std::size_t slash = value.find('/');
      // The year is read only after a valid month, and a single-digit month such as 1/1990 is
      // accepted.
      ok = slash != std::string::npos &&
           parse_integer(name, value.substr(0, slash), 1, 12, &opt->start_month, err) &&
           parse_integer(name, value.substr(slash + 1), 1900, 2200, &opt->start_year, err);
      if (!ok)
        *err = "--start: expected MM/YYYY with a month 1..12 and a year 1900..2200, found '" +
               value + "'";
    } else if (name == "age-min") {
      ok = parse_integer(name, value, 0, 120, &opt->age_min, err);
    } else if (name == "age-max") {
      ok = parse_integer(name, value, 0, 120, &opt->age_max, err);
    } else if (name == "title") {
      opt->title = value;
      if (!is_word(value) || value.size() > 255) {
        *err = "--title: expected one word without blanks, at most 255 characters, found '" +
               value + "'";
        return false;
      }
    } else {
      *err = "unknown option '--" + name + "' (see --help)";
      return false;
    }
    if (!ok) return false;
  }

  // Combinations of values.
  if (!share_given) opt->share.assign(opt->ncov, 0.5);
  // One share stands for all covariates: --ncov 3 --share 0.3 becomes 0.3, 0.3, 0.3. Any other
  // mismatch in number is an error below.
  if (opt->share.size() == 1 && opt->ncov > 1) opt->share.assign(opt->ncov, opt->share[0]);
  if (static_cast<int>(opt->share.size()) != opt->ncov) {
    if (opt->ncov == 0)
      *err = "--share given, but there are no covariates (--ncov 0)";
    else
      *err = "--share: expected 1 or " + std::to_string(opt->ncov) + " values, found " +
             std::to_string(opt->share.size());
    return false;
  }
  // Runs after the loop because --ncov may follow --factor on the command line. A value of 0 or
  // less means that no factor was given.
  if (opt->factor > 0) {
    double sum = 0.0;
    for (const double x : opt->factor_share) sum += x;
    const int levels = static_cast<int>(opt->factor_share.size());
    if (opt->factor > opt->ncov) {
      *err = "--factor " + std::to_string(opt->factor) + ": there are " +
             std::to_string(opt->ncov) + " covariates (--ncov)";
      return false;
    }
    // The upper limit keeps the codes at 0..7, one character each, which max_line_length counts
    // on.
    if (levels < 2 || levels > 8) {
      *err = "--factor: expected the shares of 2 to 8 levels, found " + std::to_string(levels);
      return false;
    }
    // The tolerance absorbs binary rounding of decimal shares but not shortened ones: 0.333 three
    // times sums to 0.999 and is refused.
    if (std::fabs(sum - 1.0) > 1e-9) {
      *err =
          "--factor: the shares of the levels must sum to 1, found a sum of " + std::to_string(sum);
      return false;
    }
  }
  // Neighbouring interviews may each move J months towards the other, so 2J < M keeps them in
  // order: 24 months with J = 2 leaves at least 20. An interval of 3 with a jitter of 2 fails,
  // since 4 >= 3.
  if (2 * opt->jitter >= opt->interval) {
    *err = "--jitter " + std::to_string(opt->jitter) + " is too large for --interval " +
           std::to_string(opt->interval) + ": twice the jitter must be below the interval";
    return false;
  }
  if (opt->age_min >= opt->age_max) {
    *err = "--age-min " + std::to_string(opt->age_min) + " must be below --age-max " +
           std::to_string(opt->age_max);
    return false;
  }
  // Months from the first wave to the last with the jitter allowed for: 4 waves 24 months apart
  // with jitter 2 give 3 * 24 + 4 = 76.
  const int span = (opt->waves - 1) * opt->interval + 2 * opt->jitter;
  // Compared in months: an --age-max of 95 with a span of 76 gives 1140 + 76 = 1216, within the
  // limit of 1560.
  if (12 * opt->age_max + span > 12 * 130) {
    *err = "the oldest individual would be past age 130 at the last wave (--age-max " +
           std::to_string(opt->age_max) + ", " + std::to_string(opt->waves) + " waves " +
           std::to_string(opt->interval) + " months apart)";
    return false;
  }
  // Real years have to stay below 9999, which the data lines use with month 99 for an unknown
  // date.
  if (opt->start_year * 12 + opt->start_month + span > 9998 * 12) {
    *err = "the last wave would fall after the year 9998";
    return false;
  }
  // Done last, when --out is final. The base name has already passed a stricter check than --title
  // makes, so it needs no other.
  if (opt->title.empty()) opt->title = base_name(opt->out);
  return true;
}

}  // namespace movra::sim
