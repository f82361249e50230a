// Code that may crash, leak or hang, run in a child process forked from this
// one: a codec's decoder, a scanner's driver. The child talks to its parent
// over a socket pair, and the parent waits for each answer only until a
// deadline, then ends the child: what the code does wrong stays in the
// child. Nothing of the C library is replaced, in either process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace plat {

class TChildProcess {
 public:
  using TDeadline = std::chrono::steady_clock::time_point;

  TChildProcess() = default;
  // Ends a child still running (SIGKILL) and reaps it.
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Forks a child that runs Body with its end of the socket pair and leaves
  // with _exit(0) when Body returns (no exit handler of the program runs in
  // it). An exception Body raises never leaves it: the child sends its
  // message to the parent over a pipe of its own and leaves with _exit too
  // (the caller's code never runs on in the child), and the parent's
  // Failure() gives the message. Before Body, the child drops the crash handlers it inherited (a
  // checking build's reports, a fuzzer's crash files: its death is never
  // reported as the program's) and, with CloseOthers, every descriptor but
  // its end and the standard ones (a long-lived child holding the program's
  // pipes and sockets would keep them open). False when no child could be
  // made; Failure() then names the call and the system's reason ("no child
  // process could be made (pipe2): Too many open files").
  bool Start(const std::function<void(int Fd)>& Body, bool CloseOthers);
  // A child was started and has not been ended.
  bool Running() const { return fPid > 0; }
  pid_t Pid() const { return fPid; }
  // Writes or reads exactly Bytes bytes, waiting at most until Deadline.
  // False (the child ended and reaped) when the deadline passes, the child
  // closed its end or the socket failed.
  bool Write(const void* Data, size_t Bytes, TDeadline Deadline);
  bool Read(void* Data, size_t Bytes, TDeadline Deadline);
  // Waits until Deadline for the child to leave by itself, then ends it.
  void Finish(TDeadline Deadline);
  // Ends the child now (SIGKILL) and reaps it.
  void Kill();
  // Why the last child ended before it was done, once it has ended: the
  // message of the exception its body raised, or how it ended ("it did not
  // answer in time", "it was stopped by signal 11 (Segmentation fault)",
  // "it left with status 3", "it ended without an answer"). Empty while a
  // child runs, and after one that Finish saw leave by itself with status 0.
  const std::string& Failure() const { return fFailure; }

  // For the child's side: the whole buffer written or read, retrying after
  // signals; false on an error or the other end's close.
  static bool WriteAll(int Fd, const void* Data, size_t Bytes);
  static bool ReadAll(int Fd, void* Data, size_t Bytes);
  // For the child's side: its standard error goes to the null device (what
  // a library prints there is nobody's business); false when it cannot.
  static bool SilenceStandardError();

 private:
  bool Transfer(void* Data, size_t Bytes, TDeadline Deadline, bool Send);
  // Notes how the child ended (its wait status) in fFailure and drops it.
  void Reaped(int Status);
  pid_t fPid = -1;
  int fFd = -1;
  int fErrorFd = -1;  // the pipe the child sends the message of its exception on
  std::string fFailure;
};

}  // namespace plat
