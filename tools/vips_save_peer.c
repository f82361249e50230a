/* The libvips side of tools/bench_save_peers.sh: saves a picture (read into
 * memory once, before the timing) to a file RUNS times at the settings of a
 * row of bench/bench_format_save.cpp, and prints
 *   <row> <median wall ms> <median processor ms>
 * where the processor time is the whole process's (every thread, user and
 * system) for one save. Rows: 0 JPEG quality 80, 4:2:0, baseline, standard
 * Huffman tables; 1 PNG level 5, no row filter; 2 PNG level 5, a filter
 * chosen per row; 3 PNG level 1, no row filter; 4 PNG level 9, a filter
 * chosen per row. No metadata is written.
 * Usage: vips_save_peer <input> <output> <row> [runs (5)] */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <vips/vips.h>

static double WallMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static double CpuMs(void) {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

static int Cmp(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) vips_error_exit(NULL);
  if (argc < 4) {
    fprintf(stderr, "usage: %s input output row [runs]\n", argv[0]);
    return 2;
  }
  const int row = atoi(argv[3]), runs = argc > 4 ? atoi(argv[4]) : 5;
  VipsImage* file = vips_image_new_from_file(argv[1], "access", VIPS_ACCESS_SEQUENTIAL, NULL);
  if (!file) vips_error_exit(NULL);
  VipsImage* in = vips_image_copy_memory(file);
  g_object_unref(file);
  if (!in) vips_error_exit(NULL);
  double wall[64], cpu[64];
  const int n = runs < 1 ? 1 : runs > 64 ? 64 : runs;
  for (int i = -1; i < n; ++i) { /* one warming save */
    const double w0 = WallMs(), c0 = CpuMs();
    int err;
    if (row == 0)
      err = vips_jpegsave(in, argv[2], "Q", 80, "optimize_coding", FALSE, "interlace", FALSE, "subsample_mode",
                          VIPS_FOREIGN_SUBSAMPLE_ON, "strip", TRUE, NULL);
    else
      err = vips_pngsave(in, argv[2], "compression", row == 3 ? 1 : row == 4 ? 9 : 5, "filter",
                         row == 2 || row == 4 ? VIPS_FOREIGN_PNG_FILTER_ALL : VIPS_FOREIGN_PNG_FILTER_NONE, "interlace", FALSE,
                         "strip", TRUE, NULL);
    if (err) vips_error_exit(NULL);
    if (i >= 0) {
      wall[i] = WallMs() - w0;
      cpu[i] = CpuMs() - c0;
    }
  }
  qsort(wall, n, sizeof wall[0], Cmp);
  qsort(cpu, n, sizeof cpu[0], Cmp);
  printf("%d %.3f %.3f\n", row, wall[n / 2], cpu[n / 2]);
  g_object_unref(in);
  return 0;
}
