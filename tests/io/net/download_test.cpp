// Downloads from a loopback HTTP server that the tests start
// (tests/io/net/test_server.py): files, redirects, error answers, short and
// slow transfers, answers without a length and proxy requests; and the
// address rules, table by table.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/io/download.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/fileutils.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/files.h"
#include "platform/core/hook.h"
#include "platform/core/streams.h"
#include "tests/support/externaltools.h"
#include "tests/support/otheruser.h"
#include "tests/support/testdata.h"

using namespace ie;

namespace {

// A 3 x 2 24-bit BMP.
std::vector<uint8_t> SmallBmp() {
  std::vector<uint8_t> v;
  auto p16 = [&](uint32_t x) { v.push_back(uint8_t(x)); v.push_back(uint8_t(x >> 8)); };
  auto p32 = [&](uint32_t x) { p16(x & 0xFFFF); p16(x >> 16); };
  const uint32_t row = 12, size = 54 + row * 2;
  v.push_back('B');
  v.push_back('M');
  p32(size);
  p32(0);
  p32(54);
  p32(40);
  p32(3);
  p32(2);
  p16(1);
  p16(24);
  p32(0);
  p32(row * 2);
  p32(2835);
  p32(2835);
  p32(0);
  p32(0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      v.push_back(uint8_t(x * 80));
      v.push_back(uint8_t(y * 200));
      v.push_back(77);
    }
    for (int i = 9; i < 12; ++i) v.push_back(0);
  }
  return v;
}

class Server {
 public:
  // Script: a file of this folder, run by the system's Python.
  explicit Server(const std::string& root, const std::string& scriptName = "test_server.py",
                  const std::string& cert = "", const std::string& key = "") {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string script = testsupport::TestDataDir() + "/../io/net/" + scriptName;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      if (cert.empty())
        execl("/usr/bin/python3", "python3", script.c_str(), root.c_str(), static_cast<char*>(nullptr));
      else
        execl("/usr/bin/python3", "python3", script.c_str(), root.c_str(), cert.c_str(), key.c_str(),
              static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    FILE* f = fdopen(fds[0], "r");
    char line[32] = {0};
    if (f && fgets(line, sizeof line, f)) port_ = std::atoi(line);
    if (f) fclose(f);
  }
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int Port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    bmp = SmallBmp();
    std::ofstream((dir.Path() / "pic.bmp").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
    server = std::make_unique<Server>(dir.Path().string());
    ASSERT_GT(server->Port(), 0) << "the test server did not start";
  }
  std::vector<uint8_t> bmp;
  testsupport::TempDir dir;
  std::unique_ptr<Server> server;
};

std::string Bytes(TMemoryStream& m) {
  return std::string(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

TEST(DownloadAddress, Rules) {
  struct Case {
    const char* url;
    bool ok;
    int32_t kind, port;
    const char *host, *path, *user, *password;
  } cases[] = {
      {"http://example.org", false, 1, 0, "", "", "", ""},
      {"http://example.org/", true, 1, 80, "example.org", "/", "", ""},
      {"HTTPS://Example.org/a/b.png", true, 2, 443, "Example.org", "/a/b.png", "", ""},
      {"ftp://joe:secret@files.example.org:2121/pics/A.TIF", true, 3, 2121, "files.example.org", "/pics/A.TIF", "joe",
       "secret"},
      {"http://joe@example.org/x", false, 1, 0, "", "", "", ""},
      {"http://example.org:abc/x", true, 1, 80, "example.org", "/x", "", ""},
      {"http://example.org:8080/x?q=1", true, 1, 8080, "example.org", "/x?q=1", "", ""},
      {"gopher://example.org/", false, 0, 0, "", "", "", ""},
      {"file:///etc/passwd", false, 0, 0, "", "", "", ""},
  };
  for (const Case& c : cases) {
    TIEURLParts p;
    EXPECT_EQ(IEParseDownloadURL(c.url, p), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(p.Kind, c.kind) << c.url;
    EXPECT_EQ(p.Port, c.port) << c.url;
    EXPECT_EQ(p.Host, c.host) << c.url;
    EXPECT_EQ(p.Path, c.path) << c.url;
    EXPECT_EQ(p.User, c.user) << c.url;
    EXPECT_EQ(p.Password, c.password) << c.url;
  }
}

TEST_F(Download, FileWithTypeHintAndProgress) {
  TMemoryStream m;
  std::string hint;
  std::vector<int32_t> progress;
  TIEDownloadStatus st;
  const bool ok = IEDownloadURL(server->Url("/file/pic.bmp"), &m, "", "", "",
                                [&](TObject*, int32_t p) { progress.push_back(p); }, nullptr, nullptr, hint, &st);
  ASSERT_TRUE(ok) << st.Error;
  EXPECT_EQ(st.HttpStatus, 200);
  EXPECT_EQ(hint, "bmp");
  EXPECT_EQ(Bytes(m), std::string(bmp.begin(), bmp.end()));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // A redirect is followed; an answer without a length reports no progress.
  TMemoryStream r;
  EXPECT_TRUE(IEDownloadURL(server->Url("/redirect"), &r, "", "", "", {}, nullptr, nullptr, hint));
  EXPECT_EQ(Bytes(r), std::string(bmp.begin(), bmp.end()));
  TMemoryStream n;
  progress.clear();
  EXPECT_TRUE(IEDownloadURL(server->Url("/nolength"), &n, "", "", "",
                            [&](TObject*, int32_t p) { progress.push_back(p); }, nullptr, nullptr, hint));
  EXPECT_EQ(Bytes(n), std::string(bmp.begin(), bmp.end()));
  EXPECT_TRUE(progress.empty());
}

TEST_F(Download, FailuresLeaveNothingAndSayWhy) {
  struct Case {
    std::string url;
    int32_t status;
  } cases[] = {
      {server->Url("/missing"), 404},
      {server->Url("/short"), 200},
      {"http://127.0.0.1:1/nothing-listens-here", 0},
      {"http://127.0.0.1", 0},
  };
  for (const Case& c : cases) {
    TMemoryStream m;
    m.WriteBuffer("keep", 4);
    std::string hint;
    TIEDownloadStatus st;
    EXPECT_FALSE(IEDownloadURL(c.url, &m, "", "", "", {}, nullptr, nullptr, hint, &st)) << c.url;
    EXPECT_EQ(st.HttpStatus, c.status) << c.url;
    EXPECT_FALSE(st.Error.empty()) << c.url;
    EXPECT_EQ(Bytes(m), "keep") << c.url;  // what was there before stays, nothing more
  }
}

TEST_F(Download, WithoutTheNetworkLibraryADownloadFailsAndSaysWhy) {
  // The network library is loaded on the first download; one that cannot
  // be loaded fails the download, leaves the stream alone and names it.
  IESetNetworkLibraryNamesForTest({"libie-no-such-network-library.so.4"});
  TMemoryStream m;
  m.WriteBuffer("keep", 4);
  std::string hint;
  TIEDownloadStatus st;
  const bool ok = IEDownloadURL(server->Url("/file/pic.bmp"), &m, "", "", "", {}, nullptr, nullptr, hint, &st);
  IESetNetworkLibraryNamesForTest({});
  EXPECT_FALSE(ok);
  EXPECT_NE(st.Error.find("libcurl is not available"), std::string::npos) << st.Error;
  EXPECT_NE(st.Error.find("libie-no-such-network-library.so.4"), std::string::npos) << st.Error;
  EXPECT_EQ(Bytes(m), "keep");
  // Under its own name again, the next download works.
  TMemoryStream again;
  ASSERT_TRUE(IEDownloadURL(server->Url("/file/pic.bmp"), &again, "", "", "", {}, nullptr, nullptr, hint, &st)) << st.Error;
  EXPECT_EQ(Bytes(again), std::string(bmp.begin(), bmp.end()));
}

TEST_F(Download, AbortStopsASlowTransfer) {
  TMemoryStream m;
  std::string hint;
  std::atomic<bool> abort{false};
  TIEDownloadStatus st;
  const bool ok = IEDownloadURL(server->Url("/slow"), &m, "", "", "",
                                [&](TObject*, int32_t) { abort = true; }, nullptr, &abort, hint, &st);
  EXPECT_FALSE(ok);
  EXPECT_EQ(m.Size(), 0);
  EXPECT_NE(st.Error.find("aborted"), std::string::npos) << st.Error;
}

// The bounds of a download, set small here: a resource that announces more
// than the cap and one that never ends are stopped at the cap, a server that
// answers nothing or a byte a second at the low-speed limit; what fits the
// cap, with or without a length, still arrives whole. (Each hostile answer
// of the server ends by itself after 20 s, so a bound that does not hold
// fails here instead of hanging.)
TEST_F(Download, SizeCapAndLowSpeedLimitStopHostileServers) {
  struct TSettings {
    int64_t Max = IEDownloadMaxBytes;
    int32_t LowBytes = IEDownloadLowSpeedBytes, LowSeconds = IEDownloadLowSpeedSeconds;
    ~TSettings() {
      IEDownloadMaxBytes = Max;
      IEDownloadLowSpeedBytes = LowBytes;
      IEDownloadLowSpeedSeconds = LowSeconds;
    }
  } keep;
  EXPECT_EQ(keep.Max, IEDownloadDefaultMaxBytes);
  EXPECT_GT(keep.LowBytes, 0);
  EXPECT_GT(keep.LowSeconds, 0);
  IEDownloadMaxBytes = 100000;
  IEDownloadLowSpeedBytes = 100;
  IEDownloadLowSpeedSeconds = 1;
  struct Case {
    const char* Path;
    const char* Reason;  // nullptr: the download arrives
  } cases[] = {
      {"/endless", "larger than the 100000 bytes"},
      {"/large", "larger than the 100000 bytes"},
      {"/silent", "slower than 100 bytes a second for 1 seconds"},
      {"/trickle", "slower than 100 bytes a second for 1 seconds"},
      {"/file/pic.bmp", nullptr},
      {"/nolength", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    TMemoryStream m;
    std::string hint;
    TIEDownloadStatus st;
    const bool ok = IEDownloadURL(server->Url(c.Path), &m, "", "", "", {}, nullptr, nullptr, hint, &st);
    if (c.Reason == nullptr) {
      EXPECT_TRUE(ok) << st.Error;
      EXPECT_EQ(Bytes(m), std::string(bmp.begin(), bmp.end()));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(m.Size(), 0);
      EXPECT_NE(st.Error.find(c.Reason), std::string::npos) << st.Error;
    }
  }
}

TEST_F(Download, ProxyGetsItsOwnCredentialsAndNotTheAddresss) {
  TMemoryStream m;
  std::string hint;
  const std::string proxy = "127.0.0.1:" + std::to_string(server->Port());
  ASSERT_TRUE(IEDownloadURL("http://joe:secret@picture-host.invalid/echo", &m, proxy, "puser", "ppass", {}, nullptr,
                            nullptr, hint));
  const std::string text = Bytes(m);
  EXPECT_NE(text.find("GET http://picture-host.invalid"), std::string::npos) << text;
  EXPECT_NE(text.find("Proxy-Authorization: Basic cHVzZXI6cHBhc3M="), std::string::npos) << text;  // puser:ppass
  EXPECT_EQ(text.find("Authorization: Basic am9lOnNlY3JldA=="), std::string::npos) << text;          // joe:secret
  EXPECT_EQ(hint, "plain");
}

TEST_F(Download, FtpWithCredentialsAndPort) {
  if (!testsupport::HasTool("/usr/bin/python3 -c 'import pyftpdlib'"))
    GTEST_SKIP() << "python3-pyftpdlib missing (tools/setup.sh installs it)";
  std::ofstream((dir.Path() / "PIC.BMP").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
  Server ftp(dir.Path().string(), "ftp_server.py");
  ASSERT_GT(ftp.Port(), 0) << "the FTP server did not start";
  const std::string host = "127.0.0.1:" + std::to_string(ftp.Port());
  TMemoryStream m;
  std::string hint;
  TIEDownloadStatus st;
  ASSERT_TRUE(IEDownloadURL("ftp://joe:secret@" + host + "/PIC.BMP", &m, "", "", "", {}, nullptr, nullptr, hint, &st))
      << st.Error;
  EXPECT_EQ(hint, "bmp");
  EXPECT_EQ(Bytes(m), std::string(bmp.begin(), bmp.end()));
  for (const std::string& bad : {"ftp://joe:wrong@" + host + "/PIC.BMP", "ftp://joe:secret@" + host + "/none.bmp"}) {
    TMemoryStream n;
    EXPECT_FALSE(IEDownloadURL(bad, &n, "", "", "", {}, nullptr, nullptr, hint, &st)) << bad;
    EXPECT_EQ(n.Size(), 0);
    EXPECT_FALSE(st.Error.empty());
  }
}

TEST_F(Download, HttpsRefusesACertificateNobodyVouchesFor) {
  if (!testsupport::HasTool("openssl version")) GTEST_SKIP() << "openssl missing (tools/setup.sh installs it)";
  const std::string cert = (dir.Path() / "cert.pem").string(), key = (dir.Path() / "key.pem").string();
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" + key +
                         "' -out '" + cert + "' > /dev/null 2>&1")
                            .c_str()),
            0);
  Server tls(dir.Path().string(), "test_server.py", cert, key);
  ASSERT_GT(tls.Port(), 0);
  TMemoryStream m;
  std::string hint;
  TIEDownloadStatus st;
  EXPECT_FALSE(IEDownloadURL("https://127.0.0.1:" + std::to_string(tls.Port()) + "/file/pic.bmp", &m, "", "", "", {},
                             nullptr, nullptr, hint, &st));
  EXPECT_EQ(m.Size(), 0);
  EXPECT_FALSE(st.Error.empty());
}

TEST_F(Download, ComponentLoadsFromAnAddress) {
  IEInitializeRedarAzIO();
  {
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    int finishes = 0;
    io->OnFinishWork = [&](TObject*) { ++finishes; };
    io->LoadFromFile(server->Url("/file/pic.bmp"));
    EXPECT_FALSE(io->Aborting());
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 2);
    EXPECT_EQ(finishes, 1);
    io->LoadFromURL(server->Url("/missing"));
    EXPECT_TRUE(io->Aborting());
    EXPECT_EQ(io->DownloadStatus().HttpStatus, 404);
    EXPECT_EQ(finishes, 2);
    EXPECT_EQ(image.Width(), 3);
    // The message names the address as it is, without its password.
    const std::string secret = "http://alice:S3cretPW@127.0.0.1:" + std::to_string(server->Port()) + "/missing";
    io->LoadFromURL(secret);
    EXPECT_TRUE(io->Aborting());
    EXPECT_EQ(io->LoadError(), "Cannot load \"http://alice@127.0.0.1:" + std::to_string(server->Port()) +
                                   "/missing\". The address could not be downloaded.");
    for (const auto& [url, shown] : std::vector<std::pair<std::string, std::string>>{
             {"http://a:b@h/x", "http://a@h/x"},
             {"ftp://joe:p@ss@h:21/a@b", "ftp://joe@h:21/a@b"},
             {"https://h/x:y@z", "https://h/x:y@z"},
             {"http://user@h/", "http://user@h/"},
             {"http://h:8080/p", "http://h:8080/p"},
             {"/local/file.png", "/local/file.png"}})
      EXPECT_EQ(IEURLForMessages(url), shown) << url;
    // The multi-image component: a failed download fails and finishes.
    TRedarAzMIO mio;
    int mfinishes = 0;
    mio.OnFinishWork = [&](TObject*) { ++mfinishes; };
    mio.LoadFromFile(server->Url("/missing"));
    EXPECT_TRUE(mio.Aborting());
    EXPECT_EQ(mfinishes, 1);
  }
  IEFinalizeRedarAzIO();
}

// The grid's component loads what an address holds: a multi-page TIFF by
// its stream loader (a grid image per page, named by the address), other
// content through a temporary file named with the server's type, which is
// removed afterwards; a type that names folders cannot move that file out of
// the temporary folder.
TEST_F(Download, GridLoadsFromAnAddressThroughItsTemporaryFile) {
  namespace fs = std::filesystem;
  fs::copy_file(testsupport::TestDataFile("formats/tiff/twopages.tif"), dir.Path() / "two.tif");
  fs::copy_file(testsupport::TestDataFile("formats/png/gray8.png"), dir.Path() / "gray.png");
  const fs::path temp = dir.Path() / "tmp" / "inner";
  fs::create_directories(temp);
  const std::string keep = IETemporaryPath;
  IEInitializeRedarAzIO();  // (which clears the setting)
  IETemporaryPath = temp.string() + "/";
  {
    TRedarAzMView grid(nullptr);
    TRedarAzMIO* mio = grid.MIO();
    int finishes = 0;
    mio->OnFinishWork = [&](TObject*) { ++finishes; };
    const std::string tiff = server->Url("/file/two.tif");
    mio->LoadFromURL(tiff);
    EXPECT_FALSE(mio->Aborting());
    ASSERT_EQ(grid.ImageCount(), 2);
    EXPECT_EQ(mio->Params(1)->FileName(), tiff);
    EXPECT_EQ(mio->Params(1)->FileType(), ioTIFF);
    EXPECT_EQ(finishes, 1);

    mio->LoadFromURL(server->Url("/file/gray.png"));
    EXPECT_FALSE(mio->Aborting());
    ASSERT_EQ(grid.ImageCount(), 3);
    EXPECT_GT(grid.ImageWidth(2), 0);

    // "image/../../../escaped" and a type with a path and parameters.
    for (const char* type : {"image%2F..%2F..%2F..%2Fescaped", "image%2Fpng%2F..%2Fx%3B%20charset%3D..%2F.."}) {
      mio->LoadFromURL(server->Url(std::string("/typed/") + type + "/gray.png"));
      EXPECT_EQ(fs::directory_iterator(temp), fs::directory_iterator()) << type;
    }
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"gray.png", "inner", "pic.bmp", "tmp", "two.tif"}));
  }
  IEFinalizeRedarAzIO();
  IETemporaryPath = keep;
}

// A neighbour who watches a shared temporary folder and is faster than the
// grid's component at every name it makes there: the first name it is
// about to create is taken first (a link to a file of the neighbour), and
// beside every name it creates, the name with the download's extension
// added. The component's copy of the download still goes to a file of its
// own, readable by its user alone; the neighbour's file stays as it was.
struct TNeighbour {
  static inline std::string Folder, Victim;
  static inline int Claimed = 0;
  static inline std::vector<std::string> Planted;
  static inline std::vector<uint32_t> ModesRead;  // the modes of the copies the component opened
  static int OnCall(plat::TFileCall Call, const char* Path, int64_t) {
    const std::string path = Path;
    if (Call != plat::fcOpen || path.rfind(Folder, 0) != 0 || path.find("ietemp-") == std::string::npos) return 0;
    struct stat st {};
    if (::lstat(Path, &st) == 0) {
      if (S_ISREG(st.st_mode)) ModesRead.push_back(st.st_mode & 0777);
      return 0;
    }
    for (const std::string& name : {Claimed++ == 0 ? path : std::string(), path + ".png"})
      if (!name.empty() && testsupport::PlantLink(Victim, name).empty()) Planted.push_back(name);
    return 0;
  }
};

TEST_F(Download, TheGridsCopyOfADownloadCannotBeClaimedByANeighbour) {
  if (!testsupport::CanActAsOtherUsers()) GTEST_SKIP() << testsupport::TestsNeedRoot();
  namespace fs = std::filesystem;
  fs::copy_file(testsupport::TestDataFile("formats/png/gray8.png"), dir.Path() / "gray.png");
  const fs::path shared = dir.Path() / "shared", theirs = dir.Path() / "theirs";
  fs::create_directories(shared);
  fs::create_directories(theirs);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  TNeighbour::Folder = shared.string() + "/";
  TNeighbour::Victim = (theirs / "precious.png").string();
  std::ofstream(TNeighbour::Victim) << "their picture";
  ASSERT_EQ(testsupport::GiveTo(TNeighbour::Victim, 0666), "");
  const std::string keep = IETemporaryPath;
  IEInitializeRedarAzIO();  // (which clears the setting)
  IETemporaryPath = TNeighbour::Folder;
  {
    TRedarAzMView grid(nullptr);
    TRedarAzMIO* mio = grid.MIO();
    plat::TScopedHook<int(plat::TFileCall, const char*, int64_t)> watch(plat::FileCallFaultHook, &TNeighbour::OnCall);
    mio->LoadFromURL(server->Url("/file/gray.png"));
    EXPECT_FALSE(mio->Aborting());
    EXPECT_EQ(grid.ImageCount(), 1);
  }
  IEFinalizeRedarAzIO();
  IETemporaryPath = keep;
  EXPECT_GE(TNeighbour::Planted.size(), 2u);
  EXPECT_FALSE(TNeighbour::ModesRead.empty());
  for (const uint32_t mode : TNeighbour::ModesRead) EXPECT_EQ(mode, 0600u);
  std::ifstream victim(TNeighbour::Victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "their picture");
  // What is left in the shared folder is the neighbour's links, nothing of ours.
  for (const auto& e : fs::directory_iterator(shared)) EXPECT_TRUE(e.is_symlink()) << e.path();
}

}  // namespace
