// Routes of the convolution, for the tests that compare them. Every route
// gives the same bytes: the integer routes run only where the sums of
// doubles are exact, and then the sums are the same numbers.
#pragma once

namespace ie::convolve_detail {

enum class TConvolveRoute {
  Fastest,       // integer sums (AVX2 when the processor has it) where exact
  Exact,         // sums of doubles for every kernel
  PlainInteger,  // integer sums without vector instructions where exact
};

// Chooses the route of the following calls (process-wide; tests only).
void SetConvolveRoute(TConvolveRoute Route);

}  // namespace ie::convolve_detail
