/*
 * Backs the index-ranged arrays with malloc blocks, turning a failed request into a thrown
 * FatalError. The three-dimensional array chains two pointer tables into one data block, so
 * indexing follows two pointers and then offsets into the doubles.
 */
#include "numeric/arrays.h"

namespace movra::nr {

void nrerror(const char* msg) { throw FatalError{msg}; }

void* checked_alloc(std::size_t count, std::size_t size, const char* msg) {
  // A zero-byte malloc may legally return null, which the next test would take for failure, so at
  // least one byte is requested.
  void* p = std::malloc(count * size == 0 ? 1 : count * size);
  if (p == nullptr) nrerror(msg);
  return p;
}

Arr3::Arr3(int nrl, int nrh, int ncl, int nch, int ndl, int ndh)
    : nrl_(nrl), nrh_(nrh), ncl_(ncl), nch_(nch), ndl_(ndl), ndh_(ndh) {
  const std::size_t nrow = nrh >= nrl ? static_cast<std::size_t>(nrh - nrl + 1) : 0;
  const std::size_t ncol = nch >= ncl ? static_cast<std::size_t>(nch - ncl + 1) : 0;
  const std::size_t ndep = ndh >= ndl ? static_cast<std::size_t>(ndh - ndl + 1) : 0;
  first_ = static_cast<double***>(
      checked_alloc(nrow + 1, sizeof(double**), "allocation failure 1 in matrix()"));
  second_ = static_cast<double**>(
      checked_alloc(nrow * ncol + 1, sizeof(double*), "allocation failure 2 in matrix()"));
  block_ = static_cast<double*>(
      checked_alloc(nrow * ncol * ndep + 1, sizeof(double), "allocation failure 3 in matrix()"));
  // With 2 x 3 x 4 elements, i = 1 and j = 2 point at block_ + 1 + (1 * 3 + 2) * 4 = block_ + 21.
  for (std::size_t i = 0; i < nrow; ++i) {
    first_[i + 1] = second_ + 1 + i * ncol;
    for (std::size_t j = 0; j < ncol; ++j)
      second_[1 + i * ncol + j] = block_ + 1 + (i * ncol + j) * ndep;
  }
}

Arr3::~Arr3() {
  std::free(block_);
  std::free(second_);
  std::free(first_);
}

void Arr3::fill(double v) {
  const std::size_t n = static_cast<std::size_t>(nrh_ >= nrl_ ? nrh_ - nrl_ + 1 : 0) *
                        static_cast<std::size_t>(nch_ >= ncl_ ? nch_ - ncl_ + 1 : 0) *
                        static_cast<std::size_t>(ndh_ >= ndl_ ? ndh_ - ndl_ + 1 : 0);
  // Starts at 1 because block_[0] is the spare element.
  for (std::size_t k = 1; k <= n; ++k) block_[k] = v;
}

// Bounds travel with the pointers, since indexing subtracts them; moves rely on this.
void Arr3::swap(Arr3& o) noexcept {
  std::swap(first_, o.first_);
  std::swap(second_, o.second_);
  std::swap(block_, o.block_);
  std::swap(nrl_, o.nrl_);
  std::swap(nrh_, o.nrh_);
  std::swap(ncl_, o.ncl_);
  std::swap(nch_, o.nch_);
  std::swap(ndl_, o.ndl_);
  std::swap(ndh_, o.ndh_);
}

}  // namespace movra::nr
