/*
 * Reshapes survey tables from one row per person, with a column for each wave, to one row per
 * person and wave. Each test parses a small CSV text through table_of, then checks either the
 * waves recognised in the header or the outcome of wide_to_long. That call returns an empty string
 * on success and otherwise a message with file and line.
 */
#include "data/wide_table.h"

#include <gtest/gtest.h>

#include <string>

namespace movra {
namespace {

CsvTable table_of(const std::string& text) {
  CsvTable t;
  // EXPECT rather than ASSERT, because ASSERT macros need a function returning void; after a
  // failed parse the test goes on with whatever t holds.
  EXPECT_EQ(parse_csv(text, "w.csv", &t), "");
  return t;
}

TEST(WideTable, WaveColumnsAreTheRoleAndANumber) {
  const CsvTable t = table_of(
      "id,state1,STATE_3,state.2,states4,state,state1x,age1,age_2,agex\n1,1,1,1,1,1,1,60,61,2\n");
  // The result holds sorted wave numbers, not column positions: STATE_3 stands before state.2, yet
  // 2 comes before 3. Case is ignored and "_" or "." may precede the number, while states4, state
  // and state1x do not count.
  EXPECT_EQ(wave_columns(t, "state"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(wave_columns(t, "age"), (std::vector<int>{1, 2}));
  EXPECT_TRUE(wave_columns(t, "date").empty());
}

TEST(WideTable, EachFaultNamesTheColumns) {
  struct Case {
    const char* text;
    const char* fault;
  };
  const Case kCases[] = {
      {"id,state,age\n1,1,60\n",
       "w.csv:1: expected columns state1, state2, ... (one per wave, the wide form), found none"},
      {"id,state1,age1,state2\n1,1,60,2\n",
       "w.csv:1: expected a column age2 for the wave of state2, found none"},
      {"id,state1,age1,age2\n1,1,60,61\n",
       "w.csv:1: expected a column state2 for the wave of age2, found none"},
      {"id,state1,state_1,age1\n1,1,1,60\n",
       "w.csv:1: expected one column for wave 1 of state, found 'state1' and 'state_1'"},
      {"id,state,state1,age1\n1,1,1,60\n",
       "w.csv:1: expected the columns state and age only with wave numbers in the wide form, found "
       "them without"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    CsvTable out;
    EXPECT_EQ(wide_to_long(table_of(c.text), "state", "age", &out), c.fault);
  }
}

TEST(WideTable, RowsFollowTheWavesAndKeepThePersonsLine) {
  CsvTable out;
  ASSERT_EQ(wide_to_long(table_of("id,age2,state2,sex,state1,age1\n"
                                  "5,61,2,f,1,60\n"
                                  "6,NA,,m,1,70\n"),
                         "state", "age", &out),
            "");
  EXPECT_EQ(out.header, (std::vector<std::string>{"id", "sex", "state", "age"}));
  // Two persons with two waves would give four rows; person 6 has NA and an empty field at wave 2,
  // so that row is dropped.
  ASSERT_EQ(out.rows.size(), 3u);
  EXPECT_EQ(out.rows[0], (std::vector<std::string>{"5", "f", "1", "60"}));
  EXPECT_EQ(out.rows[1], (std::vector<std::string>{"5", "f", "2", "61"}));
  EXPECT_EQ(out.rows[2], (std::vector<std::string>{"6", "m", "1", "70"}));
  EXPECT_EQ(out.lines, (std::vector<int>{2, 2, 3}));
}

}  // namespace
}  // namespace movra
