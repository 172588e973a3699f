// A result file that cannot be written (the disk is full) must never pass
// for a result: for each file NAME of the golden run, its temporary name
// ".NAME.partial", where the run writes it, is made a link to /dev/full
// before the run, so that it opens but every write fails, and NAME holds the
// file of an earlier run. The run must then end with the failure status,
// name the file on the console, leave no half-written file behind and the
// earlier NAME as it was (but the manifest, which would then describe the
// wrong run).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/status.h"
#include "movra_program.h"
#include "scratch_dir.h"

namespace movra {
namespace {

namespace fs = std::filesystem;

const std::string kGoldenDir = std::string(MOVRA_FIXTURES) + "/golden";

// The files of the golden run, relative to the parameter file's directory.
const char* const kResultFiles[] = {
    "golden.log",
    "orgolden.txt",
    "rgolden.par",
    "golden.gp",
    "golden.htm",
    "golden-cov.htm",
    "golden/prgolden.txt",
    "golden/ilkrgolden.txt",
    "golden/powrgolden.txt",
    "golden/plrgolden.txt",
    "golden/pijrgolden.txt",
    "golden/probrgolden.txt",
    "golden/probcovrgolden.txt",
    "golden/probcorrgolden.txt",
    "golden/frgolden.txt",
    "golden/trgolden.txt",
    "golden/ergolden.txt",
    "golden/vrgolden.txt",
    "golden/prmorprev1-stablbased-rgolden.txt",
    "golden/prmorprev1-populbased-mobilav-rgolden.txt",
    "golden/prmorprev2-stablbased-rgolden.txt",
    "golden/prmorprev2-populbased-mobilav-rgolden.txt",
    "golden/vplrgolden.txt",
    "golden-summary.html",
    "golden/csv/goodness_of_fit.csv",
    "golden/csv/transitions.csv",
    "golden/csv/run.csv",
    "golden/manifest.txt",
};

class FullDisk : public ScratchDirTest, public testing::WithParamInterface<const char*> {};

TEST_P(FullDisk, AResultFileThatCannotBeWrittenEndsTheRunWithTheFailureStatus) {
  const fs::path work = fs::path(dir_) / "run";
  fs::create_directories(work / "golden");
  fs::copy_file(kGoldenDir + "/golden.par", work / "golden.par");
  fs::copy_file(kGoldenDir + "/golden.txt", work / "golden.txt");
  const fs::path earlier = work / GetParam();
  const fs::path full = earlier.parent_path() / ("." + earlier.filename().string() + ".partial");
  fs::create_directories(full.parent_path());
  fs::create_symlink("/dev/full", full);
  const std::string kEarlier = "the file of an earlier run\n";
  std::ofstream(earlier, std::ios::binary) << kEarlier;
  const std::string console = dir_ + "/console.txt";

  EXPECT_EQ(run_movra(work.string(), "golden.par", console), exit_code(ExitStatus::kFailure));

  const std::string out = read_binary(console);
  const std::string name = fs::path(GetParam()).filename().string();
  EXPECT_NE(out.find("Problem writing result file"), std::string::npos) << out;
  EXPECT_NE(out.find(name), std::string::npos) << out;
  struct stat sb;
  EXPECT_NE(lstat(full.c_str(), &sb), 0) << "the half-written " << name << " is still there";
  if (std::string(GetParam()) == "golden/manifest.txt") {
    // An earlier manifest would present this run's files as its own.
    EXPECT_FALSE(fs::exists(earlier));
  } else {
    EXPECT_EQ(read_binary(earlier), kEarlier);
  }
  EXPECT_EQ(stat("/dev/full", &sb), 0);
  EXPECT_TRUE(S_ISCHR(sb.st_mode));
}

INSTANTIATE_TEST_SUITE_P(EveryResultFile, FullDisk, testing::ValuesIn(kResultFiles),
                         [](const testing::TestParamInfo<const char*>& param) {
                           std::string n = param.param;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace movra
