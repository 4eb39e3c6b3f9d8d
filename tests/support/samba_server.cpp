/*
 * Runs a private smbd on a free loopback port with a guest-writable share under root(). smbd is
 * started in its own session, so that stop() can signal and reap its whole process group. It also
 * runs an SMB client, the Python holder script, which opens and locks files on that share until
 * told to quit. The constructor prepares the folders; start() writes smb.conf, forks smbd and
 * waits until it accepts connections, and the constructor tries this with up to three ports.
 * processes(), holders() and waitUntilReleased() look through /proc for members of smbd's group
 * and for the files they have open.
 */
#include "samba_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "run_command.h"

namespace kov::test {
namespace {

namespace fs = std::filesystem;

// Owner and group given to the share folder, the same account that smb.conf forces on every
// client.
constexpr uid_t kShareUser = 65534;   // nobody
constexpr gid_t kShareGroup = 65534;  // nogroup
constexpr char kSmbd[] = "/usr/sbin/smbd";
// Debian's own: a python3 found on PATH may be another (pyenv) without impacket.
constexpr char kPython[] = "/usr/bin/python3";

// The script SmbClient runs and missingSamba() checks for, found under the source tree.
fs::path holderScript() { return sourceDir() / "tests/support/smb_holder.py"; }

// A TCP port of 127.0.0.1 that nobody listens on now.
int freeLoopbackPort() {
  // Binding port 0 lets the kernel choose a free port; closing the socket frees it again, so
  // another process may take it first, which the constructor's retries allow for. Returns 0 when
  // no port could be had.
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(s);
  return port;
}

bool acceptsConnections(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // A successful connect means something listens on the port, which start() takes as smbd serving.
  const bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(s);
  return connected;
}

// Whether `pid` (a child of this process) has ended; reaps it then.
bool reaped(pid_t pid, int* status = nullptr) {
  int st = 0;
  const pid_t r = ::waitpid(pid, &st, WNOHANG);
  if (r == pid && status) *status = st;
  // ECHILD also counts as ended, because there is then no such child left to wait for; a running
  // child gives r == 0 and false, and `status` is written only when this call reaps the process.
  return r == pid || (r < 0 && errno == ECHILD);
}

// The process group and state of a process, from /proc/<pid>/stat; false
// when it is gone.
bool groupAndState(pid_t pid, pid_t* group, char* state) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses
  const std::size_t close = text.rfind(')');
  // A process that is gone leaves the text empty, with no parenthesis.
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 1));
  pid_t parent = 0;
  // The parent pid is read only to reach the group, which is the field after it.
  fields >> *state >> parent >> *group;
  // False when the fields could not all be read, as for a process that ended while being read.
  return static_cast<bool>(fields);
}

// Everything after fork() in a child that execs `argv`: standard input and
// output as given, nothing else of this process's descriptors, and a
// signal when this process dies, so that a crashed test leaves nothing.
[[noreturn]] void execChild(const std::vector<std::string>& args, int in, int out, int err) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  ::close_range(3, ~0U, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  // Reached only if execv fails; execv does no PATH search, so args[0] must be a full path, as
  // kSmbd and kPython are, and _Exit leaves the forked copy of the test's state untouched.
  std::_Exit(127);
}

}  // namespace

std::string missingSamba() {
  // Each check returns alone, in this order, so the reason given is the first thing missing.
  if (::geteuid() != 0)
    return "las pruebas con Samba necesitan root (smbd atiende a cada cliente como nobody)";
  if (::access(kSmbd, X_OK) != 0) return "falta smbd (paquete samba; scripts/setup.sh)";
  if (runCommand({"setpriv", "--version"}).exitCode != 0) return "falta setpriv (util-linux)";
  // -I keeps user site packages and Python environment variables out, so the probe sees what
  // SmbClient's run of the script will see.
  if (runCommand({kPython, "-I", "-c", "import impacket.smb3"}).exitCode != 0)
    return "falta impacket para /usr/bin/python3 (paquete python3-impacket; scripts/setup.sh)";
  if (!fs::exists(holderScript())) return "falta " + holderScript().string();
  return {};
}

SambaServer::SambaServer() {
  std::error_code ec;
  // 0755 lets smbd, serving clients as nobody, pass through root() to the share.
  fs::permissions(root(), fs::perms(0755), ec);
  for (const char* sub : {"state", "lock", "cache", "pid", "ncalrpc", "binddns", "log"})
    fs::create_directories(root() / "samba" / sub, ec);
  fs::create_directories(root() / "samba/private", ec);
  // private holds the password database named in smb.conf; 0700 keeps it to its owner.
  fs::permissions(root() / "samba/private", fs::perms(0700), ec);
  fs::create_directories(shareDir(), ec);
  // smbd's helpers (smbd-notifyd, smbd-cleanupd) may outlive the first smbd;
  // they then become children of this process, which stop() reaps, instead
  // of lingering as zombies of init.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // The share belongs to nobody:nogroup with group write, matching force user, force group and the
  // masks of smb.conf.
  if (ec || ::chown(shareDir().c_str(), kShareUser, kShareGroup) != 0 ||
      ::chmod(shareDir().c_str(), 0775) != 0) {
    failure_ = "cannot prepare the share folder " + shareDir().string();
    return;
  }
  // The free port may be taken by someone else before smbd binds it: then
  // smbd ends at once, and a new port is tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Each start() picks a new port; stop() ends whatever a failed attempt left running before the
    // next try.
    if (start()) return;
    stop();
  }
  // port_ is the last port tried, and the log covers every attempt because smbd.out is opened for
  // appending.
  failure_ = "smbd did not serve on 127.0.0.1:" + std::to_string(port_) + "; its log:\n" + log();
}

SambaServer::~SambaServer() { stop(); }

std::string SambaServer::log() const { return readFile(root() / "samba/log/smbd.out"); }

bool SambaServer::start() {
  port_ = freeLoopbackPort();
  // No free port could be found, so smbd is not started.
  if (port_ == 0) return false;
  const fs::path samba = root() / "samba";
  std::ostringstream conf;
  // Every directory smbd writes to lies under root(), so the system's own Samba state is not used;
  // map to guest, guest only and force user let any client in as nobody without an account.
  conf << "[global]\n"
       << "server role = standalone server\n"
       << "workgroup = KOVTEST\n"
       << "netbios name = KOVTEST\n"
       << "interfaces = lo\n"
       << "bind interfaces only = yes\n"
       << "smb ports = " << port_ << "\n"
       << "disable netbios = yes\n"
       << "server min protocol = SMB2_02\n"
       << "load printers = no\n"
       << "printing = bsd\n"
       << "printcap name = /dev/null\n"
       << "disable spoolss = yes\n"
       // samba-dcerpcd would be a process of its own, and no test needs RPC
       << "rpc start on demand helpers = no\n"
       << "state directory = " << (samba / "state").string() << "\n"
       << "lock directory = " << (samba / "lock").string() << "\n"
       << "cache directory = " << (samba / "cache").string() << "\n"
       << "pid directory = " << (samba / "pid").string() << "\n"
       << "private dir = " << (samba / "private").string() << "\n"
       << "ncalrpc dir = " << (samba / "ncalrpc").string() << "\n"
       << "binddns dir = " << (samba / "binddns").string() << "\n"
       << "usershare path =\n"
       << "log file = " << (samba / "log/smbd.log").string() << "\n"
       << "passdb backend = tdbsam:" << (samba / "private/passdb.tdb").string() << "\n"
       << "map to guest = bad user\n"
       << "guest account = nobody\n"
       // as offices run it: client locks become the system's record locks,
       // share modes and oplocks stay inside smbd
       << "posix locking = yes\n"
       << "kernel share modes = no\n"
       << "kernel oplocks = no\n"
       << "\n[" << kShareName << "]\n"
       << "path = " << shareDir().string() << "\n"
       << "read only = no\n"
       << "guest ok = yes\n"
       << "guest only = yes\n"
       << "force user = nobody\n"
       << "force group = nogroup\n"
       << "create mask = 0664\n"
       << "directory mask = 0775\n";
  writeFile(samba / "smb.conf", conf.str());

  // stdin is /dev/null; stdout and stderr both go to smbd.out, which log() reads back.
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out =
      ::open((samba / "log/smbd.out").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    return false;
  }
  // --foreground keeps smbd as this very child so reaped() sees it end, --no-process-group leaves
  // the group to the setsid() below, and --debug-stdout sends its log to smbd.out.
  const std::vector<std::string> args = {kSmbd,
                                         "--foreground",
                                         "--no-process-group",
                                         "--debug-stdout",
                                         "--debuglevel=1",
                                         "--configfile=" + (samba / "smb.conf").string()};
  pid_ = ::fork();
  if (pid_ == 0) {
    // Its own process group, so that stop() reaches every process it forks.
    ::setsid();
    execChild(args, in, out, out);
  }
  ::close(in);
  ::close(out);
  // When fork fails, in and out have already been closed above.
  if (pid_ < 0) return false;
  bool ended = false;
  // Polls until smbd either ends, as it does when the port was taken, or accepts a connection, for
  // up to 30 seconds.
  const bool serving = waitFor(
      [&] {
        if (reaped(pid_)) {
          ended = true;
          pid_ = -1;
          return true;
        }
        return acceptsConnections(port_);
      },
      std::chrono::seconds(30));
  // When the wait times out, pid_ is still set, so the constructor's stop() kills the smbd that
  // never served.
  return serving && !ended;
}

void SambaServer::stop() {
  // Nothing is running, or start() already saw smbd end and cleared pid_.
  if (pid_ <= 0) return;
  // Reaps whichever of them have ended (orphans come to this process, see
  // the constructor); true once none is left, zombies included.
  const auto allEnded = [&] {
    // Zombies are included so they get reaped; the group is listed again afterwards to see what
    // remains.
    const std::vector<pid_t> left = members(true);
    for (const pid_t pid : left) reaped(pid);
    return members(true).empty();
  };
  ::kill(-pid_, SIGTERM);
  // SIGTERM gets 10 seconds; then SIGKILL gets at most 10 more.
  if (!waitFor(allEnded, std::chrono::seconds(10))) {
    ::kill(-pid_, SIGKILL);
    waitFor(allEnded, std::chrono::seconds(10));
  }
  // From here on members() and processes() return nothing, since both key on pid_.
  pid_ = -1;
}

std::vector<pid_t> SambaServer::processes() const { return members(false); }

// Scans every numeric /proc entry and keeps those whose process group is smbd's pid; processes()
// leaves zombies out, as they have no open files.
std::vector<pid_t> SambaServer::members(bool withZombies) const {
  std::vector<pid_t> found;
  if (pid_ <= 0) return found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    const long pid = std::strtol(name.c_str(), &end, 10);
    // Skips entries that are not all digits, such as "self" or "meminfo".
    if (pid <= 0 || *end != '\0') continue;
    pid_t group = 0;
    char state = 0;
    if (groupAndState(static_cast<pid_t>(pid), &group, &state) && group == pid_ &&
        (withZombies || state != 'Z'))
      found.push_back(static_cast<pid_t>(pid));
  }
  return found;
}

// A process holds the file when any of its /proc/<pid>/fd links stats to the same device and
// inode; stat follows the link, so the path the file was opened by does not matter.
std::vector<pid_t> SambaServer::holders(const fs::path& file) const {
  std::vector<pid_t> found;
  struct stat target {};
  // A file that cannot be stat'ed has no holders.
  if (::stat(file.c_str(), &target) != 0) return found;
  for (const pid_t pid : processes()) {
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fds, ec)) {
      struct stat st {};
      if (::stat(entry.path().c_str(), &st) == 0 && st.st_dev == target.st_dev &&
          st.st_ino == target.st_ino) {
        found.push_back(pid);
        // Each process is listed once, however many descriptors it has on the file.
        break;
      }
    }
  }
  return found;
}

bool SambaServer::waitUntilReleased(const fs::path& file, std::chrono::milliseconds limit) const {
  // True once no live smbd process has the file open, checked repeatedly by waitFor until `limit`.
  return waitFor([&] { return holders(file).empty(); }, limit);
}

// The script gets one --open per SmbOpen, followed by that open's own flags and, for a lock,
// --lock first:second; a lock of {0, 4096} becomes --lock 0:4096.
SmbClient::SmbClient(const SambaServer& server, const std::vector<SmbOpen>& opens) {
  std::vector<std::string> args = {kPython,
                                   "-I",
                                   holderScript().string(),
                                   "--port",
                                   std::to_string(server.port()),
                                   "--share",
                                   SambaServer::kShareName};
  for (const SmbOpen& o : opens) {
    args.insert(args.end(), {"--open", o.name});
    if (o.denyWrite) args.push_back("--deny-write");
    if (o.create) args.push_back("--create");
    if (o.batchOplock) args.push_back("--batch-oplock");
    if (o.lock)
      args.insert(args.end(),
                  {"--lock", std::to_string(o.lock->first) + ":" + std::to_string(o.lock->second)});
  }
  // `in` becomes the script's stdin, its command channel; `out` carries back its answer line.
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) {
    failure_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    failure_ = std::string("pipe: ") + std::strerror(errno);
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  const fs::path errors = dir_.path() / "stderr";
  // The script's stderr goes to a file under dir_ so that failure messages can quote it; if the
  // file cannot be opened, the child writes to this process's stderr.
  const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_ = ::fork();
  if (pid_ == 0) execChild(args, in[0], out[1], err >= 0 ? err : 2);
  ::close(in[0]);
  ::close(out[1]);
  if (err >= 0) ::close(err);
  // Kept even when fork failed, so that quit() closes it.
  commands_ = in[1];
  if (pid_ < 0) {
    failure_ = std::string("fork: ") + std::strerror(errno);
    ::close(out[0]);
    return;
  }
  // Everything is held once it writes "ready"; it ends instead when it cannot.
  std::string said;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Reads until the first newline, end of file, a poll error or 30 seconds, whichever comes first.
  while (said.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    // A signal only interrupts the wait; the loop goes round with the time left recomputed.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  // Anything but exactly "ready\n" is a failure: nothing, an error text, or more than one line.
  // quit() runs first, so this message replaces any message quit() sets.
  if (said != "ready\n") {
    quit();
    failure_ = "the SMB client did not hold what it was asked (it said \"" + said +
               "\"): " + readFile(errors);
  }
}

SmbClient::~SmbClient() { quit(); }

// Closing stdin is the only quit command. The child then has 20 seconds before SIGKILL, and a
// second call does nothing because commands_ and pid_ are reset.
void SmbClient::quit() {
  if (commands_ >= 0) {
    ::close(commands_);  // the end of its input: it closes everything and logs off
    commands_ = -1;
  }
  // pid_ is -1 after an earlier quit and negative when fork failed; in both cases there is nothing
  // to wait for.
  if (pid_ <= 0) return;
  int status = 0;
  if (!waitFor([&] { return reaped(pid_, &status); }, std::chrono::seconds(20))) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    failure_ = "the SMB client did not end when told to quit";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    failure_ = "the SMB client did not end cleanly (wait status " + std::to_string(status) +
               "): " + readFile(dir_.path() / "stderr");
  }
  pid_ = -1;
}

}  // namespace kov::test
