// The test runner of every host-test program: puts the stand-ins into their empty state before each test, and
// fails a test that leaves pool memory allocated. DEBUG() output is shown for failed tests.
#include "Host.h"
#include "HostInternal.h"

#include <iostream>

namespace Qz::Host {

std::string Narrow(const CHAR16 *Text) {
  if (Text == nullptr) {
    return "(null)";
  }
  std::string Result;
  for (; *Text != 0; Text++) {
    Result += *Text < 0x80 ? static_cast<char>(*Text) : '?';
  }
  return Result;
}

void ResetAll() {
  ResetDebugLog();
  ResetVariables();
  ResetBootServices();
  ResetIo();
  ResetPcds();
  ResetHii();
  ResetHiiServices();
  ResetStatusCodes();
  ResetDxeServices();
  ResetFiles();
  OnDeadLoop({});
}

namespace {

class StandInReset : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo &) override {
    ResetAll();
    StartPoolTest();
  }
  // Listeners see the end of a test in reverse order, so this runs before the result is printed.
  void OnTestEnd(const ::testing::TestInfo &Info) override {
    std::string Leaks = PoolLeaks();
    if (!Leaks.empty()) {
      ADD_FAILURE() << "pool memory allocated by this test was not freed:\n" << Leaks;
      ForgetPoolLeaks();
    }
    if (Info.result()->Failed() && !DebugLog().empty()) {
      std::cout << "DEBUG output of the test:\n" << DebugLog() << std::flush;
    }
  }
};

} // namespace
} // namespace Qz::Host

int main(int Argc, char **Argv) {
  ::testing::InitGoogleTest(&Argc, Argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new Qz::Host::StandInReset);
  return RUN_ALL_TESTS();
}
