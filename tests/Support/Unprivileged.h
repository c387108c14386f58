#pragma once

// Work that needs ordinary rights (a directory the user may not write, a file he may not
// write): run in a child process, which gives up root's rights first when the tests run as
// root.

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace kartlo::testsupport {

/// The user that unprivileged work runs as: "nobody" when the tests run as root, else the
/// tests' own user.
inline uid_t RunUid() {
  if (::geteuid() != 0) return ::geteuid();
  const struct passwd* nobody = ::getpwnam("nobody");
  return nobody != nullptr ? nobody->pw_uid : 65534;
}

inline gid_t RunGid() {
  if (::geteuid() != 0) return ::getegid();
  const struct passwd* nobody = ::getpwnam("nobody");
  return nobody != nullptr ? nobody->pw_gid : 65534;
}

/// In a child process: gives up root's rights (no-op for an ordinary user); false on failure.
inline bool DropRoot() {
  if (::geteuid() != 0) return true;
  const gid_t gid = RunGid();
  return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(RunUid()) == 0 &&
         ::geteuid() != 0;
}

/// Whether work can run without root's rights: always for an ordinary user; for root, when a
/// child process can become nobody (not in every container).
inline bool CanRunUnprivileged() {
  static const bool can = [] {
    if (::geteuid() != 0) return true;
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(DropRoot() ? 0 : 1);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }();
  return can;
}

/// Whether a user without root's rights may execute the file at `path` (every directory on
/// the way must let him pass).
inline bool UnprivilegedCanExecute(const std::string& path) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(DropRoot() && ::access(path.c_str(), X_OK) == 0 ? 0 : 1);
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

/// Runs `work` in a child process (without root's rights when `unprivileged`) and returns the
/// text it returned, or a text saying how the child ended otherwise.
inline std::string InChild(bool unprivileged, const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (unprivileged && !DropRoot()) ::_exit(3);
    const std::string text = work();
    const char* p = text.data();
    for (std::size_t n = text.size(); n > 0;) {
      const ssize_t w = ::write(fds[1], p, n);
      if (w <= 0) ::_exit(4);
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return "no child";
  if (WIFSIGNALED(status)) return text + "[killed by signal " + std::to_string(WTERMSIG(status)) + "]";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return text + "[exit status " + std::to_string(WEXITSTATUS(status)) + "]";
  }
  return text;
}

}  // namespace kartlo::testsupport
