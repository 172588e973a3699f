#include "report/tidy_tables.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "../driver/scratch_dir.h"
#include "../support/mem_sink.h"
#include "config/model_formula.h"

namespace movra {
namespace {

using testsupport::MemSink;

TEST(LegacyLabel, IsTheLetterOfTheCoefficientAndTheTwoStates) {
  EXPECT_EQ(coefficient_label(1, 2, 1), "a12");
  EXPECT_EQ(coefficient_label(2, 3, 2), "b23");
  EXPECT_EQ(coefficient_label(2, 1, 4), "d21");
}

class TidyTables : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
};

// The 8 parameters of two live states and one death without covariates:
// the estimate of parameter k is k / 10, its variance 0.04 (SE 0.2), no
// covariance.
void set_eight_parameters(Fit& fit) {
  fit.params.npar = 8;
  fit.params.p = nr::vector(1, 8);
  fit.params.covmat = nr::matrix(1, 8, 1, 8);
  fit.params.covmat.fill(0.0);
  for (int k = 1; k <= 8; ++k) {
    fit.params.p[k] = k / 10.0;
    fit.params.covmat[k][k] = 0.04;
  }
}

// Two live states and one death without covariates: 8 parameters, the
// estimate of parameter k is k / 10 and its variance 0.04 (SE 0.2), but
// the first one's variance is negative. Without a Hessian of the run (mle =
// 0, the variances as read) only that SE and what derives from it are
// missing; when the run's Hessian is not positive definite, or nearly
// singular, every SE is, and se_valid says so.
TEST_F(TidyTables, EstimatesLeaveWhatAnInvalidVarianceCannotGiveEmpty) {
  struct Case {
    const char* name;
    bool computed, positive_definite, nearly_singular;
    const char* b12;  // the start of b12's record after its estimate
  };
  const Case cases[] = {
      {"no Hessian", false, false, false, "0.2,0.2,"},
      {"not positive definite", true, false, false, "0.2,,,,,,1.2214027581601699,,,FALSE,free\r\n"},
      {"nearly singular", true, true, true, "0.2,,,,,,1.2214027581601699,,,FALSE,free\r\n"},
      {"sound", true, true, false, "0.2,0.2,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelDims dims;
    CovTables cov;
    Settings s;
    count_model_terms(s, cov.terms);
    Fit fit;
    set_eight_parameters(fit);
    fit.params.covmat[1][1] = -0.04;
    fit.hessian.computed = c.computed;
    fit.hessian.positive_definite = c.positive_definite;
    if (c.nearly_singular) fit.hessian.spectrum.offending = {1e-12};
    MemSink out;
    const std::vector<std::string> states = {"healthy", "sick, mildly", "dead"};
    ASSERT_TRUE(
        write_estimates_csv(estimates_table(fit, dims, cov.terms), states, out.sink()).is_ok());
    const std::string text = slurp("csv/estimates.csv");
    EXPECT_EQ(out.console(), "");
    EXPECT_TRUE(text.starts_with(
        "from,to,term,label,estimate,se,lower,upper,z,p_value,odds_ratio,odds_ratio_lower,"
        "odds_ratio_upper,se_valid,role\r\n"
        "healthy,\"sick, mildly\",intercept,a12,0.1,,,,,,1.1051709180756477,,,FALSE,free\r\n"))
        << text;
    EXPECT_NE(text.find(std::string("\r\nhealthy,\"sick, mildly\",age,b12,") + c.b12),
              std::string::npos)
        << text;
    const bool valid = std::string(c.b12) == "0.2,0.2,";
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);
    EXPECT_EQ(text.find(",TRUE,free\r\n") != std::string::npos, valid) << text;
    EXPECT_EQ(text.find("NaN"), std::string::npos);
  }
}

// The summary of the same fit: one line per parameter with the interval
// from the SE, "-" where the variance is not positive, and the verdicts
// naming that parameter; identical on the console and in the log.
TEST(FitSummary, ShowsEveryParameterTheLikelihoodAndTheVerdicts) {
  ModelDims dims;
  CovTables cov;
  Settings s;
  count_model_terms(s, cov.terms);
  Fit fit;
  set_eight_parameters(fit);
  fit.params.covmat[1][1] = -0.04;
  fit.stop = MinimiserStop::kConverged;
  fit.iterations = 7;
  fit.ftol = 1e-8;
  fit.relative_change = 1e-9;
  fit.m2logl = 100;
  fit.hessian.computed = true;
  fit.hessian.nonpositive_variances = {1};
  fit.hessian.spectrum.offending_parameters = {3, 4};
  set_information_criteria(fit, 300);
  MemSink out;
  write_fit_summary(fit, estimates_table(fit, dims, cov.terms), dims, {"healthy", "sick", "dead"},
                    out.sink());
  const std::string text = out.console();
  EXPECT_EQ(text, out.log());
  EXPECT_NE(text.find("\na12   healthy->sick        intercept      0.100000          -"),
            std::string::npos)
      << text;
  // b12: 0.2 -/+ 1.96 * 0.2, odds ratio exp(0.2), flagged: the Hessian is
  // not positive definite.
  EXPECT_NE(
      text.find("\nb12   healthy->sick        age            0.200000   0.200000   [ -0.191993,"
                "   0.591993]       1.2214 !\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("\n! not valid: the Hessian is not positive definite"), std::string::npos);
  EXPECT_NE(text.find("\nb23   sick->dead"), std::string::npos);
  EXPECT_NE(text.find("-2 log L = 100.000000, AIC = 116.000000 (8 parameters)\n"),
            std::string::npos);
  EXPECT_NE(text.find("Convergence: Powell stopped after 7 iterations"), std::string::npos);
  EXPECT_NE(text.find("Hessian: not positive definite: the standard errors are not valid; "
                      "variance not positive for a12; not determined by the data: a13 b13\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("nan"), std::string::npos);
  // blank, head, 8 rows, the flag's note, 3 verdicts
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15);
}

// The same 8 parameters with a sound Hessian, b13 fixed at 0.4 and a12 =
// a21 shared (the fit over 6 free parameters): the fixed one has no SE in
// either table, whatever covmat holds, and says so; the shared ones name
// their partner; AIC and BIC count the free parameters.
TEST_F(TidyTables, FixedAndSharedParametersAreMarkedAndNotCounted) {
  ModelDims dims;
  CovTables cov;
  Settings s;
  count_model_terms(s, cov.terms);
  Fit fit;
  std::string err;
  ASSERT_TRUE(build_parameter_map({{{"b13", 0.4}}, {{"a12", "a21"}}}, dims, &fit.map, &err)) << err;
  set_eight_parameters(fit);
  fit.params.p[5] = 0.1;  // a21 = a12
  fit.stop = MinimiserStop::kConverged;
  fit.m2logl = 100;
  fit.hessian.computed = true;
  fit.hessian.positive_definite = true;
  fit.contributions = 536;
  set_information_criteria(fit, 300);
  const EstimatesTable table = estimates_table(fit, dims, cov.terms);
  MemSink out;
  ASSERT_TRUE(write_estimates_csv(table, {"1", "2", "3"}, out.sink()).is_ok());
  const std::string text = slurp("csv/estimates.csv");
  EXPECT_NE(text.find("\r\n1,3,age,b13,0.4,,,,,,1.4918246976412703,,,FALSE,fixed\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\r\n1,2,intercept,a12,0.1,0.2,"), std::string::npos) << text;
  EXPECT_NE(text.find(",TRUE,shared\r\n2,1,age,b21,"), std::string::npos) << text;  // a21's end
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);

  write_fit_summary(fit, table, dims, {"1", "2", "3"}, out.sink());
  const std::string con = out.console();
  EXPECT_NE(con.find("\nb13   1->3                 age            0.400000          -"
                     "                         -      1.49182 (fixed)\n"),
            std::string::npos)
      << con;
  EXPECT_NE(con.find("]      1.10517 (shared: =a21)\nb12 "), std::string::npos) << con;
  EXPECT_NE(con.find("]      1.10517 (shared: =a12)\nb21 "), std::string::npos) << con;
  EXPECT_NE(con.find("-2 log L = 100.000000, AIC = 112.000000 (6 free parameters of 8: the fixed "
                     "ones and all but one of each shared group are not counted)\n"),
            std::string::npos)
      << con;

  ASSERT_TRUE(write_fit_csv(fit, FitCounts(), s, out.sink()).is_ok());
  const std::string f = slurp("csv/fit.csv");
  EXPECT_NE(f.find("\r\n300,536,8,,100,112,134.22"), std::string::npos) << f;
  EXPECT_TRUE(f.ends_with(",,6,,,,\r\n")) << f;
}

TEST_F(TidyTables, AFileThatCannotBeCreatedIsReportedAndStopsTheRun) {
  // A plain file where the folder should be.
  { std::ofstream(kTidyDir) << "x"; }
  MemSink out;
  Fit fit;
  Settings s;
  const Status st = write_fit_csv(fit, FitCounts(), s, out.sink());
  EXPECT_EQ(st.kind, Status::Kind::kExit);
  EXPECT_EQ(st.code, ExitStatus::kFailure);
  EXPECT_NE(out.console().find("Problem with tidy table csv/fit.csv: Not a directory\n"),
            std::string::npos)
      << out.console();
  EXPECT_NE(out.log().find("Problem with tidy table csv/fit.csv: Not a directory\n"),
            std::string::npos);
}

TEST_F(TidyTables, FitOfARunWithoutMaximisationHasEmptyLikelihoodFields) {
  Fit fit;  // mle = 0: no maximisation, no Hessian
  fit.params.npar = 8;
  fit.m2logl_start = 742.5;
  fit.contributions = 536;
  set_information_criteria(fit, 300);
  Settings s;
  s.mle = 0;
  s.stepm = 12;
  MemSink out;
  ASSERT_TRUE(write_fit_csv(fit, FitCounts(), s, out.sink()).is_ok());
  EXPECT_EQ(slurp("csv/fit.csv"),
            "individuals,contributions,parameters,minus_two_log_likelihood_start,"
            "minus_two_log_likelihood,aic,bic,iterations,converged,hessian_computed,"
            "hessian_positive_definite,mle,stepm,prevalence_max_z,free_parameters,gof_statistic,"
            "gof_df,gof_p,data_fingerprint\r\n"
            "300,536,8,742.5,,,,0,FALSE,FALSE,,0,12,,8,,,,\r\n");
  // The console gives the AIC at the parameters as given.
  write_fit_summary(fit, estimates_table(fit, ModelDims(), CovTables().terms), ModelDims(),
                    {"1", "2", "3"}, out.sink());
  EXPECT_NE(out.console().find("-2 log L = 742.500000 (at the parameters as given), AIC = "
                               "758.500000 (8 parameters)\n"),
            std::string::npos)
      << out.console();
}

// The goodness of fit's statistic, degrees of freedom and bootstrap p-value
// and the data's fingerprint end the record.
TEST_F(TidyTables, FitEndsWithTheGoodnessOfFit) {
  Fit fit;
  fit.params.npar = 8;
  set_information_criteria(fit, 300);
  Settings s;
  FitCounts counts;
  counts.gof_statistic = 15.25;
  counts.gof_df = 8;
  counts.gof_p = 0.0796;
  counts.data_fingerprint = "1313b062ef83272d";
  MemSink out;
  ASSERT_TRUE(write_fit_csv(fit, counts, s, out.sink()).is_ok());
  const std::string f = slurp("csv/fit.csv");
  EXPECT_NE(f.find(",free_parameters,gof_statistic,gof_df,gof_p,data_fingerprint\r\n"),
            std::string::npos)
      << f;
  EXPECT_NE(f.find(",8,15.25,8,0.0796,1313b062ef83272d\r\n"), std::string::npos) << f;
}

// The run's own facts, apart from the results: the options quoted where
// they hold a comma, the start as ISO 8601 local time.
TEST_F(TidyTables, RunRecordHoldsTheVersionStartOptionsThreadsAndSeconds) {
  MemSink out;
  const RunRecord run{"Movra 1.2", 1798812000, "-j 4 --states a,b,c", 4, 17};
  ASSERT_TRUE(write_run_csv(run, out.sink()).is_ok());
  const std::string text = slurp("csv/run.csv");
  EXPECT_TRUE(text.starts_with("version,started,options,threads,seconds\r\nMovra 1.2,")) << text;
  EXPECT_TRUE(text.ends_with(",\"-j 4 --states a,b,c\",4,17\r\n")) << text;
  static const std::regex kIso(R"(\r\nMovra 1\.2,\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4},)");
  EXPECT_TRUE(std::regex_search(text, kIso)) << text;
}

}  // namespace
}  // namespace movra
