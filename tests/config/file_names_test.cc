/*
 * Checks how the name of a parameter file is split into directory, file name, extension and base
 * name, how the result names are built from these parts, and which names are refused. split_names
 * fills a FileNames that the subdirf functions then read, so a split has to succeed before any
 * derived name is checked.
 */
#include "config/file_names.h"

#include <gtest/gtest.h>

namespace movra {
namespace {

TEST(FileNames, SplitsAtTheLastSeparator) {
  struct Case {
    const char* in;
    const char* path;
    const char* file;
    const char* ext;
    const char* base;
  };
  // Both '/' and '\\' separate, and the last of either kind counts, so a dot in a directory such
  // as b.c plays no part. The path keeps its final separator; a bare name takes the given working
  // directory as it is. The extension starts after the last dot: x.y.par has the base x.y.
  const Case kCases[] = {
      {"run1.par", "/cwd", "run1.par", "par", "run1"},
      {"d:\\a\\b.c\\run1.par", "d:\\a\\b.c\\", "run1.par", "par", "run1"},
      {"x.y.par", "/cwd", "x.y.par", "par", "x.y"},
      {"/home/ana/study/run1.par", "/home/ana/study/", "run1.par", "par", "run1"},
      {"d:\\data/sub\\my.run.par", "d:\\data/sub\\", "my.run.par", "par", "my.run"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    FileNames n;
    // ASSERT rather than EXPECT, as the fields below mean nothing after a failed split.
    ASSERT_EQ(split_names(c.in, "/cwd", &n), SplitStatus::kOk);
    EXPECT_EQ(n.path, c.path);
    EXPECT_EQ(n.optionfile, c.file);
    EXPECT_EQ(n.optionfilext, c.ext);
    EXPECT_EQ(n.optionfilefiname, c.base);
  }
}

TEST(FileNames, DerivesEveryResultName) {
  FileNames n;
  ASSERT_EQ(split_names("d:\\data\\x.y.par", "", &n), SplitStatus::kOk);
  EXPECT_EQ(n.filelog, "x.y.log");
  EXPECT_EQ(n.fileres, "rx.y.txt");
  EXPECT_EQ(n.filereso, "orx.y.txt");
  EXPECT_EQ(n.rfileres, "rx.y.par");
  EXPECT_EQ(n.optionfilegnuplot, "x.y.gp");
  EXPECT_EQ(n.optionfilehtm, "x.y.htm");
  EXPECT_EQ(n.optionfilehtmcov, "x.y-cov.htm");
  // Files go in a directory named after the base name; subdirf2 and subdirf3 put their extra
  // arguments in front of the file name, "pe" + "1" + "rx.y.txt".
  EXPECT_EQ(subdirf(n, "a.png"), "x.y/a.png");
  EXPECT_EQ(subdirf2(n, n.fileres, "pl"), "x.y/plrx.y.txt");
  EXPECT_EQ(subdirf3(n, n.fileres, "pe", "1"), "x.y/pe1rx.y.txt");
}

TEST(FileNames, RefusesNamesThatCannotNameAResult) {
  struct Case {
    const char* in;
    SplitStatus st;
  };
  // The last dot decides which refusal applies: ".par" has nothing before it and counts as having
  // no extension, while "...par" leaves the base ".." and "d/..par" the base ".".
  const Case kCases[] = {
      {"", SplitStatus::kEmpty},
      {"run1", SplitStatus::kNoExtension},
      {"d:\\data\\", SplitStatus::kNoFileName},
      {"study/", SplitStatus::kNoFileName},
      {".par", SplitStatus::kNoExtension},
      {"...par", SplitStatus::kBadBaseName},
      {"d/..par", SplitStatus::kBadBaseName},
      {"$run.par", SplitStatus::kBadBaseName},
      {"a\"b.par", SplitStatus::kBadBaseName},
      {"a\nb.par", SplitStatus::kBadBaseName},
      {"a`touch x`.par", SplitStatus::kBadBaseName},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    FileNames n;
    EXPECT_EQ(split_names(c.in, "/cwd", &n), c.st);
    EXPECT_FALSE(split_message(c.st, c.in).empty());
  }
}

TEST(FileNames, ABaseNameThatCannotNameTheResultsIsShownAsFound) {
  EXPECT_EQ(
      split_message(SplitStatus::kBadBaseName, "/data/...par"),
      "The parameter file name '/data/...par': expected a base name other than '.' and "
      "'..', not beginning with '$' and without '\"', '`' or control characters (it names the "
      "result directory and the files of the graphs), found '..'.\n");
  // '$' elsewhere than first, and names with dots, are fine.
  FileNames n;
  EXPECT_EQ(split_names("a$b.par", "/cwd", &n), SplitStatus::kOk);
  // Only the exact bases "." and ".." are refused; "..a" merely begins with dots.
  EXPECT_EQ(split_names("..a.par", "/cwd", &n), SplitStatus::kOk);
  EXPECT_EQ(n.optionfilefiname, "..a");
}

TEST(FileNames, LongNamesAreKeptWhole) {
  const std::string base(400, 'a');
  FileNames n;
  ASSERT_EQ(split_names("/tmp/" + base + ".par", "", &n), SplitStatus::kOk);
  EXPECT_EQ(n.optionfilefiname, base);
  // Directory 400, slash 1, "vpl" 3, the 'r' of the result name 1, base 400, ".txt" 4: 809
  // characters, with nothing cut.
  EXPECT_EQ(subdirf2(n, n.fileres, "vpl").size(), 400 + 1 + 3 + 1 + 400 + 4);
}

TEST(FileNames, ReplaceBackToSlash) {
  EXPECT_EQ(replace_back_to_slash("d:\\a\\b.c\\"), "d:/a/b.c/");
  EXPECT_EQ(replace_back_to_slash("/x/y"), "/x/y");
}

}  // namespace
}  // namespace movra
