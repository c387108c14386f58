#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace kartlo {

/// A result file of a program: every file the project's programs and writers produce is
/// written through one of these.
///
/// Where the text goes depends on the name, looked at once, when the object is made:
///  - "/dev/stdout", "/dev/fd/1" and "/proc/self/fd/1" (also reached through symbolic links),
///    and the StandardOutput form, mean descriptor 1 as it stands: written from its current
///    position, never truncated, reopened or closed. "/dev/stderr", "/dev/fd/N" and
///    "/proc/self/fd/N" likewise mean descriptor 2 or N.
///  - A symbolic link is followed to its final target, once; the link itself stays.
///  - A regular file, or a name not taken yet, is replaced whole or not at all: the text goes
///    to a temporary file in the same directory (unnamed where the system offers that, so
///    that not even a kill leaves it behind; else a short name ".kartlo-XXXXXX" created
///    exclusively and removed on SIGINT, SIGTERM and SIGHUP before the signal ends the
///    process as usual), and Commit puts it in place. An existing file keeps its permission
///    bits, and its owner and group where the process may set them. A file the process may
///    not write is refused (as the shell refuses it). Where the directory takes no new file
///    but the file itself is writable, the text is gathered elsewhere first and Commit copies
///    it into the file.
///  - Anything else (a device, a FIFO), and any file in Mode::kAppend, is written in place as
///    the text arrives.
///
/// No text reaches a replaced file before Commit; a descriptor, a device or an appended file
/// receives it in large pieces as it arrives, and what is still buffered when the object is
/// discarded is dropped. Nothing here reads or changes the process's umask. One object belongs
/// to one thread; different objects may be used on different threads.
class TOutputFile {
 public:
  enum class Mode {
    kReplace,  ///< the file's content becomes the text (created if missing)
    kAppend,   ///< the text is appended to the file in place (created if missing)
  };
  /// Asks for the process's standard output, as programs do for the name "-".
  struct StandardOutput {};

  /// Prepares the result `name`; IsOpen tells whether that worked, Failure why not.
  explicit TOutputFile(const std::string& name, Mode mode = Mode::kReplace);
  explicit TOutputFile(StandardOutput);
  /// Discards the text unless Commit succeeded: an existing file stays as it was.
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  /// Whether `name` means standard output (see above): a program then sends every message to
  /// standard error, so that nothing but the result reaches it.
  static bool NamesStandardOutput(const std::string& name);
  /// Whether descriptor 1 is open. A program checks this before it opens any file: the first
  /// file it opened would otherwise become its standard output.
  static bool StandardOutputIsOpen();

  bool IsOpen() const;
  /// Whether the text goes to descriptor 1.
  bool ToStandardOutput() const;
  /// Where the text goes; a failed write sets the stream's badbit.
  std::ostream& Stream() { return stream_; }
  /// Writes out what is buffered and puts the result in place; false when anything failed
  /// (the text is then discarded and an existing file stays as it was, but see README for a
  /// failure while the text is copied into a file whose directory takes no new file).
  bool Commit();
  /// Gives up the text: nothing more is written and no temporary file remains.
  void Discard();
  /// The system's reason for the first failure ("Permission denied"); empty while none.
  const std::string& Failure() const;

  /// Whether an unnamed temporary file is tried first (the default); tests turn it off to
  /// exercise the named one.
  static void UseUnnamedTemporaries(bool use);

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::ostream stream_;
};

}  // namespace kartlo
