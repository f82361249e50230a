// TSet: the platform's small sets of enumeration values (`[ssShift, ssCtrl]`).
// Values must lie in 0..N-1; the default N covers every one-byte enumeration.
#pragma once

#include <bitset>
#include <cstddef>
#include <initializer_list>

namespace plat {

// One bit per value, with the enumerator's number as its index. With N = 16, values 0 to 15 fit.
template <typename E, std::size_t N = 256>
class TSet {
 public:
  constexpr TSet() = default;
  TSet(std::initializer_list<E> values) {
    for (E v : values) Include(v);
  }

  // The bitset checks the index: a value of N or more raises std::out_of_range, here and in
  // Include and Exclude.
  bool Contains(E v) const { return bits_.test(Index(v)); }
  TSet& Include(E v) {
    bits_.set(Index(v));
    return *this;
  }
  TSet& Exclude(E v) {
    bits_.reset(Index(v));
    return *this;
  }
  bool Empty() const { return bits_.none(); }
  std::size_t Count() const { return bits_.count(); }
  void Clear() { bits_.reset(); }

  TSet operator+(const TSet& o) const { return TSet(bits_ | o.bits_); }
  // Difference: the values of this set that o lacks, so {1, 2} minus {2, 3} leaves {1}.
  TSet operator-(const TSet& o) const { return TSet(bits_ & ~o.bits_); }
  // Intersection: {1, 2} times {2, 3} leaves {2}.
  TSet operator*(const TSet& o) const { return TSet(bits_ & o.bits_); }
  // Changes a temporary copy, so the operand stays as it was.
  TSet operator+(E v) const { return TSet(*this).Include(v); }
  TSet operator-(E v) const { return TSet(*this).Exclude(v); }
  TSet& operator+=(const TSet& o) {
    bits_ |= o.bits_;
    return *this;
  }
  TSet& operator-=(const TSet& o) {
    bits_ &= ~o.bits_;
    return *this;
  }
  TSet& operator*=(const TSet& o) {
    bits_ &= o.bits_;
    return *this;
  }
  TSet& operator+=(E v) { return Include(v); }
  TSet& operator-=(E v) { return Exclude(v); }
  // Subset test, as the platform's `<=` on sets.
  bool operator<=(const TSet& o) const { return (bits_ & ~o.bits_).none(); }
  friend bool operator==(const TSet&, const TSet&) = default;

 private:
  // Private, so that raw bits enter only through the set operators.
  explicit TSet(const std::bitset<N>& b) : bits_(b) {}
  // A negative enumerator would become a huge index and fail the range check.
  static std::size_t Index(E v) { return static_cast<std::size_t>(v); }
  std::bitset<N> bits_;
};

}  // namespace plat
