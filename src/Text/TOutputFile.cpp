// Result files. Every step after the name has been looked at works on descriptors: the
// directory of the final target, the target itself, the temporary file. A name is never
// opened again once something has been created under it.

#include "TOutputFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <streambuf>
#include <system_error>
#include <utility>
#include <vector>

namespace kartlo {
namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 16;
constexpr std::size_t kCopyBufferSize = std::size_t{1} << 20;
/// As many links as the system itself follows in one path.
constexpr int kMaxLinks = 40;
/// Where a result whose directory takes no new file is gathered before the final copy.
constexpr const char* kElsewhere = "/tmp";

std::atomic<bool> useUnnamed{true};

std::string Reason(int error) { return std::error_code(error, std::generic_category()).message(); }

bool IsRefusal(int error) { return error == EACCES || error == EPERM; }

/// A descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// --- Terminating signals --------------------------------------------------------------------

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kNameSize = 16;  // ".kartlo-" and six characters
constexpr char kPrefix[] = ".kartlo-";

/// A named temporary file that a terminating signal removes. The table has a fixed size so
/// that the handler touches nothing but atomics and plain characters.
struct Registered {
  std::atomic<int> dir{-1};  ///< -1 free, -2 being filled, else the directory's descriptor
  pid_t pid = 0;             ///< the process that made it: a forked child leaves it alone
  char name[kNameSize] = {};
};
constexpr std::size_t kSlots = 64;
Registered registered[kSlots];

extern "C" void RemoveTemporariesAndEnd(int sig) {
  const int saved = errno;
  const pid_t self = ::getpid();
  for (Registered& r : registered) {
    const int dir = r.dir.load(std::memory_order_acquire);
    if (dir >= 0 && r.pid == self) ::unlinkat(dir, r.name, 0);
  }
  // The signal, blocked while this handler runs, ends the process once it returns, as it
  // would have without the handler.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigemptyset(&plain.sa_mask);
  ::sigaction(sig, &plain, nullptr);
  ::raise(sig);
  errno = saved;
}

/// Installs the handler for the signals the program has left at their default action; a
/// signal it ignores or handles itself stays as it is.
void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : kSignals) {
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) != 0) continue;
      if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction act {};
      act.sa_handler = RemoveTemporariesAndEnd;
      ::sigemptyset(&act.sa_mask);
      for (int s : kSignals) ::sigaddset(&act.sa_mask, s);
      ::sigaction(sig, &act, nullptr);
    }
  });
}

/// Keeps the terminating signals away from this thread while a name is created or removed
/// together with its entry in the table.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set;
    ::sigemptyset(&set);
    for (int s : kSignals) ::sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalBlock() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t old_;
};

/// A fresh name ".kartlo-XXXXXX".
void FreshName(char* out) {
  static std::atomic<std::uint64_t> counter{0};
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x = static_cast<std::uint64_t>(now.tv_nsec) ^
                    (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                    (static_cast<std::uint64_t>(::getpid()) << 40) ^
                    (counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  static constexpr char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::memcpy(out, kPrefix, sizeof kPrefix - 1);
  char* p = out + sizeof kPrefix - 1;
  for (int i = 0; i < 6; ++i, x /= 62) *p++ = kChars[x % 62];
  *p = '\0';
}

/// A short-lived name in a directory, with its entry in the signal table; the name is
/// removed when this object goes, unless it was renamed away.
class TemporaryName {
 public:
  TemporaryName() = default;
  ~TemporaryName() { Remove(); }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;

  bool Named() const { return dir_ >= 0; }
  const char* Name() const { return name_; }

  /// Creates a new empty file under a fresh name in `dir`; 0 or the system's error.
  int Create(int dir, mode_t mode, UniqueFd& file) {
    return Make(dir, [&](const char* name) {
      const int fd = ::openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd < 0) return errno;
      file.Reset(fd);
      return 0;
    });
  }

  /// Gives the unnamed file `file` a fresh name in `dir`; 0 or the system's error.
  int Link(int dir, int file) {
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", file);
    return Make(dir, [&](const char* name) {
      return ::linkat(AT_FDCWD, proc, dir, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    });
  }

  /// The name no longer exists here (it was renamed away).
  void Forget() {
    const SignalBlock block;
    Unregister();
    dir_ = -1;
  }

  void Remove() {
    if (dir_ < 0) return;
    const SignalBlock block;
    ::unlinkat(dir_, name_, 0);
    Unregister();
    dir_ = -1;
  }

 private:
  template <typename Create>
  int Make(int dir, Create create) {
    Remove();
    InstallHandlers();
    for (int attempt = 0; attempt < 100; ++attempt) {
      FreshName(name_);
      const SignalBlock block;
      const int error = create(name_);
      if (error == EEXIST) continue;
      if (error != 0) return error;
      dir_ = dir;
      Register();
      return 0;
    }
    return EEXIST;
  }

  void Register() {
    for (std::size_t i = 0; i < kSlots; ++i) {
      int expected = -1;
      if (!registered[i].dir.compare_exchange_strong(expected, -2)) continue;
      registered[i].pid = ::getpid();
      std::memcpy(registered[i].name, name_, kNameSize);
      registered[i].dir.store(dir_, std::memory_order_release);
      slot_ = static_cast<int>(i);
      return;
    }
    // A full table: the name is not removed by a signal, which is all that is lost.
  }

  void Unregister() {
    if (slot_ < 0) return;
    registered[static_cast<std::size_t>(slot_)].dir.store(-1, std::memory_order_release);
    slot_ = -1;
  }

  int dir_ = -1;
  int slot_ = -1;
  char name_[kNameSize] = {};
};

// --- Names ----------------------------------------------------------------------------------

/// The descriptor a name stands for ("/dev/stdout", "/dev/fd/N", ...), or -1.
int DescriptorNamed(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::size_t n = std::strlen(prefix);
    if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 9) continue;
    int fd = 0;
    for (std::size_t i = n; i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9') return -1;
      fd = fd * 10 + (path[i] - '0');
    }
    return fd;
  }
  return -1;
}

/// A name with its symbolic links followed: a descriptor, or the final target's path (which
/// need not exist), or the system's error.
struct Resolved {
  int error = 0;
  int descriptor = -1;
  std::string path;
};

Resolved Resolve(const std::string& name) {
  Resolved r;
  if (name.empty()) {
    r.error = ENOENT;
    return r;
  }
  std::string path = name;
  std::vector<char> link(256);
  for (int hops = 0;; ++hops) {
    r.descriptor = DescriptorNamed(path);
    if (r.descriptor >= 0) return r;
    if (path.back() == '/') {
      r.error = EISDIR;
      return r;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) r.error = errno;
      r.path = path;
      return r;
    }
    if (!S_ISLNK(st.st_mode)) {
      r.path = path;
      return r;
    }
    if (hops == kMaxLinks) {
      r.error = ELOOP;
      return r;
    }
    ssize_t n = 0;
    while ((n = ::readlink(path.c_str(), link.data(), link.size())) >= 0 &&
           static_cast<std::size_t>(n) == link.size()) {
      link.resize(link.size() * 2);
    }
    if (n <= 0) {
      r.error = n < 0 ? errno : ENOENT;
      return r;
    }
    std::string target(link.data(), static_cast<std::size_t>(n));
    if (target[0] == '/') {
      path = std::move(target);
    } else {
      const std::size_t slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
    }
  }
}

// --- Writing --------------------------------------------------------------------------------

/// A stream buffer on a descriptor: text gathers in a buffer that goes out whole, and large
/// pieces go straight through. The first failed write is kept.
class FdBuf : public std::streambuf {
 public:
  FdBuf() : buffer_(kBufferSize) {}

  void Attach(int fd) {
    fd_ = fd;
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  /// Drops whatever is buffered; later writes fail.
  void Detach() {
    fd_ = -1;
    setp(nullptr, nullptr);
  }
  bool Flush() { return fd_ >= 0 && Pass(); }
  int Error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (fd_ < 0 || !Pass()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (fd_ < 0 || n <= 0) return 0;
    const auto size = static_cast<std::size_t>(n);
    if (size > static_cast<std::size_t>(epptr() - pptr())) {
      if (!Pass()) return 0;
      if (size >= buffer_.size()) return WriteAll(s, size) ? n : 0;
    }
    std::memcpy(pptr(), s, size);
    pbump(static_cast<int>(n));
    return n;
  }

  int sync() override { return Flush() ? 0 : -1; }

 private:
  bool Pass() {
    const auto size = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return WriteAll(buffer_.data(), size);
  }

  bool WriteAll(const char* p, std::size_t n) {
    if (error_ != 0) return false;
    while (n > 0) {
      const ssize_t w = ::write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        error_ = w < 0 ? errno : EIO;
        return false;
      }
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }

  std::vector<char> buffer_;
  int fd_ = -1;
  int error_ = 0;
};

/// Copies the whole of `from` into `to` from its start, after emptying `to`.
int CopyInto(int from, int to) {
  std::vector<char> buffer(kCopyBufferSize);
  if (::lseek(from, 0, SEEK_SET) < 0) return errno;
  if (::ftruncate(to, 0) != 0) return errno;
  if (::lseek(to, 0, SEEK_SET) < 0) return errno;
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w =
          ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return w < 0 ? errno : EIO;
      done += w;
    }
  }
}

/// Whether `/proc/self/fd/N` reaches descriptor `fd`, which linking an unnamed file needs.
bool ProcReaches(int fd) {
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  struct stat st {};
  return ::stat(proc, &st) == 0;
}

}  // namespace

struct TOutputFile::State {
  enum class Kind {
    kNone,        ///< failed or discarded
    kDescriptor,  ///< a descriptor of the process, as it stands
    kInPlace,     ///< a device, a FIFO, or a file appended to
    kReplace,     ///< a temporary file beside the target, put in place by Commit
    kCopyIn,      ///< a temporary file elsewhere, copied into the target by Commit
  };

  void Open(const std::string& name, Mode mode);
  void OpenDescriptor(int fd);
  void OpenTemporary();
  void OpenElsewhere(int refusal);
  bool Commit();
  bool PutInPlace();
  void Discard();
  void Fail(int error);

  Kind kind = Kind::kNone;
  bool standardOutput = false;
  bool committed = false;
  int error = 0;
  std::string failure;
  // Members go in reverse order: the temporary's name before the directory it lies in.
  UniqueFd dir;          ///< the final target's directory (kReplace, kAppend)
  std::string base;      ///< the final target's name in `dir`
  UniqueFd target;       ///< the file written in place, or the existing target opened for writing
  struct stat existing {};
  UniqueFd temp;         ///< the temporary file (kReplace, kCopyIn)
  bool unnamed = false;  ///< `temp` has no name yet
  TemporaryName tempName;
  FdBuf buf;
};

void TOutputFile::State::Fail(int e) {
  if (error == 0) {
    error = e != 0 ? e : EIO;
    failure = Reason(error);
  }
  Discard();
}

void TOutputFile::State::Discard() {
  buf.Detach();
  tempName.Remove();
  temp.Reset();
  target.Reset();
  dir.Reset();
  kind = Kind::kNone;
}

void TOutputFile::State::OpenDescriptor(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return Fail(errno);
  if ((flags & O_ACCMODE) == O_RDONLY) return Fail(EBADF);
  kind = Kind::kDescriptor;
  standardOutput = fd == STDOUT_FILENO;
  buf.Attach(fd);
}

void TOutputFile::State::Open(const std::string& name, Mode mode) {
  const Resolved resolved = Resolve(name);
  if (resolved.error != 0) return Fail(resolved.error);
  if (resolved.descriptor >= 0) return OpenDescriptor(resolved.descriptor);

  const std::string& path = resolved.path;
  const std::size_t slash = path.rfind('/');
  const std::string dirPath = slash == std::string::npos ? "."
                              : slash == 0               ? "/"
                                                         : path.substr(0, slash);
  base = slash == std::string::npos ? path : path.substr(slash + 1);
  dir.Reset(::open(dirPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return Fail(errno);

  if (mode == Mode::kAppend) {
    target.Reset(::openat(dir.Get(), base.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!target) return Fail(errno);
    kind = Kind::kInPlace;
    buf.Attach(target.Get());
    return;
  }

  struct stat st {};
  if (::fstatat(dir.Get(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return Fail(errno);
    return OpenTemporary();
  }
  if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
  // Opening for writing is the test the shell's ">" makes, and nothing is changed yet. A
  // device or a FIFO is opened as the shell opens it; for a regular file, a FIFO put in its
  // place meanwhile does not block here.
  const int block = S_ISREG(st.st_mode) ? O_NONBLOCK : 0;
  target.Reset(::openat(dir.Get(), base.c_str(),
                        O_WRONLY | block | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (!target) return Fail(errno);
  if (::fstat(target.Get(), &existing) != 0) return Fail(errno);
  if (!S_ISREG(existing.st_mode)) {
    // A device or a FIFO: written in place, as data arrive.
    const int flags = ::fcntl(target.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(target.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Fail(errno);
    kind = Kind::kInPlace;
    buf.Attach(target.Get());
    return;
  }
  OpenTemporary();
}

void TOutputFile::State::OpenTemporary() {
  const bool exists = static_cast<bool>(target);
  // The kernel applies the umask (or the directory's default ACL) to a new file's mode.
  const mode_t mode = exists ? (existing.st_mode & 0666) : 0666;
  int e = 0;
  if (useUnnamed.load(std::memory_order_relaxed)) {
    temp.Reset(::openat(dir.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (!temp) {
      e = errno;
    } else if (ProcReaches(temp.Get())) {
      unnamed = true;
    } else {
      temp.Reset();
    }
  }
  if (!temp) {
    const int named = tempName.Create(dir.Get(), mode, temp);
    if (named != 0) e = named;
  }
  if (!temp) {
    if (exists && IsRefusal(e)) return OpenElsewhere(e);
    return Fail(e);
  }
  if (exists) {
    // The owner and group where the process may set them (a user may set the group to one of
    // his own), then the permission bits, which a change of owner may have cleared.
    struct stat now {};
    if (::fstat(temp.Get(), &now) != 0) return Fail(errno);
    if ((now.st_uid != existing.st_uid || now.st_gid != existing.st_gid) &&
        ::fchown(temp.Get(), existing.st_uid, existing.st_gid) != 0 &&
        now.st_gid != existing.st_gid) {
      static_cast<void>(::fchown(temp.Get(), static_cast<uid_t>(-1), existing.st_gid));
    }
    if (::fchmod(temp.Get(), existing.st_mode & 07777) != 0) return Fail(errno);
  }
  kind = Kind::kReplace;
  buf.Attach(temp.Get());
}

void TOutputFile::State::OpenElsewhere(int refusal) {
  if (useUnnamed.load(std::memory_order_relaxed)) {
    temp.Reset(::open(kElsewhere, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  }
  if (!temp) {
    UniqueFd elsewhere;
    elsewhere.Reset(::open(kElsewhere, O_PATH | O_DIRECTORY | O_CLOEXEC));
    TemporaryName name;
    if (!elsewhere || name.Create(elsewhere.Get(), 0600, temp) != 0) return Fail(refusal);
    name.Remove();
  }
  kind = Kind::kCopyIn;
  buf.Attach(temp.Get());
}

bool TOutputFile::State::Commit() {
  if (committed) return true;
  if (kind == Kind::kNone) return false;
  if (!buf.Flush()) {
    Fail(buf.Error());
    return false;
  }
  buf.Detach();
  bool placed = true;
  if (kind == Kind::kReplace) {
    placed = PutInPlace();
  } else if (kind == Kind::kCopyIn) {
    const int e = CopyInto(temp.Get(), target.Get());
    if (e != 0) Fail(e);
    placed = e == 0;
  } else if (kind == Kind::kInPlace && ::close(target.Release()) != 0) {
    // A write error that a file system reports only when the file closes.
    Fail(errno);
    placed = false;
  }
  if (!placed) return false;
  committed = true;
  tempName.Remove();
  temp.Reset();
  target.Reset();
  dir.Reset();
  return true;
}

bool TOutputFile::State::PutInPlace() {
  // Writing clears the set-user-ID and set-group-ID bits of a file (unless root writes it).
  if (target && (existing.st_mode & (S_ISUID | S_ISGID)) != 0 &&
      ::fchmod(temp.Get(), existing.st_mode & 07777) != 0) {
    Fail(errno);
    return false;
  }
  if (unnamed) {
    if (!target) {
      // A new file appears under its name in one step, complete.
      char proc[40];
      std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", temp.Get());
      if (::linkat(AT_FDCWD, proc, dir.Get(), base.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
      if (errno != EEXIST) {
        Fail(errno);
        return false;
      }
    }
    const int e = tempName.Link(dir.Get(), temp.Get());
    if (e != 0) {
      Fail(e);
      return false;
    }
  } else {
    // A write error that a file system reports only when a descriptor closes shows here.
    const int copy = ::dup(temp.Get());
    if (copy < 0 || ::close(copy) != 0) {
      Fail(errno);
      return false;
    }
    // The name must still be the file written; whoever put something else there loses it.
    struct stat mine {};
    struct stat named {};
    if (::fstat(temp.Get(), &mine) != 0 ||
        ::fstatat(dir.Get(), tempName.Name(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        mine.st_dev != named.st_dev || mine.st_ino != named.st_ino) {
      Fail(ENOENT);
      return false;
    }
  }
  if (::renameat(dir.Get(), tempName.Name(), dir.Get(), base.c_str()) == 0) {
    tempName.Forget();
    return true;
  }
  const int e = errno;
  // A file that may be written but not replaced (one of another user's in a sticky
  // directory, a mount point) receives the text by a copy.
  if (target && (IsRefusal(e) || e == EBUSY)) {
    const int copied = CopyInto(temp.Get(), target.Get());
    if (copied == 0) return true;
    Fail(copied);
    return false;
  }
  Fail(e);
  return false;
}

TOutputFile::TOutputFile(const std::string& name, Mode mode)
    : state_(std::make_unique<State>()), stream_(nullptr) {
  stream_.rdbuf(&state_->buf);
  state_->Open(name, mode);
  if (state_->kind == State::Kind::kNone) stream_.setstate(std::ios::badbit);
}

TOutputFile::TOutputFile(StandardOutput) : state_(std::make_unique<State>()), stream_(nullptr) {
  stream_.rdbuf(&state_->buf);
  state_->OpenDescriptor(STDOUT_FILENO);
  if (state_->kind == State::Kind::kNone) stream_.setstate(std::ios::badbit);
}

TOutputFile::~TOutputFile() {
  if (!state_->committed) state_->Discard();
}

bool TOutputFile::NamesStandardOutput(const std::string& name) {
  return Resolve(name).descriptor == STDOUT_FILENO;
}

bool TOutputFile::StandardOutputIsOpen() { return ::fcntl(STDOUT_FILENO, F_GETFD) >= 0; }

bool TOutputFile::IsOpen() const { return state_->kind != State::Kind::kNone; }

bool TOutputFile::ToStandardOutput() const { return state_->standardOutput; }

bool TOutputFile::Commit() {
  if (!state_->committed && state_->kind != State::Kind::kNone && !stream_) {
    // The stream failed without a failed write (a caller set its state).
    state_->Fail(state_->buf.Error());
  }
  const bool done = state_->Commit();
  if (!done) stream_.setstate(std::ios::badbit);
  return done;
}

void TOutputFile::Discard() {
  if (!state_->committed) state_->Discard();
  stream_.setstate(std::ios::badbit);
}

const std::string& TOutputFile::Failure() const {
  State& state = *state_;
  if (state.failure.empty() && state.buf.Error() != 0) state.failure = Reason(state.buf.Error());
  return state.failure;
}

void TOutputFile::UseUnnamedTemporaries(bool use) {
  useUnnamed.store(use, std::memory_order_relaxed);
}

}  // namespace kartlo
