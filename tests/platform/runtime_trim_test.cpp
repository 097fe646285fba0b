// The runtime pieces the size-minimized executables bring themselves
// (platform/runtime_trim/runtime_trim.cpp). This test is compiled as those executables
// are, with cmake/size_prelude.h read first, so std::string's members are
// instantiated here and their failures reach the replacements as they do in
// the bootstrap.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <typeinfo>

#include "platform/core/exception.h"

extern "C" char* __wrap___cxa_demangle(const char* mangled, char* buffer, std::size_t* length, int* status);

namespace {

// What a call raised: the type's stored name, and the class name and message
// of an Exception.
struct Raised {
  std::string type;
  std::string className;
  std::string message;
};

Raised RaisedBy(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return {typeid(e).name(), e.ClassName(), e.Message()};
  } catch (const std::exception& e) {
    return {typeid(e).name(), "", ""};
  }
  return {};
}

TEST(RuntimeTrim, ThrowHelpersRaiseWhatTheReportCanName) {
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* type;       // stored name of a standard type, or nullptr
    const char* className;  // or an Exception's class name and message
    const char* message;
  };
  const Case cases[] = {
      {"bad_alloc", [] { std::__throw_bad_alloc(); }, typeid(std::bad_alloc).name(), "", ""},
      {"bad_array_new_length", [] { std::__throw_bad_array_new_length(); },
       typeid(std::bad_array_new_length).name(), "", ""},
      {"bad_cast", [] { std::__throw_bad_cast(); }, typeid(std::bad_cast).name(), "", ""},
      {"length_error is memory", [] { std::__throw_length_error("vector::reserve"); },
       typeid(std::bad_alloc).name(), "", ""},
      {"logic_error", [] { std::__throw_logic_error("basic_string: construction from null"); }, nullptr,
       "ELibraryError", "basic_string: construction from null"},
      {"out_of_range_fmt keeps the text", [] { std::__throw_out_of_range_fmt("%s: %zu > %zu", "at", std::size_t{3}, std::size_t{2}); },
       nullptr, "ELibraryError", "%s: %zu > %zu"},
      {"runtime_error", [] { std::__throw_runtime_error("x"); }, nullptr, "ELibraryError", "x"},
      {"null text", [] { std::__throw_invalid_argument(nullptr); }, nullptr, "ELibraryError", ""},
      // Through the library: a position past the end of a string, a string
      // longer than any can be (raised in a member the prelude instantiates here).
      {"substr past the end", [] { (void)std::string("abc").substr(4); }, nullptr, "ELibraryError",
       "%s: __pos (which is %zu) > this->size() (which is %zu)"},
      {"reserve beyond max_size", [] { std::string().reserve(std::string().max_size() + 1); },
       typeid(std::bad_alloc).name(), "", ""},
  };
  for (const Case& c : cases) {
    const Raised raised = RaisedBy(c.call);
    if (c.type != nullptr) {
      EXPECT_EQ(raised.type, c.type) << c.what;
    } else {
      EXPECT_EQ(raised.className, c.className) << c.what;
      EXPECT_EQ(raised.message, c.message) << c.what;
    }
  }
}

TEST(RuntimeTrim, DemanglerSaysNotAValidName) {
  int status = 0;
  EXPECT_EQ(__wrap___cxa_demangle("St13runtime_error", nullptr, nullptr, &status), nullptr);
  EXPECT_EQ(status, -2);
  EXPECT_EQ(__wrap___cxa_demangle("i", nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
