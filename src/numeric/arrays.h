// Index-ranged arrays: vectors, matrices and three-dimensional arrays indexed
// from caller-given lower bounds to upper bounds, both inclusive.
//
// Layout (the historical one, kept because code is written against it):
// - a vector over nl..nh is one block of nh-nl+2 elements, one spare element
//   ahead of the first usable one, so v[nl] is the block's second element;
// - a matrix over [nrl..nrh][ncl..nch] is a row table plus ONE contiguous
//   row-major data block of nrow*ncol+1 elements (one spare ahead): m[i][j] is
//   element (i-nrl)*ncol + (j-ncl) after the spare one, so m[2][1] directly
//   follows m[1][ncol] when the bounds start at 1;
// - a three-dimensional array [nrl..nrh][ncl..nch][ndl..ndh] is two tables
//   and one data block of nrow*ncol*ndep+1 doubles.
// A matrix costs exactly two memory requests and a 3-d array three. Elements
// are not initialised unless the caller asks (`fill`). Release is RAII: the
// handle frees its blocks; it records its own bounds, so no caller can free
// with the wrong ones.
//
// Allocation failure is fatal (nrerror): the run ends with "ERREUR ...\n",
// the message and "\n" on standard error and in the log, exit status 1.
#ifndef MOVRA_NUMERIC_ARRAYS_H_
#define MOVRA_NUMERIC_ARRAYS_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

namespace movra::nr {

// A fatal failure: the driver writes "ERREUR ...\n", `message` and "\n" to
// standard error and to the log, and ends the run with status 1.
struct FatalError {
  std::string message;
};

// Throws FatalError{msg}, so that the message reaches the log before the
// run ends. Used for allocation and fatal numerical failures.
[[noreturn]] void nrerror(const char* msg);

// Allocates `count` elements of `T` with malloc; on failure calls nrerror(msg).
void* checked_alloc(std::size_t count, std::size_t size, const char* msg);

// One-dimensional array over [nl..nh].
template <typename T>
class Vec {
 public:
  Vec() = default;
  Vec(int nl, int nh, const char* msg) : nl_(nl), nh_(nh) {
    const std::size_t n = nh >= nl ? static_cast<std::size_t>(nh - nl + 2) : 1;
    block_ = static_cast<T*>(checked_alloc(n, sizeof(T), msg));
  }
  Vec(const Vec&) = delete;
  Vec& operator=(const Vec&) = delete;
  Vec(Vec&& o) noexcept { swap(o); }
  Vec& operator=(Vec&& o) noexcept {
    if (this != &o) {
      Vec tmp(std::move(o));
      swap(tmp);
    }
    return *this;
  }
  ~Vec() { std::free(block_); }

  T& operator[](int i) { return block_[i - nl_ + 1]; }
  const T& operator[](int i) const { return block_[i - nl_ + 1]; }
  int lo() const { return nl_; }
  int hi() const { return nh_; }
  bool empty() const { return block_ == nullptr; }
  // Address of element nl (the block's second element).
  T* data() { return block_ + 1; }
  const T* data() const { return block_ + 1; }
  T* block() { return block_; }
  void fill(T v) {
    for (int i = nl_; i <= nh_; ++i) (*this)[i] = v;
  }

 private:
  void swap(Vec& o) noexcept {
    std::swap(block_, o.block_);
    std::swap(nl_, o.nl_);
    std::swap(nh_, o.nh_);
  }
  T* block_ = nullptr;
  int nl_ = 0;
  int nh_ = -1;
};

// A row of a matrix, indexed by column from the matrix's ncl.
template <typename T>
class Row {
 public:
  Row(T* first, int ncl) : first_(first), ncl_(ncl) {}
  T& operator[](int j) const { return first_[j - ncl_]; }

 private:
  T* first_;
  int ncl_;
};

// Two-dimensional array over [nrl..nrh][ncl..nch], row-major in one block.
template <typename T>
class Mat {
 public:
  Mat() = default;
  Mat(int nrl, int nrh, int ncl, int nch) : nrl_(nrl), nrh_(nrh), ncl_(ncl), nch_(nch) {
    const std::size_t nrow = nrh >= nrl ? static_cast<std::size_t>(nrh - nrl + 1) : 0;
    ncol_ = nch >= ncl ? static_cast<std::size_t>(nch - ncl + 1) : 0;
    rows_ =
        static_cast<T**>(checked_alloc(nrow + 1, sizeof(T*), "allocation failure 1 in matrix()"));
    block_ = static_cast<T*>(
        checked_alloc(nrow * ncol_ + 1, sizeof(T), "allocation failure 2 in matrix()"));
    // Row table: rows_[0] is the spare entry; rows_[1 + (i-nrl)] starts row i.
    for (std::size_t r = 0; r < nrow; ++r) rows_[r + 1] = block_ + 1 + r * ncol_;
  }
  Mat(const Mat&) = delete;
  Mat& operator=(const Mat&) = delete;
  Mat(Mat&& o) noexcept { swap(o); }
  Mat& operator=(Mat&& o) noexcept {
    if (this != &o) {
      Mat tmp(std::move(o));
      swap(tmp);
    }
    return *this;
  }
  ~Mat() {
    if (owns_block_) std::free(block_);
    std::free(rows_);
  }

  // A matrix over the bounds of `m` whose elements are those of `m` (a row
  // table of its own over m's data block, which it does not free): for a
  // record that holds, beside arrays of its own, arrays of another that it
  // only reads. `m` must outlive it and keep its block.
  static Mat borrowed(const Mat& m) {
    Mat b;
    if (m.empty()) return b;
    const std::size_t nrow = m.nrh_ >= m.nrl_ ? static_cast<std::size_t>(m.nrh_ - m.nrl_ + 1) : 0;
    b.rows_ =
        static_cast<T**>(checked_alloc(nrow + 1, sizeof(T*), "allocation failure 1 in matrix()"));
    for (std::size_t r = 1; r <= nrow; ++r) b.rows_[r] = m.rows_[r];
    b.block_ = m.block_;
    b.owns_block_ = false;
    b.nrl_ = m.nrl_;
    b.nrh_ = m.nrh_;
    b.ncl_ = m.ncl_;
    b.nch_ = m.nch_;
    b.ncol_ = m.ncol_;
    return b;
  }

  Row<T> operator[](int i) const { return Row<T>(rows_[i - nrl_ + 1], ncl_); }
  // Pointer to element [i][ncl].
  T* row(int i) const { return rows_[i - nrl_ + 1]; }
  int rlo() const { return nrl_; }
  int rhi() const { return nrh_; }
  int clo() const { return ncl_; }
  int chi() const { return nch_; }
  bool empty() const { return block_ == nullptr; }
  T* block() const { return block_; }
  void fill(T v) {
    const std::size_t nrow = nrh_ >= nrl_ ? static_cast<std::size_t>(nrh_ - nrl_ + 1) : 0;
    for (std::size_t k = 1; k <= nrow * ncol_; ++k) block_[k] = v;
  }
  void swap(Mat& o) noexcept {
    std::swap(rows_, o.rows_);
    std::swap(block_, o.block_);
    std::swap(nrl_, o.nrl_);
    std::swap(nrh_, o.nrh_);
    std::swap(ncl_, o.ncl_);
    std::swap(nch_, o.nch_);
    std::swap(ncol_, o.ncol_);
    std::swap(owns_block_, o.owns_block_);
  }

 private:
  T** rows_ = nullptr;
  T* block_ = nullptr;
  bool owns_block_ = true;  // false for a borrowed matrix
  int nrl_ = 0, nrh_ = -1, ncl_ = 0, nch_ = -1;
  std::size_t ncol_ = 0;
};

// Three-dimensional array of doubles over [nrl..nrh][ncl..nch][ndl..ndh].
class Arr3 {
 public:
  Arr3() = default;
  Arr3(int nrl, int nrh, int ncl, int nch, int ndl, int ndh);
  Arr3(const Arr3&) = delete;
  Arr3& operator=(const Arr3&) = delete;
  Arr3(Arr3&& o) noexcept { swap(o); }
  Arr3& operator=(Arr3&& o) noexcept {
    if (this != &o) {
      Arr3 tmp(std::move(o));
      swap(tmp);
    }
    return *this;
  }
  ~Arr3();

  // a[i][j][k]: a[i] gives a view whose [j] gives a Row indexed by k.
  class Plane {
   public:
    Plane(double** second, int ncl, int ndl) : second_(second), ncl_(ncl), ndl_(ndl) {}
    Row<double> operator[](int j) const { return Row<double>(second_[j - ncl_], ndl_); }

   private:
    double** second_;
    int ncl_, ndl_;
  };
  Plane operator[](int i) const { return Plane(first_[i - nrl_ + 1], ncl_, ndl_); }
  double& at(int i, int j, int k) const { return first_[i - nrl_ + 1][j - ncl_][k - ndl_]; }
  int lo1() const { return nrl_; }
  int hi1() const { return nrh_; }
  int lo2() const { return ncl_; }
  int hi2() const { return nch_; }
  int lo3() const { return ndl_; }
  int hi3() const { return ndh_; }
  bool empty() const { return block_ == nullptr; }
  double* block() const { return block_; }
  void fill(double v);
  void swap(Arr3& o) noexcept;

 private:
  double*** first_ = nullptr;
  double** second_ = nullptr;
  double* block_ = nullptr;
  int nrl_ = 0, nrh_ = -1, ncl_ = 0, nch_ = -1, ndl_ = 0, ndh_ = -1;
};

using Vector = Vec<double>;
using IVector = Vec<int>;
using LVector = Vec<long>;
using Matrix = Mat<double>;
using IMatrix = Mat<int>;

// The allocators, named as in the rest of the system.
inline Vector vector(int nl, int nh) { return Vector(nl, nh, "allocation failure in vector"); }
inline IVector ivector(int nl, int nh) { return IVector(nl, nh, "allocation failure in ivector"); }
inline LVector lvector(int nl, int nh) { return LVector(nl, nh, "allocation failure in ivector"); }
inline Matrix matrix(int nrl, int nrh, int ncl, int nch) { return Matrix(nrl, nrh, ncl, nch); }
inline IMatrix imatrix(int nrl, int nrh, int ncl, int nch) { return IMatrix(nrl, nrh, ncl, nch); }
inline Arr3 ma3x(int nrl, int nrh, int ncl, int nch, int ndl, int ndh) {
  return Arr3(nrl, nrh, ncl, nch, ndl, ndh);
}

}  // namespace movra::nr

#endif  // MOVRA_NUMERIC_ARRAYS_H_
