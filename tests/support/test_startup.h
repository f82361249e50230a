// The start-up list of a test program: the registration calls of the
// libraries it links, in the order a program's entry makes them before
// IELibraryInitialize. The test mains call it before any test runs; the
// library starts only where a test initializes it (IELibraryInitialize), as
// the tests of start-up and shut-down need it stopped.
#pragma once

// Defined by support/test_startup.cpp, built once per library level
// (tests/CMakeLists.txt); each test folder links the level of the highest
// library it tests.
void IETestRegisterUnits();
