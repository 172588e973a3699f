// The result files of the stable prevalence and of the one-step
// probabilities when they cannot be created or cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "../indicators/fixtures.h"
#include "../support/mem_file.h"
#include "../support/mem_sink.h"
#include "report/probability_files.h"
#include "report/stable_prevalence_files.h"

namespace movra {
namespace {

using testing_fixtures::dims_of;
using testing_fixtures::no_covariates;
using testsupport::MemFile;
using testsupport::MemSink;

// The tables of a small model (2 live states, 1 death, no covariate) at
// ages 60..61, enough rows to be written, and the report streams.
struct Tables {
  Tables() {
    const ModelDims dims = dims_of(2, 1, 2, 12);
    Workspace w = make_workspace(dims);
    const Parameters pr = testing_fixtures::dense_covariance_model(1e-4);
    pl = stable_prevalence(dims, no_covariates(), &pr.p[1], 60, 61, w);
    pij = hstep_probabilities(dims, no_covariates(), &pr.p[1], 60, 61, w);
    vpl = stable_prevalence_variance(pr, dims, no_covariates(), 60, 61, w);
    onestep = varprob(pr, dims, no_covariates(), 60, 61, w);
    names.optionfilefiname = "run1";
    names.fileres = "rx.txt";
    names.optionfilehtmcov = "run1-cov.htm";
  }
  StablePrevalenceTable pl;
  HstepTable pij;
  StablePrevalenceVarianceTable vpl;
  OneStepProbabilities onestep;
  FileNames names;
  MemFile gp, htm, htmcov;
};

using Writer = Status (*)(Tables&, Sink&);

Status write_pl(Tables& t, Sink& out) {
  return write_stable_prevalence_file(t.names.fileres, t.pl, no_covariates(), out);
}
Status write_pij(Tables& t, Sink& out) {
  return write_hstep_probability_file(t.names.fileres, t.pij, no_covariates(), out);
}
Status write_vpl(Tables& t, Sink& out) {
  return write_stable_prevalence_variance_file(t.names.fileres, t.vpl, no_covariates(), out);
}
Status write_prob(Tables& t, Sink& out) {
  return write_one_step_probability_files(t.names, t.onestep, no_covariates(), t.gp.file(),
                                          t.htm.file(), t.htmcov.file(), out);
}

TEST(ProbabilityResultFiles, AFileThatCannotBeCreatedKeepsItsMessageAndStatus) {
  // A directory stands where the file should be created.
  struct Case {
    const char* file;
    Writer write;
    const char* console;  // what the console starts with
    const char* log;      // what the log starts with
    Status::Kind kind;
    ExitStatus code;
    const char* written;  // a file written in full beside it, or ""
  };
  const Case kCases[] = {
      {"plrx.txt", write_pl, "Problem with stable prevalence resultfile: plrx.txt\n", "",
       Status::Kind::kExitPrompt, ExitStatus::kOk, ""},
      {"pijrx.txt", write_pij, "Problem with Pij resultfile: pijrx.txt\n", "",
       Status::Kind::kExitPrompt, ExitStatus::kOk, ""},
      {"vplrx.txt", write_vpl,
       "Problem with variance of stable prevalence  resultfile: vplrx.txt\n", "",
       Status::Kind::kExit, ExitStatus::kFailure, ""},
      // A prob file is skipped and the run goes on.
      {"probrx.txt", write_prob,
       "Problem with resultfile: probrx.txt\nComputing standard deviation",
       "Problem with resultfile: probrx.txt\nComputing standard deviation", Status::Kind::kOk,
       ExitStatus::kOk, "probcovrx.txt"},
      {"probcorrx.txt", write_prob,
       "Problem with resultfile: probcorrx.txt\nComputing standard deviation",
       "Problem with resultfile: probcorrx.txt\nComputing standard deviation", Status::Kind::kOk,
       ExitStatus::kOk, "probrx.txt"},
  };
  Tables t;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    testing_fixtures::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(mkdir(c.file, 0755), 0);
    MemSink ms;
    const Status s = c.write(t, ms.sink());
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.code, c.code);
    EXPECT_EQ(ms.console().rfind(c.console, 0), 0u) << ms.console();
    EXPECT_EQ(ms.log().rfind(c.log, 0), 0u) << ms.log();
    if (*c.written != 0) {
      EXPECT_NE(testing_fixtures::slurp(c.written).find("\n61 "), std::string::npos);
    }
  }
}

TEST(ProbabilityResultFiles, AFileThatCannotBeWrittenIsRemovedAndEndsTheRunWithTheFailureStatus) {
  // The result file is a link to /dev/full: it opens, but no byte of it
  // can be written.
  struct Case {
    const char* file;
    Writer write;
  };
  const Case kCases[] = {
      {"plrx.txt", write_pl},     {"pijrx.txt", write_pij},      {"vplrx.txt", write_vpl},
      {"probrx.txt", write_prob}, {"probcovrx.txt", write_prob}, {"probcorrx.txt", write_prob},
  };
  Tables t;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    testing_fixtures::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(symlink("/dev/full", c.file), 0);
    MemSink ms;
    const Status s = c.write(t, ms.sink());
    EXPECT_EQ(s.kind, Status::Kind::kExit);
    EXPECT_EQ(s.code, ExitStatus::kFailure);
    const std::string says = std::string("Problem writing result file ") + c.file +
                             ": No space left on device; the incomplete file was removed\n";
    EXPECT_NE(ms.console().find(says), std::string::npos) << ms.console();
    EXPECT_NE(ms.log().find(says), std::string::npos) << ms.log();
    struct stat sb;
    EXPECT_NE(lstat(c.file, &sb), 0) << "the incomplete result is still there";
  }
}

}  // namespace
}  // namespace movra
