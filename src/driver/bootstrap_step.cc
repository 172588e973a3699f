/*
 * Obtains the bootstrap replicates of a run and turns them into intervals, or joins parts computed
 * by separate runs. bootstrap_step takes the replicates from a merge, fits one share and ends the
 * run, or has them fitted through shared_replicates; only a full set reaches bootstrap_intervals.
 * merge_bootstrap_main checks the part files, parses the arguments they record and starts that run
 * again with the joined replicates in options.merge, which brings control back to the merge branch
 * of bootstrap_step. A fingerprint computed on each run ties the parts to the run that uses them.
 */
#include "driver/bootstrap_step.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "base/partial_files.h"
#include "driver/mpi_share.h"
#include "driver/run.h"
#include "forecast/bootstrap.h"
#include "model/fitted_model.h"
#include "report/bootstrap_files.h"

namespace movra {
namespace {

// hardware_concurrency may return 0 when the count is unknown; the clamp then gives 1, and at most
// 16 on large machines. A count asked for in the options is not capped.
int thread_count(const RunOptions& options) {
  const unsigned hw = std::thread::hardware_concurrency();
  return options.threads > 0 ? options.threads : std::clamp(static_cast<int>(hw), 1, 16);
}

// The arguments of a run without its --part K/N.
std::vector<std::string> without_part(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // What follows `--` is no longer an option, so it is copied as it stands, `--` included, even
    // if it reads `--part`.
    if (args[i] == "--") {
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    // This form takes two arguments, so the value is skipped too: `--part 2/4 x` leaves `x`.
    if (args[i] == "--part") {
      ++i;
      continue;
    }
    if (args[i].starts_with("--part=")) continue;
    out.push_back(args[i]);
  }
  return out;
}

// The numbers (1-based) of the replicates in `v`, "r1, r2, ..." with at
// most ten shown.
std::string replicate_list(const std::vector<int>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size() && i < 10; ++i)
    s += (i ? ", " : "") + std::to_string(v[i] + 1);
  if (v.size() > 10) s += ", ...";
  return s;
}

}  // namespace

int strata_column(const std::string& name, int ncovcol, const RunLabels& labels) {
  // The length test keeps a lone `V` out, since all_of is true on an empty range. A number outside
  // 1..ncovcol falls through to the covariate names instead of failing here.
  if (name.size() > 1 && (name[0] == 'V' || name[0] == 'v') &&
      std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // A number too large for long comes back as LONG_MAX, which the range test refuses.
    const long n = std::strtol(name.c_str() + 1, nullptr, 10);
    if (n >= 1 && n <= ncovcol) return static_cast<int>(n);
  }
  for (const CovariateInfo& c : labels.covariates)
    if (!c.name.empty() && c.name == name && c.column >= 1 && c.column <= ncovcol) return c.column;
  return 0;
}

Status bootstrap_step(const RunOptions& options, const Inputs& inputs, const Model& model,
                      const ObservedPrevalence& period, double dateintmean, const Fit& fit,
                      Derived& derived, Sink& out) {
  if (options.bootstrap <= 0) return Status::ok();
  const Settings& set = inputs.settings;
  const Survey& survey = inputs.survey;
  // Tested before --strata, so a run without estimates goes on even when the strata name is wrong.
  if (!has_estimates(FittedModel{model.dims, model.cov, fit.params})) {
    out.alert_and_log("Bootstrap: none, the run has no estimates\n");
    return Status::ok();
  }
  int column = 0;
  if (!options.strata.empty()) {
    column = strata_column(options.strata, set.ncovcol, inputs.labels);
    if (column == 0) {
      out.alert_and_log(
          "Option '--strata %s': no covariate column of that name: expected V1 to V%d or a "
          "covariate name of the names block\n",
          options.strata.c_str(), set.ncovcol);
      return Status::exit_prompt();
    }
  }
  const int npar = model.dims.npar();
  // The arrays are used from index 1, hence the addresses of element 1; with no individuals a null
  // pointer is passed instead of the address of a weight. Parts and merge compute this value by
  // the same call, so it can be compared between runs.
  const std::uint64_t run =
      bootstrap_fingerprint(&fit.params.p[1], npar, survey.imx > 0 ? &survey.weight[1] : nullptr,
                            survey.imx, options.bootstrap, options.seed, column);
  BootstrapRequest req;
  req.replicates = options.bootstrap;
  req.seed = options.seed;
  req.strata_column = column;
  req.threads = thread_count(options);
  // A setting of 0 or less is not handed on to the replicates; they are fitted with 1.
  req.mle = set.mle > 0 ? set.mle : 1;
  req.ftol = set.ftol;

  const DerivedInputs in{model.dims, model.cov, set, period, dateintmean};
  std::vector<Replicate> reps;
  if (options.merge) {
    // The rerun has computed its own fingerprint from the inputs as they are now, so data changed
    // since the parts were fitted is caught here, as is a count of replicates other than B.
    if (options.merge->run != run ||
        static_cast<int>(options.merge->reps.size()) != options.bootstrap) {
      out.alert_and_log(
          "merge-bootstrap: the parts are of another run: the estimates, the data, the seed, "
          "B or the strata of this run differ from theirs\n");
      return Status::exit(ExitStatus::kFailure);
    }
    reps = options.merge->reps;
  } else if (options.part_count > 0) {
    int first = 0, last = 0;
    // first and last are a zero-based half-open range: first 10 and last 20 mean ten replicates,
    // shown to the user as 11 to 20.
    part_range(options.bootstrap, options.part, options.part_count, &first, &last);
    BootstrapPart part;
    part.run = run;
    part.replicates = options.bootstrap;
    part.seed = options.seed;
    part.part = options.part;
    part.parts = options.part_count;
    // Recorded without --part because the merge replays these arguments as one whole run, and
    // because they must be equal in all parts.
    part.arguments = without_part(options.arguments);
    part.reps =
        bootstrap_replicates(survey, model.cov, model.dims, fit.params, fit.map, req, first, last);
    const std::string name = "bootstrap-part-" + std::to_string(options.part) + "-of-" +
                             std::to_string(options.part_count) + ".csv";
    const Status s = write_bootstrap_part(name, part, model.dims, out);
    if (!s.is_ok()) return s;
    int failed = 0;
    for (const Replicate& r : part.reps) failed += r.failed ? 1 : 0;
    out.progress(
        "Bootstrap part %d of %d: replicates %d to %d of %d (seed %llu), %d failed, in %s\n",
        options.part, options.part_count, first + 1, last, options.bootstrap,
        static_cast<unsigned long long>(options.seed), failed, name.c_str());
    // An exit status, not Status::ok(): the run must stop here, since intervals over one share
    // would be wrong for the whole.
    return Status::exit(ExitStatus::kOk);
  } else {
    std::string why;
    // Only kJoined leaves the replicates in reps and goes on. After kSent this process has nothing
    // left to compute and ends with success.
    switch (shared_replicates(survey, in, fit.params, fit.map, req, run, &reps, &why)) {
      case ShareOutcome::kJoined:
        break;
      case ShareOutcome::kSent:
        return Status::exit(ExitStatus::kOk);
      case ShareOutcome::kFailed:
        out.alert_and_log("Bootstrap: %s\n", why.c_str());
        return Status::exit(ExitStatus::kFailure);
    }
  }
  derived.boot = bootstrap_intervals(in, fit.params, reps, req.threads);
  // strata_of is called for its count alone; its result is dropped.
  int nstrata = 1;
  (void)strata_of(survey, column, &nstrata);
  derived.boot.seed = options.seed;
  derived.boot.strata = nstrata;
  // A replicate whose fit failed keeps its record, without estimates.
  for (Replicate& r : reps)
    if (!r.failed &&
        std::find(derived.boot.failed_replicates.begin(), derived.boot.failed_replicates.end(),
                  r.r) != derived.boot.failed_replicates.end()) {
      // These replicates were fitted, but bootstrap_intervals put them on its failed list. Marking
      // them here, after the intervals and before reps is moved, keeps the CSV in step with the
      // counts reported.
      r.failed = true;
      r.why = "derived tables of another shape";
      r.p.clear();
    }
  // reps is given away here; the lines below read derived.boot and derived.boot_reps.
  derived.boot_reps = std::move(reps);
  const std::string strata =
      column == 0 ? "" : ", " + std::to_string(nstrata) + " strata of V" + std::to_string(column);
  out.progress("Bootstrap: %d replicates (seed %llu%s), %d failed\n", derived.boot.replicates,
               static_cast<unsigned long long>(options.seed), strata.c_str(), derived.boot.failed);
  if (derived.boot.failed > 0)
    out.alert_and_log(
        "Bootstrap: %d of %d replicates failed (replicates %s; see "
        "csv/bootstrap_replicates.csv): the intervals are over the %d others\n",
        derived.boot.failed, derived.boot.replicates,
        replicate_list(derived.boot.failed_replicates).c_str(),
        derived.boot.replicates - derived.boot.failed);
  return write_bootstrap_replicates_csv(derived.boot_reps, model.dims, out);
}

ExitStatus merge_bootstrap_main(const std::vector<std::string>& args, std::FILE* out,
                                std::FILE* err) {
  if (args.empty()) {
    std::fprintf(err,
                 "movra merge-bootstrap: no part file given\n"
                 "Usage: movra merge-bootstrap PART...\n");
    return ExitStatus::kUsage;
  }
  // Sized once and never grown, because by_number keeps pointers to its elements.
  std::vector<BootstrapPart> parts(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string why;
    if (!read_bootstrap_part(args[i], &parts[i], &why)) {
      std::fprintf(err, "movra merge-bootstrap: %s\n", why.c_str());
      return ExitStatus::kUsage;
    }
  }
  // The first part given is the reference; each part equal to it is also equal to the others.
  const BootstrapPart& a = parts[0];
  std::map<int, const BootstrapPart*> by_number;
  for (const BootstrapPart& p : parts) {
    if (p.run != a.run || p.replicates != a.replicates || p.seed != a.seed || p.parts != a.parts ||
        p.npar != a.npar || p.arguments != a.arguments) {
      std::fprintf(err,
                   "movra merge-bootstrap: %s is a part of another run than %s (its data, "
                   "options, seed, B or number of parts differ)\n",
                   p.file.c_str(), a.file.c_str());
      return ExitStatus::kUsage;
    }
    const auto [at, inserted] = by_number.emplace(p.part, &p);
    if (!inserted) {
      std::fprintf(err, "movra merge-bootstrap: part %d of %d given twice: %s and %s\n", p.part,
                   p.parts, at->second->file.c_str(), p.file.c_str());
      return ExitStatus::kUsage;
    }
    // The share is worked out again from K and N, and the replicates must be exactly first to last
    // - 1 in order. A truncated or reordered file fails here.
    int first = 0, last = 0;
    part_range(p.replicates, p.part, p.parts, &first, &last);
    bool ok = static_cast<int>(p.reps.size()) == last - first;
    for (std::size_t k = 0; ok && k < p.reps.size(); ++k)
      ok = p.reps[k].r == first + static_cast<int>(k);
    if (!ok) {
      std::fprintf(err,
                   "movra merge-bootstrap: %s: part %d of %d should hold replicates %d to %d\n",
                   p.file.c_str(), p.part, p.parts, first + 1, last);
      return ExitStatus::kUsage;
    }
  }
  // Run after the loop above has refused duplicates, so the number named is truly absent from the
  // files given.
  for (int k = 1; k <= a.parts; ++k)
    if (!by_number.count(k)) {
      std::fprintf(err,
                   "movra merge-bootstrap: part %d of %d (bootstrap-part-%d-of-%d.csv) is "
                   "missing\n",
                   k, a.parts, k, a.parts);
      return ExitStatus::kUsage;
    }
  auto given = std::make_shared<BootstrapGiven>();
  given->run = a.run;
  // The map goes by part number, so files given as 3, 1, 2 are joined as 1, 2, 3.
  for (const auto& [k, p] : by_number)
    given->reps.insert(given->reps.end(), p->reps.begin(), p->reps.end());

  std::vector<std::string> argv_text = {"movra"};
  argv_text.insert(argv_text.end(), a.arguments.begin(), a.arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of argv_text, which must not change or go out of scope while argv
  // is in use.
  for (std::string& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);
  // The count leaves out the closing null pointer, as main's argc does.
  CommandLine cl = parse_command_line(static_cast<int>(argv_text.size()), argv.data());
  // The recorded arguments must parse to a run with the same B and no --part; otherwise the run
  // would fit a share again or refuse the joined replicates.
  if (cl.action != CommandLine::Action::kRun || cl.options.bootstrap != a.replicates ||
      cl.options.part_count != 0) {
    std::fprintf(err,
                 "movra merge-bootstrap: %s: the arguments it records are not a bootstrap "
                 "run%s%s\n",
                 a.file.c_str(), cl.error.empty() ? "" : ": ", cl.error.c_str());
    return ExitStatus::kUsage;
  }
  // bootstrap_step finds the replicates here and compares their fingerprint with that of the rerun
  // before using them.
  cl.options.merge = given;
  // The parts ran without questions; so does their join.
  if (cl.options.parameter_file) cl.options.batch = true;
  // The run writes files: an interrupt removes their temporary names.
  install_interrupt_cleanup();
  return run_main(cl.options, stdin, out);
}

}  // namespace movra
