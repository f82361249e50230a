/*
 * Tests function tables that are filled from a shared library on first use. A table struct holds
 * the function pointers, and a fill function resolves them by name; TLazyApi and TLazyApiSlot then
 * hand out the finished table or report why there is none. The C library stands in for an optional
 * one, and invented names provoke the failures. The slot variant adds a version check and lets a
 * test swap the library names.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/lazylib.h"
#include "platform/core/lazyslot.h"

using namespace plat;

namespace {

// Two functions of the C library, loaded the way an optional codec is.
#define IE_TEST_LIBC_FUNCS(X) X(strlen) X(strcmp)
struct LibcApi {
  IE_TEST_LIBC_FUNCS(PLAT_LAZY_DECLARE)
};
int gFills = 0;
// One macro list drives both the struct members and these Resolve calls, so a function added to
// the list is declared and loaded together. The counter shows how often a table was filled.
void FillLibc(TLazyLibrary& lib, LibcApi& api) {
  ++gFills;
#define IE_FILL(f) lib.Resolve(#f, api.f);
  IE_TEST_LIBC_FUNCS(IE_FILL)
#undef IE_FILL
}

// The second member borrows the type of strlen merely to have a pointer type; its name does not
// exist in the library and it is never called.
struct BrokenApi {
  decltype(&::strlen) strlen = nullptr;
  decltype(&::strlen) absent = nullptr;
};
void FillBroken(TLazyLibrary& lib, BrokenApi& api) {
  lib.Resolve("strlen", api.strlen);
  lib.Resolve("ie_no_such_function", api.absent);
}

}  // namespace

TEST(LazyLibrary, LoadsOnceOnFirstUseFromAnyThread) {
  // The counter is global to the file, so it starts from zero here.
  gFills = 0;
  TLazyApi<LibcApi> libc("the C library", {"libie-no-such-name.so.1", "libc.so.6"}, FillLibc);
  std::vector<std::thread> threads;
  std::vector<size_t> lengths(8);
  // Eight threads race for the first Get. "optional" has 8 characters and the comparison adds 1,
  // so each thread expects 9; a table seen half filled would crash or give another number.
  for (size_t i = 0; i < lengths.size(); ++i)
    threads.emplace_back([&, i] { lengths[i] = libc.Get().strlen("optional") + static_cast<size_t>(libc.Get().strcmp("b", "a") > 0); });
  for (auto& t : threads) t.join();
  for (size_t n : lengths) EXPECT_EQ(n, 9u);
  EXPECT_EQ(gFills, 1);  // the second name loaded, once
  EXPECT_TRUE(libc.Available());
  EXPECT_EQ(libc.Error(), "");
}

TEST(LazyLibrary, AMissingLibraryOrFunctionFailsWithItsNameEveryTime) {
  TLazyApi<LibcApi> none("the frame grabber library", {"libie-no-such-name.so.1"}, FillLibc);
  EXPECT_EQ(none.TryGet(), nullptr);
  EXPECT_FALSE(none.Available());
  // The second round shows that the failure is remembered and reported in full again, not just on
  // the first call.
  for (int round = 0; round < 2; ++round) {
    try {
      none.Get();
      ADD_FAILURE() << "a missing library gave a table";
    } catch (const ELibraryNotAvailable& e) {
      EXPECT_NE(e.Message().find("the frame grabber library is not available"), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("libie-no-such-name.so.1"), std::string::npos) << e.Message();
    }
  }

  // One missing function fails the whole table: no half-filled calls.
  TLazyApi<BrokenApi> broken("the C library", {"libc.so.6"}, FillBroken);
  EXPECT_EQ(broken.TryGet(), nullptr);
  EXPECT_NE(broken.Error().find("missing ie_no_such_function"), std::string::npos) << broken.Error();
  EXPECT_THROW(broken.Get(), ELibraryNotAvailable);

  // Error is asked without a Get before it, and an empty name list has its own message.
  TLazyApi<LibcApi> nameless("nothing", {}, FillLibc);
  EXPECT_NE(nameless.Error().find("no library name"), std::string::npos);
}

namespace {

// A library whose version call answers what the headers do not describe.
std::string RefuseEverything(const LibcApi& Api) { return Api.strlen("x") == 1 ? "version 0, 1 needed" : ""; }
std::string AcceptEverything(const LibcApi&) { return ""; }

}  // namespace

// The check function returns an empty string to accept the library, or the reason to refuse it,
// which becomes the end of the error text.
TEST(LazyLibrary, ASlotRefusesAMismatchedVersionAndTakesOtherNamesForATest) {
  TLazyApiSlot<LibcApi> refused("the C library", {"libc.so.6"}, FillLibc, RefuseEverything);
  EXPECT_EQ(refused.TryGet(), nullptr);
  EXPECT_EQ(refused.Error(), "the C library is not available: version 0, 1 needed");
  EXPECT_THROW(refused.Get(), ELibraryNotAvailable);

  TLazyApiSlot<LibcApi> slot("the C library", {"libc.so.6"}, FillLibc, AcceptEverything);
  // Kept as a reference across the change of names, so the slot must not free or overwrite the
  // table it has already handed out.
  const LibcApi& before = slot.Get();
  slot.SetNamesForTest({"libie-no-such-name.so.6"});
  EXPECT_FALSE(slot.Available());
  EXPECT_NE(slot.Error().find("libie-no-such-name.so.6"), std::string::npos) << slot.Error();
  EXPECT_EQ(before.strlen("still callable"), 14u);  // a table handed out before stays valid
  // An empty list brings back the names given to the constructor, and with them a working table.
  slot.SetNamesForTest({});
  EXPECT_EQ(slot.Get().strlen("back"), 4u);
  EXPECT_EQ(slot.Error(), "");
}
