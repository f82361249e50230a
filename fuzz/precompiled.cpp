// The unit that compiles the fuzz targets' precompiled header (ie_fuzz_pch,
// fuzz/CMakeLists.txt); it holds no code of its own.
