/*
 * Compares TIEHashStream with known digests in both of its modes. An unbuffered stream digests
 * data as it is written and refuses every other stream operation tried here. A buffered one acts
 * as a memory stream and digests its contents in GetHash. GetHash finishes the digest, so most
 * tests make a new stream for each value. MessageOf turns a raised exception into text, which lets
 * the tests compare exact messages.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/model/hashstream.h"
#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/streams.h"
#include "tests/support/failingfiles.h"

using namespace ie;

namespace {

// Digests are lower-case hex, as GetHash writes them. Later tests pick rows of the table by index,
// so row 0 must stay MD2 and row 3 SHA-1.
struct DigestCase {
  uint16_t alg;
  const char* empty;  // digest of no data
  const char* abc;    // digest of "abc"
};

// MD2 from RFC 1319's test suite; the others from `openssl dgst`.
const DigestCase kDigests[] = {
    {IE_CALG_MD2, "8350e5a3e24c153df2275c9f80692773", "da853b0d3f88d99b30283a69e6ded6bb"},
    {IE_CALG_MD4, "31d6cfe0d16ae931b73c59d7e0c089c0", "a448017aaf21d8525fc10ae87aa6729d"},
    {IE_CALG_MD5, "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72"},
    {IE_CALG_SHA1, "da39a3ee5e6b4b0d3255bfef95601890afd80709", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {IE_CALG_SHA_256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {IE_CALG_SHA_384,
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {IE_CALG_SHA_512,
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a"
     "53"
     "8327af927da3e",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2"
     "a9"
     "ac94fa54ca49f"},
};

// A call that raises nothing gives "(no exception)", which equals no expected message, so the
// comparison fails. Exceptions not derived from plat::Exception pass through to gtest.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const plat::Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

}  // namespace

TEST(HashStream, DigestsOfEmptyDataAndOfAbcInPiecesInBothModes) {
  for (const DigestCase& c : kDigests) {
    // Adds the algorithm number to failure messages, which would otherwise look the same for each
    // row.
    SCOPED_TRACE(c.alg);
    for (bool buffered : {false, true}) {
      // Nothing is written, yet GetHash must still give the digest of zero bytes.
      TIEHashStream empty(c.alg, buffered);
      EXPECT_EQ(empty.GetHash(), c.empty);

      // Splitting "abc" over two writes shows that the digest state carries over from one call to
      // the next.
      TIEHashStream pieces(c.alg, buffered);
      EXPECT_EQ(pieces.Write("ab", 2), 2);
      EXPECT_EQ(pieces.Write("c", 1), 1);
      EXPECT_EQ(pieces.GetHash(), c.abc);

      TIEHashStream whole(c.alg, buffered);
      whole.WriteBuffer("abc", 3);
      EXPECT_EQ(whole.GetHash(), c.abc);
    }
  }
}

TEST(HashStream, Md2OfLongerMessages) {
  // RFC 1319 suite, including a message of several 16-byte blocks.
  const std::pair<const char*, const char*> cases[] = {
      {"a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
      {"message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
      {"abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "da33def2a42df13975352846c30338cd"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "d5976f79d83d3a0dc9806c3c66f3efd8"},
  };
  for (const auto& [text, digest] : cases) {
    TIEHashStream h(IE_CALG_MD2, false);
    // With pieces of 7 bytes, the third write takes the total from 14 to 21 and so crosses the
    // first block's end at 16. The 80-character message ends with a short piece of 3.
    std::string s(text);
    // Uneven pieces cross the 16-byte block boundaries.
    for (size_t i = 0; i < s.size(); i += 7)
      h.Write(s.data() + i, static_cast<int64_t>(std::min<size_t>(7, s.size() - i)));
    EXPECT_EQ(h.GetHash(), digest) << text;
  }
}

TEST(HashStream, WithoutLibcryptoItsDigestsFailSayingWhyAndMd2Works) {
  // From here the only library name to try cannot be loaded, so creating a libcrypto digest has to
  // fail even if earlier tests in this process have already used the library. MD2 must not depend
  // on it.
  IESetCryptoLibraryNamesForTest({"libie-no-such-crypto.so"});
  for (uint16_t alg : {IE_CALG_MD5, IE_CALG_SHA1, IE_CALG_SHA_512}) {
    const std::string why = MessageOf([&] { TIEHashStream s(alg, false); });
    EXPECT_NE(why.find("the cryptography library libcrypto is not available"), std::string::npos) << why;
  }
  TIEHashStream md2(IE_CALG_MD2, false);
  EXPECT_EQ(md2.GetHash(), kDigests[0].empty);
  // An empty list brings back the usual names, and the SHA-1 stream below proves it. The setting
  // outlives this test, so leaving it changed would break later ones.
  IESetCryptoLibraryNamesForTest({});
  TIEHashStream sha1(IE_CALG_SHA1, false);
  EXPECT_EQ(sha1.GetHash(), kDigests[3].empty);
}

TEST(HashStream, UnknownAlgorithmRaises) {
  // The constructor itself raises, so an unknown number never yields a stream.
  for (uint16_t alg : {uint16_t{0}, uint16_t{0x8005}, uint16_t{0x8009}, uint16_t{0xFFFF}})
    EXPECT_EQ(MessageOf([&] { TIEHashStream h(alg, false); }), "Unable to create Crypto Hash") << alg;
}

TEST(HashStream, FinishedAfterGetHash) {
  // Unbuffered data enters the digest with each Write. A second GetHash therefore has nothing to
  // add and repeats its value, while another Write does and raises.
  TIEHashStream unbuffered(IE_CALG_MD5, false);
  unbuffered.Write("abc", 3);
  const std::string first = unbuffered.GetHash();
  EXPECT_EQ(unbuffered.GetHash(), first);  // the value can be asked again
  EXPECT_EQ(MessageOf([&] { unbuffered.Write("d", 1); }), "Unable to add hash data");

  TIEHashStream buffered(IE_CALG_SHA1, true);
  buffered.Write("abc", 3);
  EXPECT_EQ(buffered.GetHash(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // A second GetHash digests the buffer again, which a finished digest refuses.
  EXPECT_EQ(MessageOf([&] { buffered.GetHash(); }), "Unable to add hash data");
}

TEST(HashStream, UnbufferedRefusesEverythingButWrite) {
  TIEHashStream h(IE_CALG_MD5, false);
  TMemoryStream other;
  char buf[4];
  const std::string tail = " error. Hash stream not Buffered, please create Buffered stream.";
  EXPECT_EQ(MessageOf([&] { h.Read(buf, 4); }), "Read" + tail);
  EXPECT_EQ(MessageOf([&] { h.Seek(0, soBeginning); }), "Seek" + tail);
  // Size and Position report "Seek" because they are worked out by seeking.
  EXPECT_EQ(MessageOf([&] { h.Size(); }), "Seek" + tail);
  EXPECT_EQ(MessageOf([&] { h.Position(); }), "Seek" + tail);
  // The path does not exist, so getting the mode message shows that the mode is checked before the
  // file is touched.
  EXPECT_EQ(MessageOf([&] { h.SaveToFile("/nonexistent/x"); }), "SaveToFile" + tail);
  EXPECT_EQ(MessageOf([&] { h.SaveToStream(&other); }), "SaveToStream" + tail);
  EXPECT_EQ(MessageOf([&] { h.LoadFromFile("/nonexistent/x"); }), "LoadFromFile" + tail);
  EXPECT_EQ(MessageOf([&] { h.LoadFromStream(&other); }), "LoadFromStream" + tail);
  // Still usable afterwards.
  h.Write("abc", 3);
  // The refused calls above must leave no trace in the digest.
  EXPECT_EQ(h.GetHash(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(HashStream, BufferedIsAStreamAndHashesTheBufferAsItStands) {
  TIEHashStream h(IE_CALG_MD5, true);
  h.WriteBuffer("xyz", 3);
  EXPECT_EQ(h.Size(), 3);
  // Writing left the position at 3, so it has to go back before the read.
  h.SetPosition(0);
  char buf[3];
  h.ReadBuffer(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "xyz");

  // Loading replaces the buffer; the digest is of what it then holds.
  TMemoryStream src;
  src.WriteBuffer("abc", 3);
  src.SetPosition(0);
  h.LoadFromStream(&src);
  TMemoryStream saved;
  h.SaveToStream(&saved);
  // Size 3 rather than 6 shows that "xyz" was replaced, not appended to.
  EXPECT_EQ(saved.Size(), 3);
  EXPECT_EQ(h.GetHash(), "900150983cd24fb0d6963f7d28e17f72");
}

// The buffer saved over a file on a disk that fills up, or over a read-only
// file: the file keeps every byte and the error names it and the cause.
TEST(HashStream, SaveToFileKeepsTheOldFileWhenTheWriteFails) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "hashsave-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::string dir = tmpl, name = dir + "/digest.bin";
  // Old and new contents differ in both length and letter, so a partly overwritten file cannot
  // pass for either.
  const std::string old(50000, 'o');
  // Opens the file anew on each call, so it sees what is on disk at that moment.
  const auto readFile = [&] {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  { std::ofstream(name, std::ios::binary) << old; }
  TIEHashStream h(IE_CALG_MD5, true);
  h.WriteBuffer(std::string(60000, 'n').data(), 60000);
  {
    // Makes writing and reserving space in this folder fail with ENOSPC until the inner block
    // ends; the last save below needs normal behaviour again.
    testsupport::TFailingFolder full(dir, {plat::fcWrite, plat::fcReserve}, ENOSPC, 8192);
    try {
      h.SaveToFile(name);
      // Reached only when no error was raised. An exception of another type is not caught here and
      // fails the test too.
      ADD_FAILURE() << "saved on a full disk";
    } catch (const plat::EWriteError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + name + "\". No space left on device");
    }
  }
  EXPECT_EQ(readFile(), old);
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  EXPECT_THROW(h.SaveToFile(name), plat::EFCreateError);
  EXPECT_EQ(readFile(), old);
  ASSERT_EQ(::chmod(name.c_str(), 0644), 0);
  // The same stream saves successfully now, so the two failed attempts left its buffer whole.
  h.SaveToFile(name);
  EXPECT_EQ(readFile(), std::string(60000, 'n'));
  // A single entry in the folder means that no temporary file stayed behind from any of the three
  // saves.
  EXPECT_EQ(plat::ListFolderNames(dir, "*", plat::faAnyFile).size(), 1u);
  fs::remove_all(dir);
}
