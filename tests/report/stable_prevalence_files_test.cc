/*
 * Checks the text reports of stable prevalences, of h-step transition probabilities and of the
 * standard deviations of the prevalences, character by character. Tables come either from the real
 * computations, run on all-zero parameters so that the expected figures can be worked out by hand,
 * or are filled in directly to reach cases such as a negative variance or a block without rows.
 * Each table then goes to a writer on an in-memory file, whose text is compared with a literal.
 * The last test calls the writers that open named files and checks their messages, then compares
 * the files with what the in-memory writers give.
 */
#include "report/stable_prevalence_files.h"

#include <gtest/gtest.h>

#include <string>

#include "../indicators/fixtures.h"
#include "../support/mem_file.h"
#include "../support/mem_sink.h"

namespace movra {
namespace {

using testing_fixtures::dims_of;
using testing_fixtures::no_covariates;
using testing_fixtures::one_binary_covariate;
using testsupport::MemFile;
using testsupport::MemSink;

// All-zero parameters of a model with 2 live states and one death: every
// live row of a one-step matrix is (1/3, 1/3, 1/3), so the stable
// prevalence is 1/2 in each state.
nr::Vector zero_parameters(int npar) {
  // Indices run from 1 to npar, which is why callers pass &p[1] as the start of the parameters.
  nr::Vector p = nr::vector(1, npar);
  p.fill(0.0);
  return p;
}

TEST(StablePrevalenceFile, BlocksCarryTheCovariatePairsOnFileConsoleAndLog) {
  struct Case {
    const char* label;
    CovTables cov;
    int ncovmodel, stepm;
    double agemin, agemax;
    // `file` is the whole expected text; `heads` is the part repeated on the console and in the
    // log, the block headings without the column titles or the rows.
    const char *file, *heads;
  };
  // With a covariate each row carries its number and value after the age, so "60 1 1" is age 60
  // with V1=1; without one the prevalences follow the age directly.
  const Case kCases[] = {
      {"no covariate", no_covariates(), 2, 5, 70, 71,
       "#Stable prevalence \n#Age 1-1 2-2 \n\n#************\n"
       "70  0.50000 0.50000\n71  0.50000 0.50000\n",
       "\n#************\n"},
      {"V1 coded 0/1", one_binary_covariate(), 3, 12, 60, 60,
       "#Stable prevalence \n#Age 1-1 2-2 \n"
       "\n#****** V1=0 ******\n60 1 0  0.50000 0.50000\n"
       "\n#****** V1=1 ******\n60 1 1  0.50000 0.50000\n",
       "\n#****** V1=0 ******\n\n#****** V1=1 ******\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // ncovmodel counts the intercept and age as well as the covariates: 2 without any, 3 with V1.
    const ModelDims dims = dims_of(2, 1, c.ncovmodel, c.stepm);
    Workspace w = make_workspace(dims);
    const nr::Vector p = zero_parameters(dims.npar());
    const StablePrevalenceTable t = stable_prevalence(dims, c.cov, &p[1], c.agemin, c.agemax, w);
    MemFile f;
    MemSink ms;
    write_stable_prevalence(f.file(), t, c.cov, ms.sink());
    EXPECT_EQ(f.text(), c.file);
    EXPECT_EQ(ms.console(), c.heads);
    EXPECT_EQ(ms.log(), c.heads);
  }
}

TEST(HstepProbabilityFile, RowsTenMonthsApartFromEachStartingAge) {
  // stepm = 5: r = 2, so h advances 10 months; from 129 there are
  // floor(12/5 + 0.5) div 2 = 1 h steps; the only age is 129 (129 - 1 < 128.5).
  const ModelDims dims = dims_of(2, 1, 2, 5);
  Workspace w = make_workspace(dims);
  // Eight parameters: 2 starting states, 2 moves out of each, 2 terms (intercept and age) per
  // move.
  const nr::Vector p = zero_parameters(8);
  const HstepTable t = hstep_probabilities(dims, no_covariates(), &p[1], 128.5, 129, w);
  MemFile f;
  write_hstep_probabilities(f.file(), t, no_covariates());
  // The row at h = 0 is the identity. The next is two steps of the 1/3 matrix: 1/9 + 1/9 = 0.22222
  // for each live state, and 1/3 + 2/9 = 0.55556 for death. Its age, 129 + 10/12 = 129.83, shows
  // as 130.
  EXPECT_EQ(f.text(),
            "#****** h Pij x Probability to be in state j at age x+h being in i at x "
            "\n#****** ******\n"
            "# Cov Agex agex+h hpijx with i,j= 1-1 1-2 1-3 2-1 2-2 2-3\n"
            "1 129 129 1.00000 0.00000 0.00000 0.00000 1.00000 0.00000\n"
            "1 129 130 0.22222 0.22222 0.55556 0.22222 0.22222 0.55556\n\n");
}

TEST(StablePrevalenceVarianceFile, RowsGiveThePrevalenceAndItsStandardDeviation) {
  StablePrevalenceVarianceTable t;
  t.nlstate = 2;
  // One block per covariate combination, counted from 0: blocks[0] is V1=0 and stays empty, so
  // only its headings are expected, while blocks[1] is V1=1 and gets the row.
  t.blocks.resize(2);
  StablePrevalenceVarianceRow row;
  row.age = 70;
  row.pl = nr::vector(1, 2);
  row.var = nr::vector(1, 2);
  row.pl[1] = 0.25;
  row.pl[2] = 0.75;
  // The deviation printed is the square root: sqrt(4e-4) = 0.02.
  row.var[1] = 4e-4;
  row.var[2] = -1;  // a negative variance has no deviation
  t.blocks[1].push_back(std::move(row));
  MemFile f;
  write_stable_prevalence_variance(f.file(), t, one_binary_covariate());
  EXPECT_EQ(f.text(),
            "\n#****** V1=0 ******\n# Standard deviation of stable prevalences \n# Age 1-1 2-2\n"
            "\n#****** V1=1 ******\n# Standard deviation of stable prevalences \n# Age 1-1 2-2\n"
            "70  0.25000 (0.02000) 0.75000 (NaNq)\n");
}

TEST(StableFiles, TablesWithoutRowsWriteOnlyTheirHeadings) {
  StablePrevalenceTable pl;
  pl.nlstate = 2;
  // The one empty block stands for the single combination of a model without covariates; its
  // heading is expected even though it has no rows.
  pl.blocks.resize(1);
  HstepTable pij;
  pij.nlstate = 2;
  pij.ns = 3;
  pij.combinations.resize(1);
  StablePrevalenceVarianceTable vpl;
  vpl.nlstate = 2;
  vpl.blocks.resize(1);
  MemFile fpl, fpij, fvpl;
  MemSink ms;
  write_stable_prevalence(fpl.file(), pl, no_covariates(), ms.sink());
  write_hstep_probabilities(fpij.file(), pij, no_covariates());
  write_stable_prevalence_variance(fvpl.file(), vpl, no_covariates());
  EXPECT_EQ(fpl.text(), "#Stable prevalence \n#Age 1-1 2-2 \n\n#************\n");
  // Unlike the two other files, this one has no line of column titles when there are no rows.
  EXPECT_EQ(fpij.text(),
            "#****** h Pij x Probability to be in state j at age x+h being "
            "in i at x \n#****** ******\n");
  EXPECT_EQ(fvpl.text(),
            "\n#****** ******\n# Standard deviation of stable prevalences \n"
            "# Age 1-1 2-2\n");
}

TEST(StableFiles, TheFileWritersSayWhereEachResultGoes) {
  testing_fixtures::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const ModelDims dims = dims_of(2, 1, 2, 12);
  Workspace w = make_workspace(dims);
  Parameters pr;
  pr.npar = 8;
  pr.p = zero_parameters(8);
  pr.delta = nr::vector(1, 8);
  pr.delta.fill(1e-4);
  pr.covmat = nr::matrix(1, 8, 1, 8);
  // With a zero covariance matrix the prevalences have no variance, hence the (0.00000) deviations
  // expected at the end.
  pr.covmat.fill(0.0);
  const CovTables cov = no_covariates();
  const StablePrevalenceTable pl = stable_prevalence(dims, cov, &pr.p[1], 70, 71, w);
  const HstepTable pij = hstep_probabilities(dims, cov, &pr.p[1], 128, 129, w);
  const StablePrevalenceVarianceTable vpl = stable_prevalence_variance(pr, dims, cov, 70, 71, w);
  MemSink ms;
  // The same name serves three times because each writer puts its own prefix before it: pl, pij or
  // vpl. ASSERT stops the test here on a failure, since the comparisons below read these files.
  ASSERT_TRUE(write_stable_prevalence_file("rx.txt", pl, cov, ms.sink()).is_ok());
  ASSERT_TRUE(write_hstep_probability_file("rx.txt", pij, cov, ms.sink()).is_ok());
  ASSERT_TRUE(write_stable_prevalence_variance_file("rx.txt", vpl, cov, ms.sink()).is_ok());
  // The block heading after the first message comes from writing the prevalence table, which
  // echoes its headings to the sink.
  EXPECT_EQ(ms.console(),
            "Computing stable prevalence: result on file 'plrx.txt' \n\n#************\n"
            "Computing pij: result on file 'pijrx.txt' \n"
            "Computing Variance-covariance of stable prevalence: file 'vplrx.txt' \n");
  // The message about the variance file goes to the console only, so the log ends one line
  // earlier.
  EXPECT_EQ(ms.log(),
            "Computing stable prevalence: result on file 'plrx.txt' \n\n#************\n"
            "Computing pij: result on file 'pijrx.txt' \n");
  // The files hold what the writers give.
  MemFile fpl, fpij, fvpl;
  // A separate sink takes the headings echoed by this second writing.
  MemSink quiet;
  write_stable_prevalence(fpl.file(), pl, cov, quiet.sink());
  write_hstep_probabilities(fpij.file(), pij, cov);
  write_stable_prevalence_variance(fvpl.file(), vpl, cov);
  EXPECT_EQ(testing_fixtures::slurp("plrx.txt"), fpl.text());
  EXPECT_EQ(testing_fixtures::slurp("pijrx.txt"), fpij.text());
  EXPECT_EQ(testing_fixtures::slurp("vplrx.txt"), fvpl.text());
  // A literal check as well, because the comparisons above would still pass if both ways of
  // writing shared the same mistake.
  EXPECT_EQ(testing_fixtures::slurp("vplrx.txt"),
            "\n#****** ******\n# Standard deviation of stable prevalences \n# Age 1-1 2-2\n"
            "70  0.50000 (0.00000) 0.50000 (0.00000)\n71  0.50000 (0.00000) 0.50000 (0.00000)\n");
}

}  // namespace
}  // namespace movra
