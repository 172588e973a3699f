// A survey imported from a table of one row per interview: the roles, the
// months, the codes, the files made of it, and every fault a cell can give.
#include "data/survey_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/run_labels.h"

namespace movra {
namespace {

// Parses the text as a table named s.csv, the name the expected messages start with, then imports
// it if the parse gave no fault. An empty *fault means success. After a parse fault the returned
// survey is still default-built, so tests that read the survey assert on the fault first.
SurveyImport import_text(const std::string& text, const ImportOptions& opt, std::string* fault) {
  CsvTable t;
  SurveyImport s;
  *fault = parse_csv(text, "s.csv", &t);
  if (fault->empty()) *fault = import_survey(t, opt, &s);
  return s;
}

// Options naming just the covariates. The other roles keep their defaults, so the importer finds
// the id, age and state columns by their header names.
ImportOptions with_covariates(std::vector<std::string> covs) {
  ImportOptions o;
  o.covariates = std::move(covs);
  return o;
}

// Age-only rows: the first interview in January 2000, the birth and the
// other interviews as the ages say, each rounded to the month.
TEST(SurveyImport, AgeOnlyDataGetMonthsFromTheFirstInterview) {
  std::string fault;
  // Person 7 ends in the death code, so the month of that interview, 07/2002, is also the death
  // date. Person 9 never reaches it and gets 99/9999. The NA interview keeps its place as a wave
  // instead of being dropped.
  const SurveyImport s = import_text(
      "id,age,state,sex\n"
      "7,60.04,1,f\n"
      "7,61.10,2,f\n"
      "7,62.55,3,f\n"  // death: the largest code
      "9,70.5,1,m\n"
      "9,71.5,NA,m\n"
      "9,72.5,1,m\n",
      with_covariates({"sex"}), &fault);
  ASSERT_EQ(fault, "");
  ASSERT_EQ(s.people.size(), 2u);
  EXPECT_TRUE(s.age_only);
  // The codes seen are 1, 2 and 3. With no death state named in the options, the largest is taken
  // as the one death, which leaves two live states.
  EXPECT_EQ(s.nlstate, 2);
  EXPECT_EQ(s.ndeath, 1);
  // 60.04 * 12 = 720.48 -> 720 months before January 2000: January 1940;
  // (61.10 - 60.04) * 12 = 12.72 -> 13 months after, (62.55 - 60.04) * 12 =
  // 30.12 -> 30.
  EXPECT_EQ(data_file_text(s),
            "7 0 1 01/1940 07/2002 01/2000 1 02/2001 2 07/2002 3\n"
            // 70.5 * 12 = 846 months before: July 1929; the missing state -1.
            "9 1 1 07/1929 99/9999 01/2000 1 01/2001 -1 01/2002 1\n");
  // A text covariate is a factor, its levels in sorted order.
  ASSERT_EQ(s.labels.covariates.size(), 1u);
  EXPECT_TRUE(s.labels.covariates[0].factor);
  EXPECT_EQ(s.labels.covariates[0].levels,
            (std::vector<std::pair<int, std::string>>{{0, "f"}, {1, "m"}}));
  // No model was given, so the one covariate enters as a plain term under its positional name.
  EXPECT_EQ(s.model, "V1");
  // Both counted moves come from person 7, whose states run 1, 2, 3.
  EXPECT_EQ(s.transitions[1][2], 1);
  EXPECT_EQ(s.transitions[2][3], 1);
  EXPECT_EQ(s.transitions[1][1], 0);  // 9's 1 -> NA -> 1 counts no transition
}

TEST(SurveyImport, DatesInEachFormBirthAndDeathDate) {
  ImportOptions o;
  o.date = "visit";
  o.birth = "born";
  o.death_date = "died";
  std::string fault;
  // Birth dates are compared as months, not as text: 1930-02 and 02/1930 agree, as do 1931.0 and
  // 1931. A death date may stand on one row of a person and be blank on the others. Person 2 has
  // none, so the interview with state 3 dates the death.
  const SurveyImport s = import_text(
      "id;visit;born;died;state\n"
      "1;1995-03-17;1930-02;;1\n"
      "1;1996-04;02/1930;1997.5;2\n"  // dies July 1997 without a row: a death wave is added
      "2;03/1995;1931.0;NA;1\n"
      "2;1997.95;1931;NA;3\n",
      o, &fault);
  ASSERT_EQ(fault, "");
  EXPECT_FALSE(s.age_only);
  EXPECT_EQ(data_file_text(s),
            "1 1 02/1930 07/1997 03/1995 1 04/1996 2 07/1997 3\n"
            "2 1 01/1931 12/1997 03/1995 1 12/1997 3 99/9999 -1\n");
  // Person 1 has two rows, but the added death wave makes three. Person 2's record is padded to
  // the same width with 99/9999 and -1.
  EXPECT_EQ(s.maxwav, 3);
}

// A state name stands for the code of its position in state_names: dead 1, well 2, ill 3. Names
// and codes may be mixed in one column. The output then puts the live states first, so well
// becomes 1, ill 2 and dead 3, and the labels are reordered to match.
TEST(SurveyImport, StatesByNameRenumberedLiveFirst) {
  ImportOptions o;
  o.state_names = {"dead", "well", "ill"};
  o.death_states = {"dead"};
  std::string fault;
  const SurveyImport s =
      import_text("id,age,state\n1,50,well\n1,51,ill\n1,52,1\n", o, &fault);  // 1 is dead
  ASSERT_EQ(fault, "");
  EXPECT_EQ(s.nlstate, 2);
  EXPECT_EQ(s.labels.states, (std::vector<std::string>{"well", "ill", "dead"}));
  EXPECT_EQ(data_file_text(s), "1 1 01/1950 01/2002 01/2000 1 01/2001 2 01/2002 3\n");
}

TEST(SurveyImport, TheParameterFileHasEveryBlockTheTrailingLinesAndTheNames) {
  ImportOptions o = with_covariates({"sex", "grp"});
  // Makes b the baseline of grp in place of the first level, a. This shows up later as
  // reference=1, the code of b among a, b and c.
  o.references = {{"grp", "b"}};
  o.model = "sex+grp*age";
  o.stepm = 12;
  o.title = "run1";
  o.datafile = "run1.txt";
  std::string fault;
  const SurveyImport s = import_text(
      "id,age,state,sex,grp\n"
      "1,60,1,0,a\n1,61,2,0,a\n"
      "2,60,1,1,b\n2,61,1,1,b\n2,62,3,1,b\n"
      "3,65,2,0,c\n3,66,1,0,c\n",
      o, &fault);
  ASSERT_EQ(fault, "");
  // Covariates are numbered in the order the options list them, so sex is V1 and grp is V2
  // whatever their place in the model.
  EXPECT_EQ(s.model, "V1+V2*age");
  EXPECT_EQ(s.ncovmodel, 2 + 1 + 2);  // a, b, sex, two levels of grp other than b
  const std::string par = parameter_file_text(s, o);
  EXPECT_NE(par.find("title=run1 datafile=run1.txt lastobs=3 firstpass=1 lastpass=3\n"
                     "ftol=1e-08 stepm=12 ncovcol=2 nlstate=2 ndeath=1 maxwav=3 mle=1 weight=0 "
                     "model=V1+V2*age\n"),
            std::string::npos)
      << par;
  // From state 1: 36 months at risk, one move to 2 and one death, each
  // 12/36 a step of 12 months, as odds against the 1/3 staying: log 1.
  EXPECT_NE(par.find("\n12 0.0000 0 0 0 0\n13 0.0000 0 0 0 0\n"), std::string::npos) << par;
  // From 2: 12 months, one move to 1, none to 3 (half an event): each a
  // half a step at most, the staying probability at least 0.05: log 10.
  EXPECT_NE(par.find("\n21 2.3026 0 0 0 0\n23 2.3026 0 0 0 0\n"), std::string::npos) << par;
  // The last row of the matrix, for the fifth parameter of the move from 2 to 3. Four moves (12,
  // 13, 21, 23) of five parameters each make 20, and as the matrix is triangular its last row
  // holds all 20 entries.
  EXPECT_NE(par.find("\n235 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0.\n"),
            std::string::npos);
  // The age range runs from the youngest interview, 60, to the oldest, 66, and estepm follows the
  // stepm of 12 set above.
  EXPECT_NE(par.find("agemin=60 agemax=66 bage=60 fage=66 estepm=12\n"), std::string::npos) << par;
  EXPECT_NE(par.find("popforecast=0 popfile=none"), std::string::npos);
  EXPECT_NE(par.find("covariate=V2 name=grp levels=0:a,1:b,2:c factor reference=1\n"),
            std::string::npos)
      << par;
  // The names block reads back as the run reads it.
  RunLabels back;
  // Guards the agreement between writer and reader: a change to the layout of the names block on
  // one side alone should fail here.
  EXPECT_EQ(parse_run_labels(par, "run1.par", 1, {3, 2}, &back), "");
  ASSERT_EQ(back.covariates.size(), 2u);
  EXPECT_EQ(back.covariates[1].reference, 1);
}

TEST(SurveyImport, PeopleWithoutACovariateAreLeftOutAndCounted) {
  std::string fault;
  const SurveyImport s = import_text(
      "id,age,state,g\n1,50,1,x\n1,51,2,x\n2,50,1,NA\n2,51,2,\n3,50,1,y\n3,51,2,NA\n",
      with_covariates({"g"}), &fault);
  ASSERT_EQ(fault, "");
  EXPECT_EQ(s.people.size(), 2u);  // 3 keeps y from its first row
  // Person 2 has no value of g on either row, NA and an empty cell both counting as missing, and
  // is left out whole. The interviews counted next are those of the people kept: two of person 1
  // and two of person 3.
  EXPECT_EQ(s.left_out, 1);
  EXPECT_EQ(s.interviews, 4);
}

TEST(SurveyImport, EachBadCellIsNamedByFileLineAndColumn) {
  const std::string head = "id,age,state,sex\n";
  const struct {
    std::string text;
    ImportOptions opt;
    std::string message;
  } cases[] = {
      {head + "1,50,1,0\n,51,2,0\n", with_covariates({"sex"}),
       "s.csv:3:id: expected an identifier, found an empty cell"},
      {head + "1,50,1,0\n1,5o,2,0\n", {}, "s.csv:3:age: expected an age in decimal years, 0 to 150, found '5o'"},
      {head + "1,50,1,0\n1,49,2,0\n", {},
       "s.csv:3:age: expected the interviews of person 1 in time order: an age after that of line 2 "
       "('50'), found '49'"},
      {head + "1,50,1,0\n1,50,2,0\n", {},
       "s.csv:3:age: expected one interview of person 1 per age, the same as on line 2 (a "
       "duplicated interview), found '50'"},
      {head + "1,50,1,0\n1,51,x,0\n", {},
       "s.csv:3:state: expected a state code, a whole number 1 to 99 (--states NAMES for states "
       "written as text), or an empty cell or NA for an interview without a state, found 'x'"},
      {head + "1,50,1,0\n1,51,2.5,0\n", {},
       "s.csv:3:state: expected a state code, a whole number 1 to 99 (--states NAMES for states "
       "written as text), or an empty cell or NA for an interview without a state, found '2.5'"},
      {head + "1,50,1,0\n1,51,3,0\n1,52,1,0\n", {},
       "s.csv:4:state: expected no interview of person 1 after the death on line 3, found one"},
      {head + "1,50,1,0\n1,51,2,1\n", with_covariates({"sex"}),
       "s.csv:3:sex: expected the same sex on every row of person 1 ('0' on line 2), found '1'"},
      {"id,age,state,g\n1,50,1,a\n2,50,1,b\n3,50,1,c\n4,50,1,d\n5,50,1,e\n6,50,1,f\n7,50,1,g\n"
       "8,50,1,h\n9,50,1,i\n9,51,2,i\n",
       with_covariates({"g"}),
       "s.csv:10:g: expected at most 8 distinct values of g (the levels a covariate may have), a 9th, "
       "found 'i'"},
      {"id,age,state,g\n1,50,1,1\n1,51,2,1\n2,50,1,1.0\n2,51,2,1.0\n", with_covariates({"g"}),
       "s.csv:4:g: expected one spelling per value of g, not '1' and this, found '1.0'"},
      // The names block of the parameter file holds one key a line.
      {"id,age,state,g\n1,50,1,\"a\nb\"\n1,51,2,\"a\nb\"\n", with_covariates({"g"}),
       "s.csv:2:g: expected a value of g without a line end, found 'a\nb'"},
  };
  for (const auto& c : cases) {
    // Names the failing case in the output, since the loop goes on to the next case after a
    // mismatch.
    SCOPED_TRACE(c.message);
    std::string fault;
    import_text(c.text, c.opt, &fault);
    EXPECT_EQ(fault, c.message);
  }
}

TEST(SurveyImport, FaultsOfDatesAndOfTheRoles) {
  ImportOptions dated;
  dated.date = "d";
  dated.birth = "b";
  // Copied after the date and birth columns are set, so it has those two roles as well as the
  // death date.
  ImportOptions with_death = dated;
  with_death.death_date = "dd";
  ImportOptions unknown_col;
  unknown_col.id = "who";
  // The data of this case hold codes 1 and 2, so 7 matches nothing.
  ImportOptions bad_death;
  bad_death.death_states = {"7"};
  ImportOptions bad_ref = with_covariates({"sex"});
  bad_ref.references = {{"sex", "x"}};
  ImportOptions bad_model = with_covariates({"sex"});
  bad_model.model = "sex+edu";
  const struct {
    std::string text;
    ImportOptions opt;
    std::string message;
  } cases[] = {
      {"id,d,b,state\n1,1990-13-01,1950,1\n9,1990-01,1950,2\n", dated,
       "s.csv:2:d: expected an interview date (YYYY-MM-DD, YYYY-MM, MM/YYYY or a decimal year, "
       "years 1000 to 3000), found '1990-13-01'"},
      {"id,d,b,state\n1,1990-01,,1\n9,1990-01,1950,2\n", dated,
       "s.csv:2:b: expected a birth date (YYYY-MM-DD, YYYY-MM, MM/YYYY or a decimal year, years "
       "1000 to 3000), found an empty cell"},
      {"id,d,b,state\n1,1990-01,1950,1\n1,1991-01,1951,2\n", dated,
       "s.csv:3:b: expected the same birth date on every row of person 1 ('1950' on line 2), found "
       "'1951'"},
      {"id,d,b,state\n1,1990-01,1995,1\n9,1990-01,1950,2\n", dated,
       "s.csv:2:b: expected a birth date no later than the first interview of person 1 (01/1990), "
       "found '1995'"},
      {"id,d,b,dd,state\n1,1990-01,1950,1989-05,1\n1,1991-01,1950,,2\n2,1990-01,1950,,3\n",
       with_death,
       "s.csv:2:dd: expected a death date no earlier than the last interview alive of person 1 "
       "(01/1991), found '1989-05'"},
      {"id,age,state\n1,50,1\n", unknown_col,
       "s.csv:1: expected a column named 'who' (--id), found none among id, age, state"},
      {"person_no,age,state\n1,50,1\n", {},
       "s.csv:1: expected a column for --id COL, found none named id, ptnum, subject, patient, "
       "person, pid, idno among person_no, age, state: name it with --id"},
      {"id,when,state\n1,50,1\n", {},
       "s.csv:1: expected a column of ages (--age COL) or of interview dates (--date COL with "
       "--birth COL), found none among id, when, state"},
      {"id,age,state\n1,50,1\n1,51,2\n", bad_death,
       "--death-states 7: expected state codes of the data (1,2), found '7'"},
      {"id,age,state,sex\n1,50,1,0\n1,51,2,0\n", bad_ref,
       "--reference sex=x: expected one of the levels 0, found 'x'"},
      {"id,age,state,sex\n1,50,1,0\n1,51,2,0\n", bad_model,
       "--model sex+edu: expected terms of age and the covariates (sex, or V1 to V1) joined by + "
       "and *, found 'edu'"},
      {"id,age,state\n", {}, "s.csv:1: expected a row per interview after the header, found none"},
      {"id,age,state\n1,50,1\n1,51,1\n", {},
       "s.csv:1: expected at least two state codes in column state (live states and a death), "
       "found only 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::string fault;
    // The returned survey is dropped because these cases check the fault text alone.
    import_text(c.text, c.opt, &fault);
    EXPECT_EQ(fault, c.message);
  }
}

}  // namespace
}  // namespace movra
