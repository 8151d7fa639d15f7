// The driver around every fuzz target: each input starts with the host stand-ins empty and the pool rewound, and a
// fault that the host build reports as a test failure (a failed ASSERT, a bad FreePool, a hang) stops the run, as
// does pool memory that the input left allocated.
#include "Host.h"
#include "HostInternal.h"

#include <cstdio>
#include <cstdlib>

// Each target's entry, renamed by the build so that this file can wrap it.
extern "C" int QzFuzzOneInput(const uint8_t *Data, size_t Size);

namespace {

/// A failure that a stand-in records through GoogleTest ends the run with an abort, which libFuzzer reports with
/// the stack and the input.
class StopOnFailure : public ::testing::EmptyTestEventListener {
  void OnTestPartResult(const ::testing::TestPartResult &Result) override {
    if (Result.failed()) {
      std::fprintf(stderr, "%s:%d: %s\n", Result.file_name() != nullptr ? Result.file_name() : "?",
                   Result.line_number(), Result.message());
      std::abort();
    }
  }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  ::testing::UnitTest::GetInstance()->listeners().Append(new StopOnFailure);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Qz::Host::ResetAll();
  Qz::Host::RewindPool();
  Qz::Host::StartPoolTest();
  QzFuzzOneInput(Data, Size);
  std::string Leaks = Qz::Host::PoolLeaks();
  if (!Leaks.empty()) {
    std::fprintf(stderr, "pool memory left allocated by the input:\n%s", Leaks.c_str());
    std::abort();
  }
  return 0;
}
