#include "base/cutv.h"

#include <gtest/gtest.h>

namespace movra {
namespace {

TEST(Cutv, CutsAtTheLastSeparatorAfterAnotherCharacter) {
  struct Case {
    const char* text;
    char sep;
    const char* before;
    const char* after;
  };
  const Case kCases[] = {
      {"12 5/1998 2", ' ', "12 5/1998", "2"},
      {"3  4", ' ', "3", " 4"},
      {"V12", 'V', "", "12"},
      {"", ' ', "", ""},
      {"05/2000", '/', "05", "2000"},
      {"7 1 1 ", ' ', "7 1 1", ""},  // a trailing blank leaves an empty field
      {"V1+V2*age", '+', "V1", "V2*age"},
      {"age*V3", '*', "age", "V3"},
      {" 4", ' ', "", "4"},      // the only separator is the first character
      {"a//b", '/', "a", "/b"},  // a run of separators: cut at its first one
      {"ab/", '/', "ab", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string b, a;
    cutv(&b, &a, c.text, c.sep);
    EXPECT_EQ(b, c.before);
    EXPECT_EQ(a, c.after);
    std::string_view bv, av;
    cutv_view(&bv, &av, c.text, c.sep);
    EXPECT_EQ(bv, c.before);
    EXPECT_EQ(av, c.after);
  }
}

TEST(Cutv, MayCutTheTextItHoldsInPlace) {
  std::string line = "1 2 3", after;
  cutv(&line, &after, line, ' ');
  EXPECT_EQ(line, "1 2");
  EXPECT_EQ(after, "3");
}

TEST(Nbocc, CountsOccurrences) {
  EXPECT_EQ(nbocc("V1+V2*age+V1*V3", '+'), 2);
  EXPECT_EQ(nbocc("V1+V2*age+V1*V3", '*'), 2);
  EXPECT_EQ(nbocc(".", '+'), 0);
}

}  // namespace
}  // namespace movra
