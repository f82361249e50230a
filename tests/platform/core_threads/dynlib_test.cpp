/*
 * Exercises run-time library loading through both the plain functions and the owning class
 * TDynamicLibrary. Failures are checked by null results plus the last error text, which is read
 * right after the call that failed. The success path uses the C library under its glibc name, so
 * it needs no plugin of its own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/core/dynlib.h"

using namespace plat;

TEST(DynLib, MissingLibraryGivesNullAndText) {
  EXPECT_EQ(LoadLibrary("libie-no-such-plugin.so"), nullptr);
  EXPECT_NE(DynLibLastError().find("libie-no-such-plugin.so"), std::string::npos) << DynLibLastError();
  EXPECT_EQ(LoadLibrary(""), nullptr);  // never the main program
  EXPECT_FALSE(DynLibLastError().empty());
  EXPECT_EQ(GetProcAddress(nullptr, "strlen"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));

  TDynamicLibrary absent("libie-no-such-plugin.so");
  EXPECT_FALSE(absent.Loaded());
  EXPECT_EQ(absent.Proc("anything"), nullptr);
}

TEST(DynLib, LoadsLibcAndResolvesSymbols) {
  HMODULE h = LoadLibrary("libc.so.6");
  ASSERT_NE(h, nullptr) << DynLibLastError();
  // A successful load leaves the error text empty, so text found later belongs to a later failure.
  EXPECT_TRUE(DynLibLastError().empty());
  auto len = reinterpret_cast<size_t (*)(const char*)>(GetProcAddress(h, "strlen"));
  ASSERT_NE(len, nullptr);
  EXPECT_EQ(len("plug-in"), 7u);
  EXPECT_EQ(GetProcAddress(h, "ie_no_such_symbol"), nullptr);
  EXPECT_NE(DynLibLastError().find("ie_no_such_symbol"), std::string::npos) << DynLibLastError();
  EXPECT_TRUE(FreeLibrary(h));

  TDynamicLibrary lib("libc.so.6");
  ASSERT_TRUE(lib.Loaded());
  auto abs = lib.Func<int (*)(int)>("abs");
  ASSERT_NE(abs, nullptr);
  EXPECT_EQ(abs(-5), 5);
  // Moving hands over ownership and must leave the source unloaded, or two objects would release
  // the same handle.
  TDynamicLibrary moved(std::move(lib));
  EXPECT_FALSE(lib.Loaded());
  EXPECT_TRUE(moved.Loaded());
  moved.Unload();
  EXPECT_FALSE(moved.Loaded());
}
