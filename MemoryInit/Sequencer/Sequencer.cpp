// Passes, restart and the skip rules of the task table.
#include "../Include/Sequencer.h"
#include "../Include/McAccess.h"
#include "../Include/MrcMath.h"
#include "../Include/TaskSteps.h"

extern "C" {
#include <Library/DebugLib.h>
}

namespace {

bool IsLowPowerCpu(const MrcHostRecord &Host) {
  const MrcCpuId Cpu = Host.Input.CpuId;
  return Cpu == MrcCpuId::LowPowerA || Cpu == MrcCpuId::LowPowerB;
}

/// The policy's own rule: whether the step of Id may run on this configuration.
bool PolicyAllows(const MrcHostRecord &Host, MrcTaskId Id) {
  const UINT32      E       = Host.Input.Policy.TrainingEnable;
  const UINT32      E2      = Host.Input.Policy.TrainingEnable2;
  const UINT32      G       = Host.Input.Policy.Flags2;
  const MrcDramType Type    = Host.Output.DramType;
  const bool        Ddr4    = Type == MrcDramType::Ddr4;
  const bool        Ddr3    = Type == MrcDramType::Ddr3;
  const bool        Lp3     = Type == MrcDramType::Lpddr3;
  const bool        Other   = Host.Input.OtherCpu != 0;
  const bool        FastLp3 = Lp3 && Host.Output.DataRate >= 2133 && IsLowPowerCpu(Host);
  const bool Passes3 = static_cast<MrcPassSelection>(Host.Input.Policy.PassSelection) == MrcPassSelection::BothPasses;
  using T            = MrcTrainingEnable;
  using T2           = MrcTrainingEnable2;
  auto On            = [E](Qz::Field Bit) { return Bit.IsSet(E); };
  switch (Id) {
    case MrcTaskId::EarlyCommand:
      return Lp3 || (Ddr3 && On(T::EarlyCommand));
    case MrcTaskId::Lpddr3ModeRegisters:
      return Lp3;
    case MrcTaskId::ReceiverOffset:
      return On(T::ReceiverOffset);
    case MrcTaskId::ReadMpr:
      return On(T::ReadMpr);
    case MrcTaskId::ReceiveEnable:
      return On(T::ReceiveEnable);
    case MrcTaskId::WriteLeveling:
      return On(T::WriteLeveling);
    case MrcTaskId::Lpddr3WriteLatencySet:
      return Lp3 && MemoryConfigFlags2::Lpddr3WriteLatencyDetect.IsSet(G);
    case MrcTaskId::CenterParam0:
      return On(T::CenterParam0);
    case MrcTaskId::CenterParam5WithVref:
      return On(T::CenterParam5WithVref) && Ddr4;
    case MrcTaskId::SweepWriteCentering:
      return On(T::SweepWriteCentering) && (Ddr4 || FastLp3);
    case MrcTaskId::Params3And0Tweak:
      return T2::Params3And0Tweak.IsSet(E2) && FastLp3;
    case MrcTaskId::SweepCentering:
      return On(T::SweepCentering) && Ddr4;
    case MrcTaskId::EarlySweepCentering:
      return On(T::EarlySweepCentering) && Ddr4;
    case MrcTaskId::CenterParam1:
      return On(T::CenterParam1);
    case MrcTaskId::ParamByDramType:
      return On(T::ParamByDramType) && !Ddr3;
    case MrcTaskId::DimmOdt:
      return On(T::DimmOdt);
    case MrcTaskId::Params3And0:
      return On(T::Params3And0);
    case MrcTaskId::Params18And19:
      return On(T::Params18And19) && Ddr4;
    case MrcTaskId::Param1:
      return On(T::Param1);
    case MrcTaskId::Param4:
      return On(T::Param4);
    case MrcTaskId::Param5:
      return On(T::Param5);
    case MrcTaskId::Params6And7:
      return On(T::Params6And7);
    case MrcTaskId::CenterParam2:
      return On(T::CenterParam2);
    case MrcTaskId::CenterParam1WithLimits:
      return On(T::CenterParam1WithLimits);
    case MrcTaskId::CommandVrefLpddr3:
      return On(T::CommandVref) && Lp3;
    case MrcTaskId::CompCodesA:
      return T2::CompCodesA.IsSet(E2) && Ddr4 && Other;
    case MrcTaskId::CommandVref:
      return On(T::CommandVref);
    case MrcTaskId::CompCodesB:
      return T2::CompCodesB.IsSet(E2) && Ddr4 && Other;
    case MrcTaskId::PerBitCentering:
      return On(T::PerBitCentering);
    case MrcTaskId::TimingCentering2D:
      return On(T::TimingCentering2D);
    case MrcTaskId::CommandTiming:
      return On(T::CommandTiming);
    case MrcTaskId::ShiftClockCommand:
      return T2::ShiftClockCommand.IsSet(E2);
    case MrcTaskId::Latency:
      return On(T::Latency);
    case MrcTaskId::Turnarounds:
      return On(T::Turnarounds) && !Lp3;
    case MrcTaskId::CenterParam11:
      return On(T::CenterParam11) && Lp3;
    case MrcTaskId::MarginCheck:
      return On(T::MarginCheck);
    case MrcTaskId::MemoryClear:
      return On(T::MemoryClear);
    case MrcTaskId::MemoryTest:
      return !(Passes3 && Target(Host.Sequencer)->Pass == 0);
    case MrcTaskId::UpdateChannelTiming:
      return !Lp3;
    case MrcTaskId::DramVendorWorkaround:
      return Ddr4;
    case MrcTaskId::McInitHandshake:
      return Passes3;
    case MrcTaskId::RetrainCheck:
      return On(T::RetrainCheck) && IsLowPowerCpu(Host);
    default:
      return true;
  }
}

/// Whether the entry belongs to the flow at all; an unknown flow runs nothing.
bool InFlow(UINT8 Flags, MrcBootFlow Flow) {
  switch (Flow) {
    case MrcBootFlow::Cold:
      return MrcTaskFlowFlag::Cold.IsSet(Flags);
    case MrcBootFlow::Fast:
      return MrcTaskFlowFlag::Fast.IsSet(Flags);
    case MrcBootFlow::Warm:
      return MrcTaskFlowFlag::Warm.IsSet(Flags);
    case MrcBootFlow::S3:
      return MrcTaskFlowFlag::S3.IsSet(Flags);
  }
  return false;
}

bool InPass(UINT8 Flags, MrcPassSelection Selection, UINT32 Pass) {
  return Selection == MrcPassSelection::OnePass || (Pass == 0 && MrcTaskEntry::InPass0.IsSet(Flags)) ||
         (Pass == 1 && MrcTaskEntry::InPass1.IsSet(Flags));
}

VOID PostCode(MrcHostRecord &Host, UINT16 Code) {
  Target(MrcServices(Host).Platform.PostCode)(&Host, Code);
}

/// The state one sequencer call keeps on its stack: the running post code counts every entry visited in the call.
struct Walk {
  const MrcTaskTableView &Table;
  UINT16                  Visited = 0;
  bool                    Stopped = false; // a step failed: no further step runs in this call
};

/// Runs the table once. Returns the status of the last step that ran, or Failure when none ran.
MrcStatus RunOnce(MrcHostRecord &Host, Walk &State) {
  MrcVersion Version;
  MrcReadVersion(Host, &Version);
  Host.Output.Version = Version;

  const MrcBootFlow Flow      = Host.Input.BootFlow;
  const auto        Selection = static_cast<MrcPassSelection>(Host.Input.Policy.PassSelection);
  const UINT32      Pass      = Target(Host.Sequencer)->Pass;
  MrcStatus         Status    = MrcStatus::Failure;
  for (UINT32 Index = 0; Index < State.Table.Count && !State.Stopped; ++Index) {
    const MrcTaskStep &Step    = State.Table.Steps[Index];
    const UINT16       Running = static_cast<UINT16>(MrcPostCodeBase + State.Visited++);
    if (Host.Input.RestartCount >= Step.RestartLimit || !InFlow(Step.Flags, Flow) ||
        !InPass(Step.Flags, Selection, Pass)) {
      continue;
    }
    if (static_cast<UINT32>(Step.TaskId) < MrcUncheckedTaskId && MrcShouldSkipTask(Host, Step.TaskId) != 0) {
      continue;
    }
    if (Step.Function == nullptr) {
      // Its code is not written yet: say so instead of pretending it ran.
      DEBUG((DEBUG_WARN, "MRC: step %u %a not built, skipped\n", Index, Step.Name));
      continue;
    }
    PostCode(Host, Step.PostCode == MrcRunningPostCode ? Running : Step.PostCode);
    const UINT32 Level = Host.Output.Level;
    if (Step.Level == 0) {
      Host.Output.Level = 0;
    }
    Status            = Step.Function(Host);
    Host.Output.Level = Level;
    if (Status != MrcStatus::Success) {
      State.Stopped = true;
      break;
    }
    if (MrcTaskEntry::MarginCheckAfter.IsSet(Step.Flags) && Host.Input.MarginCheckAfterTasks != 0) {
      MrcMarginCheck(Host); // a report only: its status does not stop the table
    }
  }
  return Status;
}

/// One pass: the table, and once more after a step asked for a restart.
MrcStatus RunPass(MrcHostRecord &Host, Walk &State, UINT32 Pass) {
  MrcMarginLimitTable Limits           = MrcDefaultMarginLimits();
  Target(Host.Sequencer)->Pass         = Pass;
  Host.Input.RestartCount              = 0;
  Target(Host.Sequencer)->MarginLimits = &Limits;

  MrcStatus Status = RunOnce(Host, State);
  if (Status == MrcStatus::RestartTable) {
    MrcClearOutputs(Host);
    Target(Host.Sequencer)->Pass = Pass;
    // The copy is pointed at again, not refreshed: the retrain check raised limits in it for this run.
    Target(Host.Sequencer)->MarginLimits = &Limits;
    Host.Output.Restarted                = 1;
    Host.Input.RestartCount              = static_cast<UINT8>(Host.Input.RestartCount + 1);
    State.Stopped                        = false;
    Status                               = RunOnce(Host, State);
  }
  // The limits live on this frame only.
  Target(Host.Sequencer)->MarginLimits = nullptr;
  return Status;
}

} // namespace

VOID MrcClearOutputs(MrcHostRecord &Host) {
  auto *SetMem = Target(MrcServices(Host).Platform.SetMem);
  SetMem(&Host.Output, sizeof(MrcOutputRegion), 0);
  SetMem(Target(Host.Sequencer), sizeof(MrcSequencerState), 0);
  Host.Output.Size             = sizeof(MrcOutputRegion);
  Target(Host.Sequencer)->Size = sizeof(MrcSequencerState);
}

UINT32 MrcShouldSkipTask(MrcHostRecord &Host, MrcTaskId TaskId) {
  const UINT32 Skip = PolicyAllows(Host, TaskId) ? 0 : 1;
  const UINT32 Hook = Target(MrcServices(Host).Platform.TaskHook)(&Host, static_cast<UINT32>(TaskId), 0);
  return Skip | Hook;
}

MrcStatus MrcRunTaskTable(MrcHostRecord &Host, const MrcTaskTableView &Table) {
  Walk State{Table};
  switch (static_cast<MrcPassSelection>(Host.Input.Policy.PassSelection)) {
    case MrcPassSelection::PassZero:
      return RunPass(Host, State, 0);
    case MrcPassSelection::PassOne:
      return RunPass(Host, State, 1);
    case MrcPassSelection::BothPasses: {
      const MrcStatus First = RunPass(Host, State, 0);
      if (First != MrcStatus::Success) {
        // Returned with its outputs intact: the memory-init flow compares the ratio the failed pass asked for.
        return First;
      }
      MrcClearOutputs(Host);
      return RunPass(Host, State, 1);
    }
    case MrcPassSelection::OnePass:
    default:
      return RunPass(Host, State, 1);
  }
}
