// The names block after the trailing lines of the parameter file.
#include "config/run_labels.h"

#include <gtest/gtest.h>

#include <string>

#include "par_test_util.h"

namespace movra {
namespace {

// A states= line must therefore give exactly three names, and covariate= may only say V1 or V2.
// Several expected messages below quote these figures.
const LabelLimits kLimits{3, 2};  // nlstate + ndeath = 3, ncovcol = 2

// Returns the error message, which is empty when the text was accepted. The 40 is the number given
// to the first line of the text, so a fault on its second line is reported as run1.par:41.
std::string parse(const std::string& text, RunLabels* labels) {
  return parse_run_labels(text, "run1.par", 40, kLimits, labels);
}

TEST(RunLabels, ReadsStatesCovariatesLevelsFactorsAndQuotedNames) {
  RunLabels l;
  // The block mixes a comment, an empty line, leading blanks, a tab between keys and a CRLF
  // ending, and none of these may change the result. Inside quotes a comma belongs to the name and
  // a doubled quote stands for a single one.
  ASSERT_EQ(parse("# names\n"
                  "\n"
                  "states=healthy,ill,\"dead, any cause\"\n"
                  "covariate=V2 name=pdiag levels=2:Other,0:IHD,1:IDC factor reference=1\n"
                  "  covariate=V1\tname=\"sex \"\"at birth\"\"\" levels=0:male,1:female\r\n",
                  &l),
            "");
  EXPECT_EQ(l.states, (std::vector<std::string>{"healthy", "ill", "dead, any cause"}));
  ASSERT_EQ(l.covariates.size(), 2u);
  const CovariateInfo& sex = l.covariates[0];  // ordered by column
  EXPECT_EQ(sex.column, 1);
  EXPECT_EQ(sex.name, "sex \"at birth\"");
  EXPECT_FALSE(sex.factor);
  // A covariate without reference= holds -1, which cannot clash with a real level because codes
  // are 0 or more.
  EXPECT_EQ(sex.reference, -1);
  const CovariateInfo& pdiag = l.covariates[1];
  EXPECT_EQ(pdiag.column, 2);
  EXPECT_TRUE(pdiag.factor);
  EXPECT_EQ(pdiag.reference, 1);
  // Levels in code order, whatever the order written.
  EXPECT_EQ(pdiag.levels,
            (std::vector<std::pair<int, std::string>>{{0, "IHD"}, {1, "IDC"}, {2, "Other"}}));
  EXPECT_EQ(covariate_name(l, 2), "pdiag");
  EXPECT_EQ(level_label(l, 2, 2), "Other");
  // A code without a label falls back to its number, and below a column without a name falls back
  // to V and its number, so callers always have something to print.
  EXPECT_EQ(level_label(l, 2, 7), "7");
  EXPECT_EQ(covariate_name(RunLabels{}, 2), "V2");
}

TEST(RunLabels, TermsAreNamedWhereTheBlockNamesTheirCovariates) {
  RunLabels l;
  // V1 is left out of the block on purpose, so V1*V2 must become V1*pdiag. Code 7 has no label, so
  // V2=7 keeps the number but still takes the new covariate name.
  ASSERT_EQ(parse("covariate=V2 name=pdiag levels=0:IHD,1:IDC factor\n", &l), "");
  const struct {
    const char* term;
    const char* named;
  } cases[] = {
      {"V2", "pdiag"},
      {"V2=1", "pdiag=IDC"},
      {"V2=1*age", "pdiag=IDC*age"},
      {"age*V2", "age*pdiag"},
      {"V1*V2", "V1*pdiag"},
      {"V2=7", "pdiag=7"},
      {"intercept", "intercept"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_term(l, c.term), c.named) << c.term;
}

TEST(RunLabels, WhatIsWrittenReadsBackUnchanged) {
  RunLabels l;
  // These names hold a blank, a colon and a leading #, characters with a role elsewhere in the
  // block, so the writer must put them down in a form the parser takes back as plain text.
  l.states = {"a b", "x:y", "#z"};
  CovariateInfo c;
  c.column = 1;
  c.name = "smoking=status";
  // The codes skip 2, and the reference is code 3 while the list has only three entries. A reader
  // or writer that took the reference for a position in the list would fail here.
  c.levels = {{0, "never"}, {1, "former, \"quit\""}, {3, "now"}};
  c.factor = true;
  c.reference = 3;
  l.covariates.push_back(c);
  CovariateInfo d;
  d.column = 2;
  d.name = "age_at_entry";  // no levels: a number
  l.covariates.push_back(d);
  // The written text itself is not compared, only what it reads back as, so the layout may change
  // as long as the parser agrees. The text is printed if parsing fails.
  const std::string text = format_run_labels(l);
  RunLabels back;
  ASSERT_EQ(parse(text, &back), "") << text;
  EXPECT_EQ(back.states, l.states);
  ASSERT_EQ(back.covariates.size(), 2u);
  EXPECT_EQ(back.covariates[0].name, c.name);
  EXPECT_EQ(back.covariates[0].levels, c.levels);
  EXPECT_TRUE(back.covariates[0].factor);
  EXPECT_EQ(back.covariates[0].reference, 3);
  EXPECT_EQ(back.covariates[1].name, "age_at_entry");
  EXPECT_TRUE(back.covariates[1].levels.empty());
  // With no names there is nothing to write, not even a heading.
  EXPECT_EQ(format_run_labels(RunLabels{}), "");
}

TEST(RunLabels, LinesBeforeTheBlockAreLeftAloneAsTheyAlwaysWere) {
  RunLabels l;
  // Until a states= or covariate= line opens the block, unknown lines are passed over and the
  // parse succeeds with no names. The last-but-one fault case below shows the stricter rule that
  // holds afterwards.
  EXPECT_EQ(parse("anything a legacy file held here\n12 0.5\n", &l), "");
  EXPECT_TRUE(l.states.empty());
  EXPECT_TRUE(l.covariates.empty());
  EXPECT_EQ(parse("", &l), "");
}

TEST(RunLabels, EachFaultNamesTheFileTheLineAndWhatWasWrong) {
  struct Case {
    std::string text;
    std::string message;  // the whole message
  };
  // Empty and comment lines count towards the line number: in the case with "# fine" between two
  // lines, the fault is at 40 + 2 = 42. An unquoted blank ends the value, so states=a b,c leaves
  // 'b,c' as the stray text. The last case is 1048576 + 1 bytes of blanks, refused for its length
  // although it holds nothing else.
  const Case cases[] = {
      {"states=a,b\n",
       "run1.par:40: expected 3 state names (nlstate + ndeath) in states=, found 2"},
      {"states=a,,c\n",
       "run1.par:40: expected a state name between the commas of states=, found 'a,,c'"},
      {"states=a,b,a\n", "run1.par:40: expected distinct state names, found 'a' twice"},
      {"states=a,b,c\nstates=a,b,c\n",
       "run1.par:41: expected one states= line, found a second one"},
      {"states=a b,c\n",
       "run1.par:40: expected the state names without blanks (quoted if they hold any), found "
       "'b,c'"},
      {"states=\"a,b,c\n", "run1.par:40: expected a closing quote, found the end of the line"},
      {"\ncovariate=V3 name=x\n",
       "run1.par:41: expected covariate=V1..V2 (ncovcol=2), found 'covariate=V3'"},
      {"covariate=sex name=x\n",
       "run1.par:40: expected covariate=V1..V2 (ncovcol=2), found 'covariate=sex'"},
      {"covariate=V1 levels=0:a\n",
       "run1.par:40: expected name= on the covariate= line of V1, found none"},
      {"covariate=V1 name=\n", "run1.par:40: expected a name after name=, found nothing"},
      {"covariate=V1 name=age\n",
       "run1.par:40: expected a covariate name other than 'age' (the model's age term), found "
       "'age'"},
      {"covariate=V1 name=x name=y\n", "run1.par:40: expected name= once, found it twice"},
      {"covariate=V1 name=x factor factor\n",
       "run1.par:40: expected 'factor' once, found it twice"},
      {"covariate=V1 name=x level=0:a\n",
       "run1.par:40: expected name=, levels=, factor or reference=, found 'level=0:a'"},
      {"covariate=V1 name=x levels=0:a,1\n",
       "run1.par:40: expected code:label in levels=, found '1'"},
      {"covariate=V1 name=x levels=0:a,b:c\n",
       "run1.par:40: expected a code 0 or more before ':' in levels=, found 'b'"},
      {"covariate=V1 name=x levels=-1:a\n",
       "run1.par:40: expected a code 0 or more before ':' in levels=, found '-1'"},
      {"covariate=V1 name=x levels=0:\n",
       "run1.par:40: expected a label after '0:' in levels=, found nothing"},
      {"covariate=V1 name=x levels=0:a,0:b\n",
       "run1.par:40: expected distinct codes in levels=, found 0 twice"},
      {"covariate=V1 name=x levels=0:a,1:a\n",
       "run1.par:40: expected distinct labels in levels=, found 'a' twice"},
      {"covariate=V1 name=x levels=0:a reference=0\n",
       "run1.par:40: expected 'factor' with reference= (only a factor has a reference level), "
       "found none"},
      {"covariate=V1 name=x levels=0:a factor reference=2\n",
       "run1.par:40: expected reference= to be one of the codes of levels=, found 2"},
      {"covariate=V1 name=x factor reference=IHD\n",
       "run1.par:40: expected a code 0 or more after reference=, found 'IHD'"},
      {"covariate=V1 name=x\ncovariate=V1 name=y\n",
       "run1.par:41: expected one covariate= line for V1, found a second one"},
      {"covariate=V1 name=x\ncovariate=V2 name=x\n",
       "run1.par:41: expected distinct covariate names, found 'x' for V1 and V2"},
      // Once the block has begun, a mistyped key is not passed over.
      {"states=a,b,c\n# fine\ncovariates=V1 name=x\n",
       "run1.par:42: expected a states= or covariate= line, found 'covariates=V1 name=x'"},
      {"states=a,b,c\n" + std::string((1 << 20) + 1, ' ') + "\n",
       "run1.par:41: expected a line of at most 1 MiB, found 1048577 bytes"},
  };
  for (const Case& c : cases) {
    // The trace is cut to 60 characters because one case is longer than 1 MiB.
    SCOPED_TRACE(c.text.substr(0, 60));
    RunLabels l;
    // A value set beforehand shows whether the parser wrote to the result before it found the
    // fault. An empty list could not tell that from a result that was cleared.
    l.states = {"untouched"};
    EXPECT_EQ(parse(c.text, &l), c.message);
    // Nothing is kept from a block with a fault.
    EXPECT_EQ(l.states, std::vector<std::string>{"untouched"});
  }
}

// From the parameter file, after its trailing lines, as a run reads it.
class RunLabelsFile : public ParFileTest {
 protected:
  static std::string par_file(const std::string& after) {
    return "title=t datafile=d.txt lastobs=5 firstpass=1 lastpass=2\n"
           "ftol=1e-8 stepm=1 ncovcol=1 nlstate=1 ndeath=1 maxwav=2 mle=1 weight=0 model=.\n"
           "12 -2.5 0.03\n"
           "12 1e-2 2.5e-4\n"
           "121 0.25\n"
           "122 -0.0125 0.0004\n"
           "agemin=70 agemax=100 bage=50 fage=100 estepm=12\n"
           "begin-prev-date=1/1/1984 end-prev-date=1/7/1984 mov_average=0\n"
           "pop_based=0\n"
           "prevforecast=0 starting-proj-date=1/1/1989 final-proj-date=1/1/1992 mobil_average=0\n"
           "popforecast=0 popfile=none popfiledate=1/1/1989 last-popfiledate=1/1/1992" +
           after;
  }
  // The names are read only when the rest of the file was accepted, since the limits come from the
  // settings read there. The console text is kept in `out` on success and failure alike, for the
  // checks and failure messages of the tests.
  Status labels(const std::string& after, RunLabels* l) {
    Status r = all(par_file(after));
    if (r.is_ok()) r = read_run_labels(pf, {s.nlstate + s.ndeath, s.ncovcol}, sink(), l);
    out = console();
    return r;
  }
};

TEST_F(RunLabelsFile, ReadsTheBlockAfterTheTrailingLines) {
  RunLabels l;
  ASSERT_TRUE(
      labels("\n# names\nstates=alive,dead\ncovariate=V1 name=sex levels=0:m,1:f\n", &l).is_ok())
      << out;
  EXPECT_EQ(l.states, (std::vector<std::string>{"alive", "dead"}));
  ASSERT_EQ(l.covariates.size(), 1u);
  EXPECT_EQ(covariate_name(l, 1), "sex");
  EXPECT_EQ(level_label(l, 1, 1), "f");
}

TEST_F(RunLabelsFile, ALegacyFileEndingAnywayHasNoNames) {
  // The first ending leaves the last line without a newline, the second closes it, and the third
  // adds an empty line and a comment. None of them opens a names block.
  for (const char* after : {"", "\n", "\n\n# end\n"}) {
    SCOPED_TRACE(after);
    // All three endings share one test body, so the fixture is reset before each.
    reset();
    RunLabels l;
    ASSERT_TRUE(labels(after, &l).is_ok()) << out;
    EXPECT_TRUE(l.states.empty());
    EXPECT_TRUE(l.covariates.empty());
  }
}

TEST_F(RunLabelsFile, AFaultNamesItsLineOfTheFileAndEndsAtTheExitPrompt) {
  RunLabels l;
  const Status r = labels("\n\nstates=alive\n", &l);
  EXPECT_FALSE(r.is_ok());
  EXPECT_NE(
      out.find("run1.par:13: expected 2 state names (nlstate + ndeath) in states=, found 1\n"),
      std::string::npos)
      << out;
  // The fault must reach the log as well as the console.
  EXPECT_NE(log().find("run1.par:13:"), std::string::npos);
}

}  // namespace
}  // namespace movra

namespace movra {
namespace {

TEST(NameCovariatesInText, NamesEveryCovariateTokenAndNothingElse) {
  RunLabels labels;
  labels.covariates.push_back({1, "sex", {{0, "male"}, {1, "female"}}, false, -1});
  labels.covariates.push_back({2, "pdiag", {{0, "IHD"}, {1, "IDC"}}, true, 0});
  struct Case {
    const char* in;
    const char* out;
  };
  // A token is replaced only when it stands alone: V12x, AV1 and V1_2 merely contain one and stay.
  // V3 stays because no covariate has column 3. A following bracket, colon, comma, star or the end
  // of the text closes a token.
  const Case kCases[] = {
      {"never observed with V2=1 (3 events), the factor V2: d12 of V2=1*age",
       "never observed with pdiag=IDC (3 events), the factor pdiag: d12 of pdiag=IDC*age"},
      {"only with V1=0, never with V1=1, V3=2", "only with sex=male, never with sex=female, V3=2"},
      {"V12x, AV1, V1_2 and V stay", "V12x, AV1, V1_2 and V stay"},
      {"end V1", "end sex"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(name_covariates_in_text(labels, c.in), c.out);
  }
  // Without covariates the text comes back as it was, level codes included.
  EXPECT_EQ(name_covariates_in_text(RunLabels{}, "V2=1"), "V2=1");
}

}  // namespace
}  // namespace movra
