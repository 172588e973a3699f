#include "numeric/arrays.h"

#include <gtest/gtest.h>

namespace movra::nr {
namespace {

TEST(Arrays, VectorSpansItsBoundsWithOneSpareAhead) {
  Vector v = vector(1, 5);
  EXPECT_EQ(&v[1], v.block() + 1);
  EXPECT_EQ(&v[5], v.block() + 5);
  Vector z = vector(0, 4);  // tables that start at 0 hold n+1 elements
  for (int i = 0; i <= 4; ++i) z[i] = i;
  EXPECT_EQ(&z[0], z.block() + 1);
  EXPECT_EQ(z[4], 4);
  IVector a = ivector(50, 60);  // an age-indexed table
  a[60] = 7;
  // Ages 50 to 60 are 11 elements, and the spare at offset 0 puts the last one at 11.
  EXPECT_EQ(&a[60], a.block() + 11);
}

TEST(Arrays, MatrixIsOneRowMajorBlock) {
  Matrix m = matrix(1, 3, 1, 3);
  EXPECT_EQ(&m[1][1], m.block() + 1);
  EXPECT_EQ(&m[2][1], &m[1][3] + 1);
  EXPECT_EQ(&m[3][3], m.block() + 9);
  IMatrix b = imatrix(0, 2, 0, 8);
  EXPECT_EQ(&b[1][0], &b[0][8] + 1);
}

TEST(Arrays, ThreeDimensionalArrayIsOneBlockInIndexOrder) {
  Arr3 a = ma3x(1, 2, 1, 3, 0, 4);
  EXPECT_EQ(&a[1][1][0], a.block() + 1);
  EXPECT_EQ(&a[1][2][0], &a[1][1][4] + 1);
  EXPECT_EQ(&a[2][1][0], &a[1][3][4] + 1);
  a[2][3][4] = 9.5;
  EXPECT_EQ(a.at(2, 3, 4), 9.5);
  // The last of 2 * 3 * 5 = 30 elements, again counted after the spare.
  EXPECT_EQ(&a[2][3][4], a.block() + 2 * 3 * 5);
}

TEST(Arrays, MovedArraysKeepTheirBlock) {
  Matrix m = matrix(1, 2, 1, 2);
  m[2][2] = 3;
  Matrix n = std::move(m);
  EXPECT_EQ(n[2][2], 3);
  EXPECT_TRUE(m.empty());
}

// A borrowed matrix reads the elements of its owner and outlives nothing:
// destroyed (moved first) before the owner, it leaves the owner's block
// whole (under the sanitizers a second free would stop the test).
TEST(Arrays, ABorrowedMatrixReadsItsOwnersBlockAndDoesNotFreeIt) {
  IMatrix owner = imatrix(0, 2, 1, 3);
  for (int i = 0; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) owner[i][j] = 10 * i + j;
  {
    IMatrix b = IMatrix::borrowed(owner);
    EXPECT_EQ(b.rlo(), 0);
    EXPECT_EQ(b.chi(), 3);
    EXPECT_EQ(&b[2][3], &owner[2][3]);
    IMatrix moved = std::move(b);
    EXPECT_EQ(moved[1][2], 12);
  }
  EXPECT_EQ(owner[2][3], 23);
  EXPECT_TRUE(IMatrix::borrowed(IMatrix()).empty());
}

TEST(Arrays, NrerrorRaisesItsMessageForTheDriver) {
  try {
    nrerror("allocation failure in vector");
    FAIL() << "nrerror returned";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message, "allocation failure in vector");
  }
}

}  // namespace
}  // namespace movra::nr
