// The headers most fuzz targets read (the standard library's and the image
// model's, input/output's and the codecs' public headers), compiled once
// into the fuzz targets' precompiled header (IE_FUZZ_PCH,
// fuzz/CMakeLists.txt): a fuzz target's unit is mostly these headers. The
// targets' own include lines stay as they are.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/exceptions.h"
#include "platform/core/streams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/iounit.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/formats/registry.h"
