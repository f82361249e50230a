// One exiftool kept running for all the exiftool commands of a test program
// (its -stay_open mode): exiftool's start, perl compiling its modules, costs
// more processor time than reading a small file, and the metadata tests ask
// it hundreds of questions, each a command of its own. Capture hands it the
// commands it can answer exactly as a run of its own would (the words of a
// plain command line; standard error kept, dropped or after the output);
// every other command goes to the shell as before.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// What a command line asks of exiftool: its arguments, and where its
// standard error goes.
struct TExiftoolCommand {
  enum TErrors { ieShown, ieDropped, ieAfterOutput };
  std::vector<std::string> Args;
  TErrors Errors = ieShown;
};

// Command as exiftool's arguments, when it is "exiftool" and plain words or
// single-quoted words (the shell changes nothing in them) with at most one
// of "2>/dev/null" and "2>&1"; and when exiftool reads each argument from
// its argument stream as it is (a line of its own, which it would trim at
// its start or around a tag's '='). Nothing for any other command.
inline std::optional<TExiftoolCommand> ParseExiftoolCommand(const std::string& Command) {
  TExiftoolCommand c;
  bool redirected = false;
  size_t at = 0;
  const auto blank = [](char C) { return C == ' ' || C == '\t'; };
  const auto wordEnds = [&](size_t At) { return At >= Command.size() || blank(Command[At]); };
  while (true) {
    while (at < Command.size() && blank(Command[at])) ++at;
    if (at >= Command.size()) break;
    for (const char* r : {"2>/dev/null", "2>&1"}) {
      const std::string redirection = r;
      if (Command.compare(at, redirection.size(), redirection) == 0 && wordEnds(at + redirection.size())) {
        if (redirected) return std::nullopt;
        redirected = true;
        c.Errors = redirection == "2>&1" ? TExiftoolCommand::ieAfterOutput : TExiftoolCommand::ieDropped;
        at += redirection.size();
      }
    }
    if (at >= Command.size() || blank(Command[at])) continue;
    std::string word;
    while (!wordEnds(at)) {
      if (Command[at] == '\'') {
        const size_t close = Command.find('\'', at + 1);
        if (close == std::string::npos) return std::nullopt;
        word.append(Command, at + 1, close - at - 1);
        at = close + 1;
        continue;
      }
      if (std::string("|&;<>()$`\\\"*?[]{}~#!\n\r").find(Command[at]) != std::string::npos) return std::nullopt;
      word += Command[at++];
    }
    c.Args.push_back(word);
  }
  if (c.Args.empty() || c.Args[0] != "exiftool") return std::nullopt;
  c.Args.erase(c.Args.begin());
  static const std::regex trimmed(R"(^(-[-:\w]+#?)\s*([-+<]?=) ?)");
  for (const std::string& a : c.Args) {
    if (a.empty() || a[0] == '#' || blank(a[0]) || a.find_first_of("\n\r") != std::string::npos ||
        a.rfind("-stay_open", 0) == 0 || a.rfind("-execute", 0) == 0 || a.rfind("-common_args", 0) == 0 ||
        std::regex_replace(a, trimmed, "$1$2", std::regex_constants::format_first_only) != a)
      return std::nullopt;
  }
  return c;
}

class TExiftoolServer {
 public:
  // exiftool's output for Command, or nothing when the command is not one
  // it answers here (ParseExiftoolCommand) or exiftool could not be kept
  // running: the caller runs it through the shell.
  static std::optional<std::string> Run(const std::string& Command) {
    const std::optional<TExiftoolCommand> c = ParseExiftoolCommand(Command);
    if (!c) return std::nullopt;
    static TExiftoolServer server;
    int status = 0;
    return server.Answer(*c, status);
  }
  // The same, with exiftool's exit status in Status, from an exiftool of
  // its own: these are the commands that write files, and a kept-running
  // exiftool that wrote tags (a maker's name) reads some later files
  // otherwise than a run of its own would.
  static std::optional<std::string> Run(const std::string& Command, int& Status) {
    const std::optional<TExiftoolCommand> c = ParseExiftoolCommand(Command);
    if (!c) return std::nullopt;
    static TExiftoolServer writer;
    return writer.Answer(*c, Status);
  }

  ~TExiftoolServer() {
    if (pid_ <= 0 || ::getpid() != owner_) return;
    WriteAll("-stay_open\nFalse\n");
    Stop();
  }

 private:
  TExiftoolServer() = default;

  std::optional<std::string> Answer(const TExiftoolCommand& C, int& Status) {
    // (A child of the test program, or a program that changed its folder,
    // has the shell run it: relative names are the folder's.)
    if (::getpid() != owner_ && owner_ != 0) return std::nullopt;
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return std::nullopt;
    if (pid_ > 0 && cwd_ != cwd) return std::nullopt;
    if (pid_ <= 0 && !Start(cwd)) return std::nullopt;
    const std::string id = std::to_string(++count_);
    std::string request;
    for (const std::string& a : C.Args) request += a + "\n";
    // The command's exit status after its output, then the marks that end
    // its output and its errors.
    const std::string statusMark = "{status" + id + " ";
    request += "-echo3\n" + statusMark + "${status}}\n-echo4\n{done" + id + "}\n-execute" + id + "\n";
    const std::string ready = "{ready" + id + "}\n", done = "{done" + id + "}\n";
    std::string out, err;
    if (!WriteAll(request) || !ReadUntil(ready, done, out, err)) {
      Stop();
      return std::nullopt;
    }
    out.resize(out.size() - ready.size());
    // (-1 from an exiftool that does not know "${status}".)
    Status = -1;
    const size_t statusAt = out.rfind(statusMark);
    if (statusAt != std::string::npos && out.size() - statusAt >= statusMark.size() + 3) {
      const std::string text = out.substr(statusAt + statusMark.size(), out.size() - 2 - statusAt - statusMark.size());
      if (!text.empty() && text.size() < 4 && text.find_first_not_of("0123456789") == std::string::npos)
        Status = std::stoi(text);
      out.resize(statusAt);
    }
    err.resize(err.size() - done.size());
    if (C.Errors == TExiftoolCommand::ieAfterOutput) out += err;
    if (C.Errors == TExiftoolCommand::ieShown && !err.empty()) std::fwrite(err.data(), 1, err.size(), stderr);
    return out;
  }

  bool Start(const std::string& Cwd) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return false;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
      for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    char* argv[] = {const_cast<char*>("exiftool"), const_cast<char*>("-stay_open"), const_cast<char*>("True"),
                    const_cast<char*>("-@"), const_cast<char*>("-"), nullptr};
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, "exiftool", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (failed != 0) {
      for (int fd : {in[1], out[0], err[0]}) ::close(fd);
      return false;
    }
    pid_ = pid;
    owner_ = ::getpid();
    cwd_ = Cwd;
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    return true;
  }

  void Stop() {
    for (int* fd : {&in_, &out_, &err_})
      if (*fd >= 0) {
        ::close(*fd);
        *fd = -1;
      }
    if (pid_ > 0) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }

  // (An exiftool that ended fails the write, not the test program: SIGPIPE
  // is ignored meanwhile.)
  bool WriteAll(const std::string& Text) {
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    bool ok = true;
    for (size_t done = 0; done < Text.size();) {
      const ssize_t n = ::write(in_, Text.data() + done, Text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      done += static_cast<size_t>(n);
    }
    ::sigaction(SIGPIPE, &before, nullptr);
    return ok;
  }

  // Reads exiftool's output and errors until each ends with its mark.
  bool ReadUntil(const std::string& OutMark, const std::string& ErrMark, std::string& Out, std::string& Err) {
    const auto ends = [](const std::string& S, const std::string& Mark) {
      return S.size() >= Mark.size() && S.compare(S.size() - Mark.size(), Mark.size(), Mark) == 0;
    };
    while (!ends(Out, OutMark) || !ends(Err, ErrMark)) {
      pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      for (int i = 0; i < 2; ++i) {
        if (p[i].revents == 0) continue;
        char buf[65536];
        const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        (i == 0 ? Out : Err).append(buf, static_cast<size_t>(n));
      }
    }
    return true;
  }

  pid_t pid_ = -1, owner_ = 0;
  std::string cwd_;
  int in_ = -1, out_ = -1, err_ = -1;
  uint64_t count_ = 0;
};

}  // namespace testsupport
