/*
 * Pins down the storage of the nr arrays, which callers index with their own inclusive bounds.
 * Elements lie in one block behind a spare one, with the last index running fastest. Moving an
 * array and raising a fatal error are covered too.
 */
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
