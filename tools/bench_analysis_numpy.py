#!/usr/bin/python3
"""Times numpy.fft on the picture of bench_processing_analysis' Fourier
benchmark (4096 x 4096, its grey level), one thread: the transform alone
(numpy.fft.fft2, orthonormal, of the normalised grey plane) and the whole of
what BM_FourierGrey4096 does (grey level, normalisation, the (-1)^(x + y)
centring and the transform). Prints "<name> <best milliseconds>" lines.
Usage: tools/bench_analysis_numpy.py [runs]
"""
import sys
import time

import numpy as np

N = 4096
RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 3

x = np.arange(N)[None, :]
y = np.arange(N)[:, None]


def sample(c):  # byte c of a pixel (blue, green, red)
    return (x * (c + 1) + y * (3 - c) + ((x * 7919 + y * 104729) >> (4 + c))) & 0xFF


b, g, r = (sample(c).astype(np.uint8) for c in range(3))
sign = np.where((x + y) % 2 == 1, -1.0, 1.0).astype(np.float32)
plane = ((r.astype(np.int32) * 21 + g.astype(np.int32) * 71 + b.astype(np.int32) * 8) // 100).astype(np.float32)
plane /= max(float(plane.max()), 1.0)

best_fft = best_all = float("inf")
for _ in range(RUNS):
    t0 = time.perf_counter()
    np.fft.fft2(plane, norm="ortho")
    t1 = time.perf_counter()
    grey = (r.astype(np.int32) * 21 + g.astype(np.int32) * 71 + b.astype(np.int32) * 8) // 100
    a = grey.astype(np.float32) / np.float32(max(float(grey.max()), 1.0))
    np.fft.fft2(a * sign, norm="ortho")
    t2 = time.perf_counter()
    best_fft = min(best_fft, t1 - t0)
    best_all = min(best_all, t2 - t1)
print("numpy_fft2 %.1f" % (best_fft * 1000))
print("numpy_whole %.1f" % (best_all * 1000))
