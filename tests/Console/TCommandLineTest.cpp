/*
 * Checks TCommandLine's parse results through a demo program with one ranged option and one
 * required positional. --help and --version end with status 0 and their text on the out stream.
 * Failed writes of that text end with status 1. Usage errors end with kUsageError and a hint on
 * err, and valid arguments leave no status and fill the bound variables.
 */
#include "Console/TCommandLine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "kartlo/Version.h"

namespace kartlo {
namespace {

// An empty status means the program goes on.
struct Outcome {
  std::optional<int> status;
  std::string out;
  std::string err;
  int count = 0;
  std::string file;
};

// A fresh TCommandLine on every call, so registered options never pile up between cases; the
// program name is put in front as argv[0].
Outcome Parse(std::vector<const char*> args) {
  TCommandLine line("kartlo-demo", "Demonstrates the shared option handling.");
  Outcome outcome;
  // The option values are bound to this Outcome's fields, so the parse results come back in it.
  line.App().add_option("--count", outcome.count, "How many")->check(CLI::Range(1, 100));
  line.App().add_option("FILE", outcome.file, "The input")->required();
  args.insert(args.begin(), "kartlo-demo");
  std::ostringstream out, err;
  outcome.status = line.Parse(static_cast<int>(args.size()), args.data(), out, err);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

TEST(TCommandLine, HelpAndVersionEndTheRunWithStatusZero) {
  const Outcome help = Parse({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Demonstrates the shared option handling."), std::string::npos);
  EXPECT_NE(help.out.find("--count"), std::string::npos);
  EXPECT_NE(help.out.find("Exit status: 0 success, 1 failure, 2 usage error."), std::string::npos);
  EXPECT_EQ(help.err, "");
  // The short form -h ends the run just as --help does.
  EXPECT_EQ(Parse({"-h"}).status, 0);

  const Outcome version = Parse({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version text is exactly the program name, a space, kVersion and a newline.
  EXPECT_EQ(version.out, std::string("kartlo-demo ") + kVersion + "\n");
}

/// A stream buffer that takes nothing, as a full device.
class RefusingBuffer : public std::streambuf {
 protected:
  // overflow returning eof and xsputn returning 0 make every write to the stream fail.
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(TCommandLine, HelpAndVersionThatCannotBeWrittenEndWithStatusOne) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    TCommandLine line("kartlo-demo", "Demonstrates the shared option handling.");
    std::vector<const char*> args = {"kartlo-demo", option};
    RefusingBuffer refusing;
    std::ostream out(&refusing);
    std::ostringstream err;
    EXPECT_EQ(line.Parse(static_cast<int>(args.size()), args.data(), out, err), 1);
    // rfind with position 0 checks that err begins with the message, whatever follows it.
    EXPECT_EQ(err.str().rfind("kartlo-demo: cannot write to standard output", 0), 0u) << err.str();
  }
}

TEST(TCommandLine, UsageErrorsGiveStatusTwoAndAHint) {
  struct Case {
    const char* name;
    std::vector<const char*> args;
    const char* message;
  };
  // Every usage message is prefixed with the program name and followed by the same hint line, with
  // nothing on out.
  const Case cases[] = {
      {"missing positional", {}, "kartlo-demo: FILE is required\n"},
      {"unknown option", {"a.dat", "--frobnicate"},
       "kartlo-demo: The following argument was not expected: --frobnicate\n"},
      {"bad value", {"a.dat", "--count", "-3"},
       "kartlo-demo: --count: Value -3 not in range 1 to 100\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = Parse(c.args);
    EXPECT_EQ(run.status, TCommandLine::kUsageError);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              std::string(c.message) + "Try 'kartlo-demo --help' for more information.\n");
  }
}

TEST(TCommandLine, ValidArgumentsLetTheProgramGoOn) {
  const Outcome run = Parse({"--count", "3", "a.dat"});
  // No status: parsing succeeded and nothing was printed.
  EXPECT_EQ(run.status, std::nullopt);
  EXPECT_EQ(run.count, 3);
  EXPECT_EQ(run.file, "a.dat");
  EXPECT_EQ(run.out + run.err, "");
}

}  // namespace
}  // namespace kartlo
