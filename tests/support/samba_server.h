// A real file server for tests of databases shared over SMB2, as offices
// keep them: SambaServer runs a private smbd on a free loopback port, with
// one share of a temporary folder owned by nobody; SmbClient holds files of
// that share open, locked or under an oplock, as a Windows Jet program does
// (tests/support/smb_holder.py over Debian's impacket), until it quits.
// Both need root (smbd switches to the share's user for every client).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_env.h"

namespace kov::test {

// Empty when this process is root and /usr/sbin/smbd, setpriv and Debian's
// /usr/bin/python3 with impacket are there; otherwise what is missing, for
// KOV_REQUIRE.
std::string missingSamba();

// smbd in the foreground under its own configuration file, every folder it
// keeps state in under one temporary folder (no system service or folder is
// touched), listening on 127.0.0.1 only, SMB2 and later, no nmbd, no
// printing. Its share kShareName is shareDir(): a folder owned by
// nobody:nogroup where every client works as nobody (guest access).
class SambaServer {
 public:
  static constexpr const char* kShareName = "kov";

  // Starts smbd and waits until its port accepts connections; failure()
  // says why it did not (with smbd's log).
  SambaServer();
  // Stops smbd and every process it started, then removes its folder. (Once
  // a server is made this process is a child subreaper (prctl), so that it
  // reaps the helpers smbd leaves behind instead of init.)
  ~SambaServer();
  SambaServer(const SambaServer&) = delete;
  SambaServer& operator=(const SambaServer&) = delete;

  // Empty when smbd is serving.
  const std::string& failure() const { return failure_; }
  int port() const { return port_; }
  // The shared folder (owned by nobody:nogroup, mode 0775), empty at first.
  std::filesystem::path shareDir() const { return dir_.path() / "share"; }
  // The folder under which everything lies; everyone may enter it.
  const std::filesystem::path& root() const { return dir_.path(); }
  // What smbd has logged so far.
  std::string log() const;

  // smbd's live processes: the one started and those it forked.
  std::vector<pid_t> processes() const;
  // Those of processes() with a descriptor of `file` (found by its device
  // and inode); empty when `file` does not exist.
  std::vector<pid_t> holders(const std::filesystem::path& file) const;
  // Polls holders() until it is empty or `limit` passes; whether it emptied.
  bool waitUntilReleased(const std::filesystem::path& file,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  bool start();  // one attempt on a fresh free port
  void stop();
  // The processes of smbd's process group, ended ones not yet reaped too
  // when `withZombies`.
  std::vector<pid_t> members(bool withZombies) const;

  TempDir dir_;
  std::string failure_;
  int port_ = 0;
  pid_t pid_ = -1;  // the first smbd, leader of its own process group
};

// One file an SmbClient opens, with what it holds on it.
struct SmbOpen {
  std::string name;          // its path in the share
  bool denyWrite = false;    // share mode read only; otherwise read, write and delete
  bool create = false;       // made when missing, as Jet makes its .ldb
  bool batchOplock = false;  // asks for a batch oplock and fails unless granted
  // An exclusive byte-range lock: offset and length.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> lock{};
};

// An SMB2 client in a process of its own (/usr/bin/python3 with impacket):
// it connects to the server as a guest, opens `opens` in order for reading
// and writing with their share modes, oplocks and locks, and holds them
// until quit() or destruction, then closes them and logs off cleanly.
class SmbClient {
 public:
  // Returns once everything is held or the client failed (see failure()).
  SmbClient(const SambaServer& server, const std::vector<SmbOpen>& opens);
  ~SmbClient();  // quit()
  SmbClient(const SmbClient&) = delete;
  SmbClient& operator=(const SmbClient&) = delete;

  // Empty while the client holds everything asked, or after it quit cleanly.
  const std::string& failure() const { return failure_; }
  // Tells the client to close its files and log off, and waits until it
  // has ended; failure() when it did not end cleanly.
  void quit();

 private:
  std::string failure_;
  pid_t pid_ = -1;
  int commands_ = -1;  // the client's stdin
  TempDir dir_;        // holds the client's stderr
};

}  // namespace kov::test
