// The sequencer: flows, passes, the restart and the skip rules, over tables of the tests' own steps.
#include <Host.h>

#include <ucontext.h>

#include <functional>
#include <string>
#include <vector>

#include "HostRecord.h"
#include "McAccess.h"
#include "Sequencer.h"
#include "ServiceTable.h"

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
}

// The exported address decoder reaches the host bridge on its own; nothing here calls it.
extern "C" UINT32 EFIAPI MmioRead32(UINTN) {
  // ADD_FAILURE marks the test as failed without leaving the function, so a value must still be
  // returned.
  ADD_FAILURE() << "no test here reads MMIO";
  return 0;
}
extern "C" UINT64 EFIAPI MmioRead64(UINTN) {
  ADD_FAILURE() << "no test here reads MMIO";
  return 0;
}

namespace {

/// What the steps and the platform saw.
struct Log {
  std::vector<std::string> Ran;
  std::vector<UINT16>      PostCodes;
  std::vector<UINT32>      Asked; // task ids the hook was asked about
  // No task has this id, so by default the hook skips nothing. Assigning a fresh Log to mLog
  // brings this default back.
  UINT32                   SkipId = ~0U;
  std::vector<MrcStatus>   Script; // what the "Restarting" step answers, call by call
  std::vector<UINT16>      LimitsSeen;
};
// Steps and services have no argument that leads to the fixture, so they log through this pointer,
// which SetUp sets.
Log *gLog;

VOID EFIAPI PostCode(VOID *, UINT16 Code) {
  gLog->PostCodes.push_back(Code);
}
UINT32 EFIAPI TaskHook(VOID *, UINT32 Id, UINT32) {
  gLog->Asked.push_back(Id);
  // A nonzero answer tells the sequencer to skip the step.
  return Id == gLog->SkipId ? 1 : 0;
}
VOID EFIAPI SetMemService(VOID *Destination, UINT32 Count, UINT8 Value) {
  // The library's SetMem has a different signature, so it cannot be put into the service table
  // directly.
  SetMem(Destination, Count, Value);
}

MrcStatus StepA(MrcHostRecord &Host) {
  gLog->Ran.push_back("A");
  Host.Output.DataRate = 1600; // an output that a restart must clear
  return MrcStatus::Success;
}
MrcStatus StepB(MrcHostRecord &) {
  gLog->Ran.push_back("B");
  return MrcStatus::Success;
}
/// Raises the first limit of its pass's copy and answers from the script.
MrcStatus Restarting(MrcHostRecord &Host) {
  gLog->Ran.push_back("R");
  MrcMarginLimitTable *Limits = Target(Host.Sequencer)->MarginLimits.Get();
  EXPECT_NE(Limits, nullptr) << "every run reads its limits through the sequencer state";
  // EXPECT_NE does not stop the step, so the null check is needed before the table is read.
  if (Limits != nullptr) {
    gLog->LimitsSeen.push_back(UINT16{Limits->Row[0].Power});
    // The raise is what makes a kept table visible: a first run that sees 320 leaves 400 for the
    // rerun. If the table were loaded afresh, the rerun would see 320 again.
    Limits->Row[0].Power = static_cast<UINT16>(Limits->Row[0].Power + 80);
  }
  // An empty script means success, so tests that do not care about the answer need not fill it in.
  if (gLog->Script.empty()) {
    return MrcStatus::Success;
  }
  const MrcStatus Next = gLog->Script.front();
  gLog->Script.erase(gLog->Script.begin());
  return Next;
}
MrcStatus Failing(MrcHostRecord &) {
  gLog->Ran.push_back("F");
  return MrcStatus::FrequencyNotReached;
}

// The low four bits name the flows and the next two the passes. A step runs only if it has the bit
// of the current flow and the bit of the current pass: Cold | Both is 0x31 and runs in either pass
// of a cold boot, while Cold | Pass1 is left out of pass 0.
constexpr UINT8 Cold = 1, Fast = 2, Warm = 4, S3 = 8, Pass0 = 0x10, Pass1 = 0x20, Both = Pass0 | Pass1;

/// A copy of a packed field, which the test macros cannot bind to.
template <class T>
T ValueOf(T Field) {
  return Field;
}

/// Runs Body on a stack below 4 GB, as firmware's is: the sequencer points the record at a copy on its own stack.
void OnLowStack(const std::function<void()> &Body) {
  constexpr UINTN                     Size = 256 * 1024;
  static ucontext_t                   Caller, Callee;
  // The entry function of a context cannot capture anything, so the body is handed over through
  // this static pointer. The contexts are static too, so calls must not be nested or made from two
  // threads.
  static const std::function<void()> *Current;
  Current     = &Body;
  void *Stack = AllocatePool(Size);
  // Fills the whole structure, so it must come before the stack and link are set, and makecontext
  // must come after both.
  getcontext(&Callee);
  Callee.uc_stack.ss_sp   = Stack;
  Callee.uc_stack.ss_size = Size;
  // When the body returns, control goes to Caller, which swapcontext fills in just before it
  // switches. Without the link the thread would end with the body.
  Callee.uc_link          = &Caller;
  makecontext(
      &Callee, [] { (*Current)(); }, 0);
  swapcontext(&Caller, &Callee);
  // Reached only after the switch back to the caller's stack, so the memory is no longer in use as
  // a stack.
  FreePool(Stack);
}

// The records are zeroed before each test, and several tests depend on that: they set neither flow
// nor pass selection, and the zero values then run the Cold entries in a single pass.
class Sequencer : public testing::Test {
protected:
  void SetUp() override {
    gLog                      = &mLog;
    mHost                     = static_cast<MrcHostRecord *>(AllocateZeroPool(sizeof(MrcHostRecord)));
    mState                    = static_cast<MrcSequencerState *>(AllocateZeroPool(sizeof(MrcSequencerState)));
    mTable                    = static_cast<MrcServiceTable *>(AllocateZeroPool(sizeof(MrcServiceTable)));
    mTable->Platform.PostCode = PostCode;
    mTable->Platform.TaskHook = TaskHook;
    mTable->Platform.SetMem   = SetMemService;
    mHost->Input.Services     = mTable;
    mHost->Sequencer          = mState;
    // Both regions carry their own size. The restart test checks that the sizes are still right
    // after the outputs have been cleared.
    mHost->Output.Size        = sizeof(MrcOutputRegion);
    mState->Size              = sizeof(MrcSequencerState);
    // The skip-rule test needs this: its RetrainCheck row expects a skip although the enable bit
    // is set.
    mHost->Input.OtherCpu     = 1;
  }
  void TearDown() override {
    FreePool(mHost);
    FreePool(mState);
    FreePool(mTable);
  }
  // Starts from Failure, so a table run that did not happen cannot pass for a success. The view
  // only points into Steps, which outlives the call.
  MrcStatus Run(const std::vector<MrcTaskStep> &Steps) {
    MrcStatus Status = MrcStatus::Failure;
    OnLowStack([&] { Status = MrcRunTaskTable(*mHost, {Steps.data(), static_cast<UINT32>(Steps.size())}); });
    return Status;
  }
  void SetPasses(MrcPassSelection Selection) { mHost->Input.Policy.PassSelection = static_cast<UINT8>(Selection); }

  Log                mLog;
  MrcHostRecord     *mHost  = nullptr;
  MrcSequencerState *mState = nullptr;
  MrcServiceTable   *mTable = nullptr;
};

TEST_F(Sequencer, EachFlowRunsItsOwnEntriesAndAnUnknownFlowRunsNothing) {
  const std::vector<MrcTaskStep> Steps = {
      {StepA, "A", 0xDD10, MrcTaskId::InitOutputs, Cold | Both},
      {StepB, "B", 0xDD11, MrcTaskId::CheckCapabilities, Fast | Warm | S3 | Both},
  };
  const struct {
    MrcBootFlow              Flow;
    std::vector<std::string> Ran;
    MrcStatus                Status;
  } Cases[] = {
      {MrcBootFlow::Cold, {"A"}, MrcStatus::Success},
      {MrcBootFlow::Fast, {"B"}, MrcStatus::Success},
      {MrcBootFlow::S3, {"B"}, MrcStatus::Success},
      {static_cast<MrcBootFlow>(7), {}, MrcStatus::Failure},
  };
  for (const auto &Case : Cases) {
    // Assigned in place, so gLog stays valid while the records of the previous case are dropped.
    mLog                  = {};
    mHost->Input.BootFlow = Case.Flow;
    EXPECT_EQ(Run(Steps), Case.Status);
    EXPECT_EQ(mLog.Ran, Case.Ran) << static_cast<UINT32>(Case.Flow);
  }
}

TEST_F(Sequencer, PassSelectionDecidesWhichPassBitsCount) {
  const std::vector<MrcTaskStep> Steps = {
      {StepA, "A", 0xDD10, MrcTaskId::InitOutputs, Cold | Both},
      {StepB, "B", 0xDD11, MrcTaskId::CheckCapabilities, Cold | Pass1},
  };
  // A single pass counts as pass 1, which is why OnePass and PassOne both run B. With both passes,
  // A runs in pass 0, then A and B run in pass 1.
  const struct {
    MrcPassSelection         Selection;
    std::vector<std::string> Ran;
  } Cases[] = {
      {MrcPassSelection::OnePass, {"A", "B"}},
      {MrcPassSelection::PassZero, {"A"}},
      {MrcPassSelection::PassOne, {"A", "B"}},
      {MrcPassSelection::BothPasses, {"A", "A", "B"}},
  };
  for (const auto &Case : Cases) {
    mLog = {};
    SetPasses(Case.Selection);
    EXPECT_EQ(Run(Steps), MrcStatus::Success);
    EXPECT_EQ(mLog.Ran, Case.Ran) << static_cast<int>(Case.Selection);
  }
}

TEST_F(Sequencer, ARestartClearsTheOutputsKeepsTheRaisedLimitsAndDropsEntriesOfLimitOne) {
  const std::vector<MrcTaskStep> Steps = {
      {StepA, "A", 0xDD10, MrcTaskId::InitOutputs, Cold | Both},
      {StepB, "B", 0xDD11, MrcTaskId::CheckCapabilities, Cold | Both, 1},
      {Restarting, "R", 0xDD58, MrcTaskId::InitOutputs, Cold | Both},
  };
  // The first answer asks for the restart and the second lets the rerun finish. B has the limit 1
  // as its last field, so it runs before the restart and is missing after it.
  mLog.Script = {MrcStatus::RestartTable, MrcStatus::Success};
  EXPECT_EQ(Run(Steps), MrcStatus::Success);
  EXPECT_EQ(mLog.Ran, (std::vector<std::string>{"A", "B", "R", "A", "R"}));
  EXPECT_EQ(mLog.LimitsSeen, (std::vector<UINT16>{320, 400})) << "the rerun sees the limit the first run raised";
  EXPECT_EQ(mHost->Output.Restarted, 1);
  EXPECT_EQ(mHost->Input.RestartCount, 1);
  EXPECT_EQ(ValueOf(mHost->Output.Size), sizeof(MrcOutputRegion));
  EXPECT_EQ(ValueOf(mState->Size), sizeof(MrcSequencerState));
  EXPECT_EQ(ValueOf(mState->Pass), 1U);
  // The running post code counts on over both runs: entries 0..2, then 3..5.
  EXPECT_EQ(mLog.PostCodes, (std::vector<UINT16>{0xDD10, 0xDD11, 0xDD58, 0xDD10, 0xDD58}));
}

TEST_F(Sequencer, ASecondRestartRequestEndsThePass) {
  const std::vector<MrcTaskStep> Steps = {
      {Restarting, "R", 0xDD58, MrcTaskId::InitOutputs, Cold | Both},
      {StepB, "B", 0xDD11, MrcTaskId::CheckCapabilities, Cold | Both},
  };
  mLog.Script = {MrcStatus::RestartTable, MrcStatus::RestartTable};
  // One restart is granted. The second request becomes the result of the run, and B, which follows
  // the requesting step, is not reached in either round.
  EXPECT_EQ(Run(Steps), MrcStatus::RestartTable);
  EXPECT_EQ(mLog.Ran, (std::vector<std::string>{"R", "R"}));
}

TEST_F(Sequencer, AFailedFirstPassReturnsAtOnceWithItsOutputs) {
  // With both passes selected, a second A in the log would show that pass 1 had been started after
  // the failure.
  SetPasses(MrcPassSelection::BothPasses);
  const std::vector<MrcTaskStep> Steps = {
      {StepA, "A", 0xDD10, MrcTaskId::InitOutputs, Cold | Both},
      {Failing, "F", 0xDD23, MrcTaskId::McConfiguration, Cold | Pass0},
      {StepB, "B", 0xDD11, MrcTaskId::CheckCapabilities, Cold | Both},
  };
  EXPECT_EQ(Run(Steps), MrcStatus::FrequencyNotReached);
  EXPECT_EQ(mLog.Ran, (std::vector<std::string>{"A", "F"}));
  // The rate that StepA wrote is still there, so a failure leaves the outputs alone where a
  // restart clears them.
  EXPECT_EQ(ValueOf(mHost->Output.DataRate), 1600U)
      << "the flow compares the running ratio with what the pass asked for";
}

TEST_F(Sequencer, TheHookIsAskedForEveryCheckedIdAndCanSkipAStep) {
  mLog.SkipId                          = static_cast<UINT32>(MrcTaskId::SpdProcessing);
  const std::vector<MrcTaskStep> Steps = {
      {StepA, "A", 0xDD20, MrcTaskId::SpdProcessing, Cold | Both},
      {StepB, "B", 0xDD48, MrcTaskId::LoadModeRegisterCopies, Cold | Both},
      {nullptr, "NotWritten", 0xDD2B, MrcTaskId::ReceiveEnable, Cold | Both},
  };
  // Without this bit the skip rule for ReceiveEnable would apply. With it set, only the null
  // function keeps the step from running.
  mHost->Input.Policy.TrainingEnable = MrcTrainingEnable::ReceiveEnable.Of(1);
  EXPECT_EQ(Run(Steps), MrcStatus::Success);
  EXPECT_EQ(mLog.Ran, (std::vector<std::string>{"B"}));
  // Id 3 is the step that the hook skips and id 16 the one without a function. B has id 75 and
  // runs without the hook being asked.
  EXPECT_EQ(mLog.Asked, (std::vector<UINT32>{3, 16})) << "id 75 is never checked";
  EXPECT_EQ(mLog.PostCodes, (std::vector<UINT16>{0xDD48})) << "a step that is not written sends no post code";
}

TEST_F(Sequencer, TheSkipRulesFollowTheEnableBitsAndTheDramType) {
  // Enable is the whole mask, and the rows show which bit counts: 4 for ReceiveEnable and 28 for
  // MemoryClear. For some tasks the memory type outweighs the mask: EarlyCommand runs on LPDDR3
  // with no bit set and is skipped on DDR4 although bit 0 is set.
  const struct {
    MrcTaskId   Id;
    UINT32      Enable;
    MrcDramType Type;
    bool        Skipped;
  } Cases[] = {
      {MrcTaskId::EarlyCommand, 0, MrcDramType::Lpddr3, false},
      {MrcTaskId::EarlyCommand, 1, MrcDramType::Ddr4, true},
      {MrcTaskId::EarlyCommand, 1, MrcDramType::Ddr3, false},
      {MrcTaskId::ReceiveEnable, 0, MrcDramType::Ddr4, true},
      {MrcTaskId::ReceiveEnable, 1u << 4, MrcDramType::Ddr4, false},
      {MrcTaskId::CenterParam5WithVref, 1u << 9, MrcDramType::Ddr3, true},
      {MrcTaskId::MemoryClear, 0, MrcDramType::Ddr4, true},
      {MrcTaskId::MemoryClear, 1u << 28, MrcDramType::Ddr4, false},
      {MrcTaskId::UpdateChannelTiming, 0, MrcDramType::Lpddr3, true},
      {MrcTaskId::DramVendorWorkaround, 0, MrcDramType::Ddr4, false},
      {MrcTaskId::McInitHandshake, 0, MrcDramType::Ddr4, true},
      {MrcTaskId::RetrainCheck, 1u << 30, MrcDramType::Ddr4, true}, // another CPU
      {MrcTaskId::ReportPowerSavings, 0, MrcDramType::Ddr4, false},
      {MrcTaskId::MarginCheck, 0, MrcDramType::Ddr4, true},
  };
  for (const auto &Case : Cases) {
    mHost->Input.Policy.TrainingEnable = Case.Enable;
    mHost->Output.DramType             = Case.Type;
    EXPECT_EQ(MrcShouldSkipTask(*mHost, Case.Id) != 0, Case.Skipped) << static_cast<UINT32>(Case.Id);
  }
}

TEST_F(Sequencer, TheShippedTableHasItsEntriesInOrder) {
  const MrcTaskTableView Table = MrcTaskTable();
  // Must stop the test when the count is wrong, because fixed entries up to 65 are read below.
  ASSERT_EQ(Table.Count, 66U);
  EXPECT_EQ(Table.Steps[0].PostCode, 0xDD1B);
  EXPECT_EQ(Table.Steps[49].TaskId, MrcTaskId::RetrainCheck);
  // With this limit the entry runs in the first round and is dropped after a restart, like step B
  // in the restart test.
  EXPECT_EQ(Table.Steps[49].RestartLimit, 1);
  EXPECT_EQ(Table.Steps[65].TaskId, MrcTaskId::SetMcInitDone);
  // The fast, warm and S3 flows' entries.
  const struct {
    UINT8               Flag;
    std::vector<UINT32> Entries;
  } Flows[] = {
      {Fast, {0, 1, 2, 4, 5, 6, 7, 9, 56, 57, 59, 61, 62, 63, 64, 65}},
      {Warm, {1, 2, 4, 5, 6, 7, 56, 58, 59, 62, 63, 64, 65}},
      {S3, {1, 2, 4, 5, 6, 7, 56, 58, 59, 62, 63, 65}},
  };
  for (const auto &Flow : Flows) {
    std::vector<UINT32> Entries;
    for (UINT32 Index = 0; Index < Table.Count; ++Index) {
      // Entries are listed by position, so inserting or moving a step shifts the numbers in all
      // three lists. Entries 10 to 55 appear in none of them, and the S3 list is the warm one
      // without entry 64.
      if ((Table.Steps[Index].Flags & Flow.Flag) != 0) {
        Entries.push_back(Index);
      }
    }
    EXPECT_EQ(Entries, Flow.Entries) << static_cast<int>(Flow.Flag);
  }
}

} // namespace
