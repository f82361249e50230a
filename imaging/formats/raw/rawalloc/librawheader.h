// LibRaw's header for the sources that compile its inline members
// (get_internal_data_pointer, the allocator's): under clang the
// undefined-behaviour sanitizer's type checks in them would need LibRaw's
// type information, which only the library (loaded when first used) holds.
#pragma once

#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("vptr"))), apply_to = function)
#endif
#include <libraw/libraw.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif
