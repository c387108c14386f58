// Every error the library raises is a std::exception whose what() is its message.

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "FileHandler/FileTools.h"
#include "KQmessage/KQML.h"
#include "KQmessage/TException.h"

namespace kartlo {
namespace {

// Each case is caught only as std::exception, so each of the three types must give its message
// through what().
TEST(ExceptionTypes, CaughtAsStdExceptionWithTheirMessage) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    const char* what;
  };
  const Case cases[] = {
      {"TException", [] { throw TException("Invalid Data Row", "Bad Parameter", "Data::GetInputDatum"); },
       "Invalid Data Row"},
      {"TException without text", [] { throw TException(); }, ""},
      {"FileTools::Error", [] { throw FileTools::Error{"Unexpected End Tag", nullptr, nullptr}; },
       "Unexpected End Tag"},
      {"TKQstructure::Error from parsing",
       [] {
         // The text stops before its closing parenthesis, so parsing raises an error whose what()
         // is the error structure written out as text.
         const char* text = "(a :b";
         TKQstructure::FromText(text);
       },
       "(error :type invalid-message :reason end-of-text)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.what);
    }
  }
}

TEST(ExceptionTypes, CopiesAndMovesKeepTheirMessage) {
  // Text, category and origin are given in that order; only text and origin are checked after
  // copying and moving.
  const TException original("text", "category", "origin");
  TException copy(original);
  TException moved(std::move(copy));
  EXPECT_STREQ(moved.what(), "text");
  EXPECT_EQ(moved.origin, "origin");

  auto structure = std::make_unique<TKQstructure>("error");
  structure->SetString("type", "x");
  const TKQstructure::Error error(std::move(structure));
  TKQstructure::Error assigned(nullptr);
  // Copy assignment over an Error built from nullptr gives equal text through a different
  // structure, as the differing pointers show.
  assigned = error;
  EXPECT_STREQ(assigned.what(), error.what());
  EXPECT_STREQ(assigned.what(), "(error :type x)");
  EXPECT_NE(assigned.message.get(), error.message.get());

  FileTools::Error fileError{"message"};
  // A FileTools::Error built from its message alone keeps that message when copied.
  const FileTools::Error fileCopy = fileError;
  EXPECT_STREQ(fileCopy.what(), "message");
}

}  // namespace
}  // namespace kartlo
