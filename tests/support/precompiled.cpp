// The unit that compiles the test programs' precompiled header
// (ie_test_pch, tests/CMakeLists.txt); it holds no code of its own.
