#include "report/fit_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../model/survey_fixture.h"
#include "../support/expect_close.h"
#include "../support/mem_sink.h"
#include "../support/scoped_temp_dir.h"
#include "config/model_formula.h"
#include "config/parameter_file.h"
#include "model/estimation.h"
#include "report_fixtures.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// A value printed with 6 decimals; the minimum reached by the minimiser;
// a number written and read back.
constexpr Tolerance kPrinted{.abs = 5e-6};
constexpr Tolerance kPointAtStop{.abs = 1e-4};
constexpr Tolerance kReadBack{.abs = 1e-12};

using fixture::make_model;
using fixture::make_survey;
using testing_report::MemFile;
using testsupport::MemSink;

std::string slurp(const std::string& name) {
  std::ifstream f(name);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool exists(const std::string& name) {
  struct stat sb;
  return lstat(name.c_str(), &sb) == 0;
}

// Runs each test in a fresh temporary directory (the files of the
// estimation are written in the working directory).
class FitFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.path();
    names_.optionfilefiname = "run1";
    names_.fileres = "rrun1.txt";
  }
  testsupport::ScopedTempCwd scratch_{"movra-fit"};
  std::string dir_;
  FileNames names_;
};

using fixture::two_live_states;
using fixture::zero_start;

// Two people, one interval each: 101 from state 1 to 2, 102 from 2 to death.
Survey two_people() {
  return make_survey({{{{70, 1}, {71, 2}}, {1}, {0}}, {{{60, 2}, {61, 3}}, {1}, {0}}}, 1);
}

TEST(FitReport, ResultParameterBlocksHaveTheParameterFileLayout) {
  const ModelDims dims = two_live_states(12);
  nr::Vector p = nr::vector(1, 8);
  nr::Vector delta = nr::vector(1, 8);
  nr::Matrix cov = nr::matrix(1, 8, 1, 8);
  for (int k = 1; k <= 8; ++k) {
    p[k] = k % 2 ? -k : 0.01 * k;
    delta[k] = k % 2 ? 1e-3 : 1e-5;
    for (int j = 1; j <= 8; ++j) cov[k][j] = 0.001 * k * j;
  }
  cov[8][8] = NAN;  // a missing variance prints as the missing token
  Settings s;
  s.title = "t1";
  s.datafile = "data.txt";
  s.lastobs = 500;
  s.firstpass = 1;
  s.lastpass = 3;
  s.ftol = 1e-8;
  s.stepm = 12;
  s.maxwav = 3;
  s.mle = 1;
  s.use_weights = 1;
  s.model = ".";
  Fit fit;
  fit.iterations = 7;
  fit.m2logl = 1234.5;
  MemFile res;
  MemSink sink;
  write_iterations_line(res.file(), fit);
  write_run_line(res.file(), s);
  write_parameters(res.file(), p, dims, sink.sink());
  write_scales(res.file(), delta, dims, sink.sink());
  write_covariance(res.file(), cov, 8, false, sink.sink());
  const std::string params =
      "# Parameters nlstate*nlstate*ncov a12*1 + b12 * age + ...\n"
      "12 -1.000000 0.020000 \n"
      "13 -3.000000 0.040000 \n"
      "21 -5.000000 0.060000 \n"
      "23 -7.000000 0.080000 \n";
  const std::string scales =
      "# Scales (for hessian or gradient estimation)\n"
      "12 1.00000e-03 1.00000e-05\n"
      "13 1.00000e-03 1.00000e-05\n"
      "21 1.00000e-03 1.00000e-05\n"
      "23 1.00000e-03 1.00000e-05\n";
  std::string covariance =
      "# Covariance matrix \n# 121 Var(a12)\n# 122 Cov(b12,a12) Var(b12)\n#   ...\n"
      "# 232 Cov(b23,a12)  Cov(b23,b12) ... Var (b23)\n";
  for (int i = 1; i <= 8; ++i) {
    covariance += spf("%3d", i);
    for (int j = 1; j <= i; ++j)
      covariance += i == 8 && j == 8 ? " NaNq" : spf(" %.5e", 0.001 * i * j);
    covariance += "\n";
  }
  EXPECT_EQ(res.text(),
            "#Number of iterations = 7, -2 Log likelihood = 1234.500000000000 \n"
            "title=t1 datafile=data.txt lastobs=500 firstpass=1 lastpass=3\n"
            "ftol=1.000000e-08 stepm=12 ncovcol=0 nlstate=2 ndeath=1 maxwav=3 mle= 0 weight=1\n"
            "model=.\n" +
                params + scales + covariance);
  std::string logcov = covariance;
  logcov.replace(logcov.find("NaNq"), 4, "NaNQ");
  EXPECT_EQ(sink.log(), params + scales + logcov);
  // Without mle = 1 the console gets no covariance matrix.
  EXPECT_EQ(sink.console(), params + scales);
  EXPECT_NE(covariance.find("  8 8.00000e-03"), std::string::npos);
  MemSink with_console;
  MemFile res2;
  write_covariance(res2.file(), cov, 8, true, with_console.sink());
  EXPECT_EQ(with_console.console(), covariance);
}

// The contributions file written from the likelihood's state after the
// start evaluations is the one funcone writes when it is handed the file.
TEST(FitReport, ContributionsFileEndsAtTheRescaledMinusTwoLogLikelihood) {
  struct Case {
    const char* name;
    Survey survey;
  };
  const Case kCases[] = {
      {"two people", two_people()},
      // Weights 1.5 and 1 (gsw = 2 of sw = 2.5), three intervals of one
      // person ending in a death, and one-month steps.
      {"weights and several intervals",
       make_survey({{{{70, 1}, {70 + 1 / 12.0, 2}}, {1}, {0}, 1.5},
                    {{{60, 2}, {61, 1}, {62, 2}, {63, 3}}, {12, 12, 12}, {0, 0, 0}, 1.0}},
                   1)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ModelDims dims = two_live_states(1);
    const CovTables cov = make_model(0, 0);
    Workspace w = make_workspace(dims);
    Fit fit = zero_start();
    for (int k = 1; k <= 8; ++k) fit.params.p[k] = k % 2 ? -2.0 - 0.1 * k : 0.01 * k;
    Likelihood lik = make_likelihood(c.survey, cov, dims, 1);
    MemSink sink;
    MemFile ours;
    ASSERT_TRUE(likelihood_at_start(lik, w, fit, sink.sink(), [&ours](const Likelihood& l) {
                  write_contributions(ours.file(), l);
                  return Status::ok();
                }).is_ok());
    // The running sums end at the evaluation's -2 log L, rescaled by the
    // whole sum of weights gsw instead of sw: the last field of the last
    // line, printed with six decimals.
    const std::string text = ours.text();
    const std::string last = text.substr(text.rfind(' ', text.size() - 2) + 1);
    EXPECT_CLOSE(std::stod(last), fit.m2logl_start * lik.sw / lik.gsw, kPrinted) << last;
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 3);
  }
}

TEST(ContributionsFile, HasOneLinePerIntervalWithRunningSums) {
  ModelDims dims;
  dims.stepm = 1;
  CovTables cov = make_model(0, 0);
  nr::Vector p = nr::vector(1, 8);
  p.fill(0.0);
  // Weights 1.5 and 1: sw = 2.5, so gsw = 2 and the columns are scaled by
  // gipmx / gsw = 2 / 2.
  Survey d = make_survey({{{{70, 1}, {70 + 1 / 12.0, 2}}, {1}, {0}, 1.5},
                          {{{60, 2}, {60 + 1 / 12.0, 3}}, {1}, {0}, 1.0}},
                         1);
  Likelihood lik = make_likelihood(d, cov, dims, 1);
  Workspace w = make_workspace(dims);
  lik.globpr = 0;
  const double first = funcone(lik, &p[1], w);
  EXPECT_EQ(lik.gipmx, 2);
  EXPECT_EQ(lik.gsw, 2.0);
  EXPECT_EQ(lik.sw, 2.5);

  lik.globpr = 1;
  const double second = funcone(lik, &p[1], w);
  EXPECT_EQ(first, second);
  EXPECT_EQ(lik.gsw, 2.0);  // kept from the first call
  MemFile f;
  write_contributions(f.file(), lik);
  const std::string text = f.text();
  EXPECT_EQ(text,
            "#individual(line's_record) s1 s2 wave# effective_wave# number_of_matrices_product "
            "pij weight -2ln(pij)*weight 0pij_x 0pij_(x-stepm) "
            "cumulating_loglikeli_by_health_state(reweighted=-2ll*weightXnumber_of_contribs/"
            "sum_of_weights) and_total\n"
            "#num_i i s1 s2 mi mw dh likeli weight 2wlli out sav  -2*gipw/gsw*weight*ll[1]++ "
            "-2*gipw/gsw*weight*ll[2]++ -2*gipw/gsw*weight*ll(total)\n"
            "      101      1 1 2 1 1   1   0.333333 1.5000  -3.295837   0.333333   0.000000    "
            "3.295837  -0.000000   3.295837\n"
            "      102      2 2 3 1 1   1   0.333333 1.0000  -2.197225   0.333333   0.000000    "
            "3.295837   2.197225   5.493061\n");
}

// The contributions file one line at a time through File::pf: the
// reference of the writer, which formats blocks of individuals on threads.
std::string contributions_line_by_line(const Likelihood& lik) {
  const Survey& data = *lik.data;
  const int nlstate = lik.dims.nlstate;
  MemFile f;
  File& out = f.file();
  out.pf(
      "#individual(line's_record) s1 s2 wave# effective_wave# number_of_matrices_product pij "
      "weight -2ln(pij)*weight 0pij_x 0pij_(x-stepm) "
      "cumulating_loglikeli_by_health_state(reweighted=-2ll*weightXnumber_of_contribs/"
      "sum_of_weights) and_total\n");
  out.pf("#num_i i s1 s2 mi mw dh likeli weight 2wlli out sav ");
  for (int k = 1; k <= nlstate; ++k) out.pf(" -2*gipw/gsw*weight*ll[%d]++", k);
  out.pf(" -2*gipw/gsw*weight*ll(total)\n");
  std::vector<double> ll(static_cast<std::size_t>(nlstate) + 1, 0.0);
  for (int i = 1; i <= data.imx; ++i) {
    int slot = lik.first[i];
    const double wi = data.weight[i];
    for (int mi = 1; mi < data.wav[i]; ++mi, ++slot) {
      const int a = data.mw[mi][i];
      const int s1 = data.s[a][i];
      const int s2 = data.s[data.mw[mi + 1][i]][i];
      const double lli = lik.lambda[slot];
      ll[static_cast<std::size_t>(s1)] += 2 * wi * lli;
      out.pf("%9ld %6d %1d %1d %1d %1d %3d %10.6f %6.4f %10.6f %10.6f %10.6f ", data.num[i], i, s1,
             s2, mi, a, data.dh[mi][i], std::exp(lli), wi, 2 * wi * lli, lik.pout[slot],
             lik.qout[slot]);
      double total = 0.0;
      for (int k = 1; k <= nlstate; ++k) {
        const double v =
            -ll[static_cast<std::size_t>(k)] * static_cast<double>(lik.gipmx) / lik.gsw;
        total += v;
        out.pf(" %10.6f", v);
      }
      out.pf(" %10.6f\n", total);
    }
  }
  return f.text();
}

// 5,000 people span three blocks of lines; a contribution that is not a
// number and a probability that is infinite show as the missing-value
// token from where they occur; ties and wide values are rounded and padded
// as printf does. Every thread count writes the reference's bytes.
TEST(ContributionsFile, BlocksOnThreadsGiveTheBytesOfOneLineAtATime) {
  const double truth[8] = {-4.5, 0.02, -9.0, 0.06, -2.0, -0.02, -8.0, 0.06};
  fixture::SimSetup setup;
  setup.n = 5000;
  setup.nwaves = 3;
  setup.seed = 3;
  const ModelDims monthly = two_live_states(1);
  const CovTables cov = make_model(0, 0);
  Survey d = fixture::simulate_survey(setup, truth, monthly, cov);
  for (int i = 1; i <= d.imx; ++i) d.weight[i] = 0.5 + (i % 5) * 0.25;
  Likelihood lik = make_likelihood(d, cov, monthly, 1, 1);
  Workspace w = make_workspace(monthly);
  lik.globpr = 0;
  funcone(lik, truth, w);
  lik.globpr = 1;
  funcone(lik, truth, w);
  ASSERT_GT(lik.ncontrib, 7000);
  lik.lambda[4100] = NAN;
  lik.pout[7000] = INFINITY;
  // Values whose sixth decimal is a tie or beyond the field's width.
  const double kTricky[] = {5e-7, 2.5e-6, -1e-9, -0.0, 0.1234565, 1e20, 123456789.1234565, -2.5e-7};
  int slot = 10;
  for (const double v : kTricky) lik.qout[slot++] = v;
  const std::string expected = contributions_line_by_line(lik);
  ASSERT_NE(expected.find("NaNq"), std::string::npos);
  for (const int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    set_likelihood_threads(lik, threads);
    MemFile f;
    write_contributions(f.file(), lik);
    EXPECT_EQ(f.text(), expected);
  }
}

TEST_F(FitFiles, ContributionsFileIsWrittenAndLinkedFromTheReport) {
  const ModelDims dims = two_live_states(12);
  const Survey d = two_people();
  const CovTables cov = make_model(0, 0);
  Likelihood lik = make_likelihood(d, cov, dims, 1);
  Workspace w = make_workspace(dims);
  Fit fit = zero_start();
  MemFile htm;
  MemSink sink;
  const Status st = likelihood_at_start(lik, w, fit, sink.sink(), [&](const Likelihood& l) {
    return write_contributions_file(names_, l, htm.file(), sink.sink());
  });
  EXPECT_TRUE(st.is_ok());
  EXPECT_EQ(htm.text(),
            "\n<br>File of contributions to the likelihood: <a "
            "href=\"run1/ilkrrun1.txt\">run1/ilkrrun1.txt</a><br>\n");
  const std::string ilk = slurp("ilkrrun1.txt");
  EXPECT_EQ(std::count(ilk.begin(), ilk.end(), '\n'), 4);
  EXPECT_NE(ilk.find("      102      2 2 3 1 1   1   0.333333"), std::string::npos);
  EXPECT_EQ(sink.log(), "");
}

TEST_F(FitFiles, AContributionsFileThatCannotBeCreatedIsReportedAndSkipped) {
  const ModelDims dims = two_live_states(12);
  const Survey d = make_survey({{{{70, 1}, {71, 2}}, {1}, {0}}}, 1);
  const CovTables cov = make_model(0, 0);
  Likelihood lik = make_likelihood(d, cov, dims, 1);
  Workspace w = make_workspace(dims);
  Fit fit = zero_start();
  std::filesystem::create_directory("ilkrrun1.txt");  // in the way of the file
  MemFile htm;
  MemSink sink;
  const Status st = likelihood_at_start(lik, w, fit, sink.sink(), [&](const Likelihood& l) {
    return write_contributions_file(names_, l, htm.file(), sink.sink());
  });
  EXPECT_TRUE(st.is_ok());
  const std::string console = sink.console();
  const std::size_t problem = console.find("Problem with resultfile: ilkrrun1.txt\n");
  ASSERT_NE(problem, std::string::npos);
  EXPECT_GT(console.find("Second Likeli="), problem);  // the run goes on
  EXPECT_EQ(sink.log(), "Problem with resultfile: ilkrrun1.txt\n");
  EXPECT_EQ(htm.text(), "");  // no link to a file that was not written
}

TEST_F(FitFiles, IterationsFileHasItsHeadingAndOneRowPerIteration) {
  MemSink sink;
  IterationsFile pow(names_, two_live_states(12), sink.sink());
  EXPECT_FALSE(exists("powrrun1.txt"));  // nothing before begin()
  pow.begin();
  nr::Vector p = nr::vector(1, 8);
  p.fill(0.0);
  pow.iteration(1, 22.0, 25, p, 8);
  // Each row is flushed as it is written, so the file shows the progress,
  // under its temporary name until the file is complete.
  EXPECT_FALSE(exists("powrrun1.txt"));
  EXPECT_EQ(slurp(".powrrun1.txt.partial"),
            "# Powell\n# iter -2*LL p12 p13 p21 p23\n1 22.000000000000 25 0.000000000000 "
            "0.000000000000 0.000000000000 0.000000000000 0.000000000000 0.000000000000 "
            "0.000000000000 0.000000000000\n");
  for (int k = 1; k <= 8; ++k) p[k] = k / 3.0;
  pow.iteration(2, 3.25, 30, p, 8);
  ASSERT_TRUE(pow.end().is_ok());
  EXPECT_FALSE(exists(".powrrun1.txt.partial"));
  const std::string text = slurp("powrrun1.txt");
  EXPECT_EQ(text.substr(text.find("\n2 ")),
            "\n2 3.250000000000 30 0.333333333333 0.666666666667 1.000000000000 1.333333333333 "
            "1.666666666667 2.000000000000 2.333333333333 2.666666666667\n");
  EXPECT_EQ(sink.console(), "");
}

// A bowl with its minimum 1 at p[k] = k.
double bowl(const double* p1) {
  double v = 1;
  for (int k = 0; k < 8; ++k) v += (p1[k] - (k + 1)) * (p1[k] - (k + 1));
  return v;
}

TEST_F(FitFiles, MaximisationGoesOnWithoutAnIterationsFileThatCannotBeCreated) {
  std::filesystem::create_directory("powrrun1.txt");  // in the way of the file
  Fit fit = zero_start();
  MemSink sink;
  IterationsFile pow(names_, two_live_states(12), sink.sink());
  TimeVal start = now(), curr = start;
  const Objective f = bowl;
  const Status st = mlikeli(fit, 1e-10, f, start, curr, pow.hooks(), sink.sink());
  ASSERT_TRUE(st.is_ok());
  for (int k = 1; k <= 8; ++k) EXPECT_CLOSE(fit.params.p[k], k, kPointAtStop);
  EXPECT_EQ(sink.console().rfind("Powell\nProblem with resultfile: powrrun1.txt\n", 0), 0u);
  EXPECT_EQ(sink.log().rfind("Powell\nProblem with resultfile: powrrun1.txt\n", 0), 0u);
  EXPECT_NE(sink.console().find("\n#Number of iterations = "), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory("powrrun1.txt"));
}

// A result file that cannot be written (a link to /dev/full) is removed, the
// failure is said on the console and in the log, and the step returns the
// failure status.
TEST_F(FitFiles, AFileThatCannotBeWrittenIsRemovedAndFailsTheStep) {
  const ModelDims dims = two_live_states(12);
  const Survey d = two_people();
  const CovTables cov = make_model(0, 0);
  struct Case {
    const char* file;
    std::function<Status(Sink& out, File& htm)> run;
  };
  const Case kCases[] = {
      {"ilkrrun1.txt",
       [&](Sink& out, File& htm) {
         Likelihood lik = make_likelihood(d, cov, dims, 1);
         Workspace w = make_workspace(dims);
         Fit fit = zero_start();
         return likelihood_at_start(lik, w, fit, out, [&](const Likelihood& l) {
           return write_contributions_file(names_, l, htm, out);
         });
       }},
      {"powrrun1.txt",
       [&](Sink& out, File&) {
         Fit fit = zero_start();
         IterationsFile pow(names_, dims, out);
         TimeVal start = now(), curr = start;
         const Objective f = bowl;
         return mlikeli(fit, 1e-10, f, start, curr, pow.hooks(), out);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(symlink("/dev/full", c.file), 0);
    MemSink sink;
    MemFile htm;
    const Status st = c.run(sink.sink(), htm.file());
    EXPECT_EQ(st.kind, Status::Kind::kExit);
    EXPECT_EQ(st.code, ExitStatus::kFailure);
    // The reason is the system's ("No space left on device", or "write
    // error" when an earlier flush already failed).
    const std::string says = std::string("Problem writing result file ") + c.file + ": ";
    const std::string removed = "; the incomplete file was removed\n";
    for (const std::string& text : {sink.console(), sink.log()}) {
      const std::size_t at = text.find(says);
      ASSERT_NE(at, std::string::npos) << text;
      EXPECT_EQ(text.find(removed, at), text.find('\n', at) + 1 - removed.size()) << text;
    }
    EXPECT_FALSE(exists(c.file));
    EXPECT_EQ(htm.text(), "");  // no link to an incomplete file
  }
}

// Written from a fit, the result parameter file reads back as a parameter
// file with mle = 0 that gives the same parameters (to the six decimals of
// "%f"), scales and covariances (to the six digits of "%.5e"), and the same
// -2 log likelihood by the funcone formulas as the fit's by func.
TEST_F(FitFiles, TheResultParameterFileReadsBackAsAParameterFile) {
  const ModelDims dims = two_live_states(1);
  const CovTables cov = make_model(0, 0);
  const double kTruth[8] = {-6.0, 0.02, -10.5, 0.06, -3.0, -0.02, -9.0, 0.06};
  Fit fit;
  Parameters& par = fit.params;
  par.npar = 8;
  par.p = nr::vector(1, 8);
  par.delta = nr::vector(1, 8);
  par.covmat = nr::matrix(1, 8, 1, 8);
  // Six decimals at most, so that "%f" prints each estimate exactly.
  for (int i = 1; i <= 8; ++i) {
    par.p[i] = kTruth[i - 1] + 0.001234 * i;
    par.delta[i] = 1e-4 * i;
    for (int j = 1; j <= 8; ++j) par.covmat[i][j] = i == j ? 0.0123456 * i : 1.23456e-4;
  }
  fixture::SimSetup setup;
  setup.n = 500;
  setup.nwaves = 2;
  setup.gap_months = 6;
  setup.stepm = 1;
  setup.seed = 20031;
  const Survey d = fixture::simulate_survey(setup, kTruth, dims, cov);
  Workspace w = make_workspace(dims);
  Likelihood lik = make_likelihood(d, cov, dims, 1);
  fit.iterations = 12;
  fit.m2logl = func(lik, &par.p[1], w);
  Settings set;
  set.title = "recovery";
  set.datafile = "sim.txt";
  set.lastobs = setup.n;
  set.firstpass = 1;
  set.lastpass = 2;
  set.ftol = 1e-6;
  set.stepm = 1;
  set.maxwav = 2;
  set.mle = 1;
  set.model = ".";
  {
    MemSink sink;
    File res("rrun1.par", "w");
    res.pf("#%s\n", kVersion);
    write_iterations_line(res, fit);
    write_run_line(res, set);
    write_parameters(res, par.p, dims, sink.sink());
    write_scales(res, par.delta, dims, sink.sink());
    write_covariance(res, par.covmat, 8, true, sink.sink());
    ASSERT_TRUE(close_result(res, sink.sink()).is_ok());
  }
  const std::string text = slurp("rrun1.par");
  EXPECT_EQ(text.find(spf("#%s\n#Number of iterations = 12, ", kVersion)), 0u);
  EXPECT_NE(text.find(spf(", -2 Log likelihood = %.12f \n", fit.m2logl)), std::string::npos);

  FileNames again;
  ASSERT_EQ(split_names("rrun1.par", dir_, &again), SplitStatus::kOk);
  MemSink reader;
  ParFile pf;
  File ficparo;
  Settings set2;
  CovTables cov2;
  Parameters par2;
  Status rd = open_parameter_file(again, pf, ficparo, reader.sink());
  if (rd.is_ok()) rd = read_parameter_header(pf, ficparo, reader.sink(), set2);
  if (rd.is_ok()) count_model_terms(set2, cov2.terms);
  if (rd.is_ok())
    rd = read_parameter_blocks(set2, cov2.terms.ncovmodel, pf, ficparo, reader.sink(), par2);
  ASSERT_TRUE(rd.is_ok()) << reader.log();
  EXPECT_EQ(set2.mle, 0);
  ASSERT_EQ(par2.npar, 8);
  for (int k = 1; k <= 8; ++k) {
    SCOPED_TRACE(k);
    EXPECT_CLOSE(par2.p[k], par.p[k], kReadBack);
    EXPECT_NEAR(par2.delta[k], par.delta[k], 1e-5 * par.delta[k]);
    EXPECT_NEAR(par2.covmat[k][k], par.covmat[k][k], 1e-5 * par.covmat[k][k]);
    EXPECT_NEAR(par2.covmat[k][1], par.covmat[k][1], 1e-5 * par.covmat[k][1]);
  }
  Likelihood fed = make_likelihood(d, cov, dims, set2.mle);
  const double refed = funcone(fed, &par2.p[1], w);
  constexpr double kLogLikelihoodRel = 1e-9;
  EXPECT_NEAR(refed, fit.m2logl, kLogLikelihoodRel * fit.m2logl);
}

}  // namespace
}  // namespace movra
