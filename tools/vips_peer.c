/* Times libvips in-process on the pictures of our benchmarks, for the side
 * by side figures of bench/bench_model_convert (CIELab) and
 * bench/bench_processing_geometry (Gaussian blur):
 *
 *   lab       sRGB 4000 x 3000 (8 bits a channel) to CIELab (float), by
 *             vips_colourspace;
 *   srgb      that CIELab image back to sRGB (8 bits a channel);
 *   blur24    vips_gaussblur sigma 5, min_ampl 0.001, of a 3-band 8-bit
 *             image of 4000 x 3000;
 *   blur8     the same on one band;
 *   conv3i, conv5i   vips_conv of the 3-band picture with the binomial
 *             3 x 3 or 5 x 5 mask (scale 16 or 256), integer precision;
 *   conv3f, conv5f   the same in float precision, cast back to 8 bits;
 *   sharpen   vips_sharpen sigma 2 (its own unsharp mask on the lightness);
 *   usm       the plain unsharp mask of bench_processing_geometry, sigma 2,
 *             amount 1: in + (in - gaussblur(in)), cast to 8 bits;
 *   median7   vips_median 7 (the rank filter at the middle of a 7 x 7
 *             window, each band) of the colour picture, beside
 *             bench_processing_analysis' 7 x 7 median filter;
 *   shrink, reduce, resize   one frame of bench_views_scroll's filtered
 *             scrolling: the source rectangle a 1920 x 1080 view shows of
 *             its 6000 x 4000 picture at a zoom (a fifth argument, per
 *             cent), cut out by vips_extract_area and scaled to the view's
 *             size: vips_shrink (box means, shrinking), vips_reduce with
 *             the linear kernel (a triangle over every source pixel,
 *             shrinking), vips_resize with the linear kernel (bilinear,
 *             enlarging).
 *
 * Each picture is made in memory with the same bytes as ours; only the
 * operation is timed, from the call to a finished image in memory, with the
 * operation cache off. The threads are set by vips_concurrency_set.
 *
 * libvips is a benchmark peer only (not part of the build):
 *   apt-get install libvips-dev
 *   cc -O2 tools/vips_peer.c -o /tmp/vips_peer $(pkg-config --cflags --libs vips)
 *   /tmp/vips_peer <operation> <threads> [runs] [zoom]
 * One run before the timed runs warms the process (its first result image
 * is faulted in there); the scripts' "target kept" rule runs this program
 * with GLIBC_TUNABLES telling the C heap to keep freed blocks and their
 * pages, so that the timed runs' results reuse those pages, as ours reuses
 * its bitmap or works in place. It prints the operation, the threads, the
 * best and median wall time of the timed runs and the median processor
 * time (every thread) of a run, in milliseconds. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <vips/vips.h>

enum { W = 4000, H = 3000 };

/* The colour picture of bench_model_convert: there byte c of a pixel
 * (blue, green, red) is Sample(x, y, c); here the bands are red, green,
 * blue. */
static uint8_t Sample(int x, int y, int c) {
  return (uint8_t)((x * (c + 1) + y * (3 - c) + ((x * 7919 + y * 104729) >> (4 + c))) & 0xFF);
}

static VipsImage* ColourPicture(void) {
  uint8_t* p = malloc((size_t)W * H * 3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) p[((size_t)y * W + x) * 3 + (2 - c)] = Sample(x, y, c);
  VipsImage* raw = vips_image_new_from_memory_copy(p, (size_t)W * H * 3, W, H, 3, VIPS_FORMAT_UCHAR);
  free(p);
  VipsImage* img;
  if (vips_copy(raw, &img, "interpretation", VIPS_INTERPRETATION_sRGB, NULL)) vips_error_exit(NULL);
  g_object_unref(raw);
  return img;
}

/* The blur picture of bench_processing_geometry: byte i of row y is
 * i x 7 + y x 13. */
static VipsImage* BlurPicture(int bands) {
  const size_t row = (size_t)W * bands;
  uint8_t* p = malloc(row * H);
  for (int y = 0; y < H; ++y)
    for (size_t i = 0; i < row; ++i) p[y * row + i] = (uint8_t)(i * 7 + (size_t)y * 13);
  VipsImage* img = vips_image_new_from_memory_copy(p, row * H, W, H, bands, VIPS_FORMAT_UCHAR);
  free(p);
  return img;
}

/* The picture of bench_views_scroll, 6000 x 4000: red x 7 + y, green
 * x xor y, blue y x 3 (bytes). */
enum { SW = 6000, SH = 4000, VW = 1920, VH = 1080 };
static VipsImage* ScrollPicture(void) {
  uint8_t* p = malloc((size_t)SW * SH * 3);
  for (int y = 0; y < SH; ++y)
    for (int x = 0; x < SW; ++x) {
      uint8_t* q = p + ((size_t)y * SW + x) * 3;
      q[0] = (uint8_t)(x * 7 + y);
      q[1] = (uint8_t)(x ^ y);
      q[2] = (uint8_t)(y * 3);
    }
  VipsImage* img = vips_image_new_from_memory_copy(p, (size_t)SW * SH * 3, SW, SH, 3, VIPS_FORMAT_UCHAR);
  free(p);
  return img;
}

/* One filtered frame at zoom z per cent: the shown rectangle scaled to the
 * size the view draws it at. */
static int ScrollFrame(VipsImage* in, VipsImage** out, const char* op, double z) {
  const int w = SW * z / 100 < VW ? SW : (int)(VW * 100 / z), h = SH * z / 100 < VH ? SH : (int)(VH * 100 / z);
  VipsImage* shown;
  if (vips_extract_area(in, &shown, 0, 0, w, h, NULL)) return -1;
  int fail;
  if (!strcmp(op, "shrink"))
    fail = vips_shrink(shown, out, 100 / z, 100 / z, NULL);
  else if (!strcmp(op, "reduce"))
    fail = vips_reduce(shown, out, 100 / z, 100 / z, "kernel", VIPS_KERNEL_LINEAR, NULL);
  else
    fail = vips_resize(shown, out, z / 100, "kernel", VIPS_KERNEL_LINEAR, NULL);
  g_object_unref(shown);
  return fail;
}

/* A finished copy of an image in memory. */
static VipsImage* Materialise(VipsImage* in) {
  VipsImage* mem = vips_image_new_memory();
  if (vips_image_write(in, mem)) vips_error_exit(NULL);
  return mem;
}

/* The binomial k x k mask ([1 2 1] or [1 4 6 4 1] times its transpose)
 * with its sum as the scale. */
static VipsImage* BinomialMask(int k) {
  static const double t3[] = {1, 2, 1}, t5[] = {1, 4, 6, 4, 1};
  const double* t = k == 3 ? t3 : t5;
  VipsImage* m = vips_image_new_matrix(k, k);
  double sum = 0;
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) {
      *VIPS_MATRIX(m, x, y) = t[x] * t[y];
      sum += t[x] * t[y];
    }
  vips_image_set_double(m, "scale", sum);
  vips_image_set_double(m, "offset", 0);
  return m;
}

/* in + amount x (in - gaussblur(in, sigma)), cast to 8 bits. */
static int UnsharpMask(VipsImage* in, VipsImage** out, double sigma, double amount) {
  VipsImage *blur, *d, *e, *f;
  if (vips_gaussblur(in, &blur, sigma, "min_ampl", 0.001, NULL)) return -1;
  if (vips_subtract(in, blur, &d, NULL)) return -1;
  if (vips_linear1(d, &e, amount, 0.0, NULL)) return -1;
  if (vips_add(in, e, &f, NULL)) return -1;
  const int fail = vips_cast_uchar(f, out, NULL);
  g_object_unref(blur);
  g_object_unref(d);
  g_object_unref(e);
  g_object_unref(f);
  return fail;
}

/* vips_conv in the given precision, cast back to 8 bits when it is float. */
static int Convolve(VipsImage* in, VipsImage** out, VipsImage* mask, VipsPrecision precision) {
  if (precision == VIPS_PRECISION_INTEGER) return vips_conv(in, out, mask, "precision", precision, NULL);
  VipsImage* f;
  if (vips_conv(in, &f, mask, "precision", precision, NULL)) return -1;
  const int fail = vips_cast_uchar(f, out, NULL);
  g_object_unref(f);
  return fail;
}

static double Clock(clockid_t id) {
  struct timespec t;
  clock_gettime(id, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static double Now(void) { return Clock(CLOCK_MONOTONIC); }

static int Compare(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) vips_error_exit(NULL);
  if (argc < 3) {
    fprintf(stderr,
            "usage: %s <lab|srgb|median7|blur24|blur8|conv3i|conv5i|conv3f|conv5f|sharpen|usm|shrink|reduce|resize> <threads> "
            "[runs] [zoom]\n",
            argv[0]);
    return 2;
  }
  const char* op = argv[1];
  const int threads = atoi(argv[2]), runs = argc > 3 ? atoi(argv[3]) : 5;
  const double zoom = argc > 4 ? atof(argv[4]) : 100;
  const int scroll = !strcmp(op, "shrink") || !strcmp(op, "reduce") || !strcmp(op, "resize");
  vips_concurrency_set(threads);
  vips_cache_set_max(0);

  VipsImage* in;
  VipsImage* mask = NULL;
  const int conv = !strncmp(op, "conv", 4);
  if (conv) mask = BinomialMask(op[4] == '3' ? 3 : 5);
  if (!strcmp(op, "median7")) {
    in = ColourPicture();
  } else if (!strcmp(op, "lab") || !strcmp(op, "srgb")) {
    in = ColourPicture();
    if (!strcmp(op, "srgb")) {
      VipsImage* lab;
      if (vips_colourspace(in, &lab, VIPS_INTERPRETATION_LAB, NULL)) vips_error_exit(NULL);
      VipsImage* mem = Materialise(lab);
      g_object_unref(lab);
      g_object_unref(in);
      in = mem;
    }
  } else if (scroll) {
    in = ScrollPicture();
  } else if (!strcmp(op, "blur24") || !strcmp(op, "blur8")) {
    in = BlurPicture(!strcmp(op, "blur24") ? 3 : 1);
  } else if ((conv && (!strcmp(op + 5, "i") || !strcmp(op + 5, "f"))) || !strcmp(op, "sharpen") ||
             !strcmp(op, "usm")) {
    in = BlurPicture(3);
  } else {
    fprintf(stderr, "unknown operation %s\n", op);
    return 2;
  }

  double* ms = calloc((size_t)runs + 1, sizeof *ms);
  double* cpus = calloc((size_t)runs + 1, sizeof *cpus);
  /* Run -1 is the warming run, not counted. */
  for (int r = -1; r < runs; ++r) {
    const double t0 = Now(), c0 = Clock(CLOCK_PROCESS_CPUTIME_ID);
    VipsImage* out;
    int fail;
    if (!strcmp(op, "lab"))
      fail = vips_colourspace(in, &out, VIPS_INTERPRETATION_LAB, NULL);
    else if (!strcmp(op, "srgb"))
      fail = vips_colourspace(in, &out, VIPS_INTERPRETATION_sRGB, NULL);
    else if (!strcmp(op, "median7"))
      fail = vips_median(in, &out, 7, NULL);
    else if (conv)
      fail = Convolve(in, &out, mask, op[5] == 'i' ? VIPS_PRECISION_INTEGER : VIPS_PRECISION_FLOAT);
    else if (!strcmp(op, "sharpen"))
      fail = vips_sharpen(in, &out, "sigma", 2.0, NULL);
    else if (!strcmp(op, "usm"))
      fail = UnsharpMask(in, &out, 2.0, 1.0);
    else if (scroll)
      fail = ScrollFrame(in, &out, op, zoom);
    else
      fail = vips_gaussblur(in, &out, 5.0, "min_ampl", 0.001, NULL);
    if (fail) vips_error_exit(NULL);
    VipsImage* mem = Materialise(out);
    const double wall = Now() - t0, cpu = Clock(CLOCK_PROCESS_CPUTIME_ID) - c0;
    if (r >= 0) {
      ms[r] = wall;
      cpus[r] = cpu;
    }
    g_object_unref(mem);
    g_object_unref(out);
  }
  qsort(ms, (size_t)runs, sizeof *ms, Compare);
  qsort(cpus, (size_t)runs, sizeof *cpus, Compare);
  printf("vips %-6s threads %2d  best %8.1f ms  median %8.1f ms  cpu %8.1f ms\n", op, threads, ms[0], ms[runs / 2],
         cpus[runs / 2]);
  free(ms);
  free(cpus);
  g_object_unref(in);
  if (mask) g_object_unref(mask);
  vips_shutdown();
  return 0;
}
