// The task table: every step of memory initialisation in the order it runs, with the flows and passes it belongs
// to, and the margin limits each pass starts from. Steps whose code is not written yet have no function here; the
// sequencer logs them by name and passes over them.
#include "../Include/AddressMap.h"
#include "../Include/Sequencer.h"
#include "../Include/Spd.h"
#include "../Include/TaskSteps.h"

namespace {

constexpr UINT8 Cold = 1 << 0, Fast = 1 << 1, Warm = 1 << 2, S3 = 1 << 3;
constexpr UINT8 Pass0 = 1 << 4, Pass1 = 1 << 5, Both = Pass0 | Pass1, Margin = 1 << 6;
constexpr UINT8 AllFlows = Cold | Fast | Warm | S3;

// A step whose code is not written yet keeps its name and has no function.
#define BUILT(Function) &Function, #Function
#define NOT_BUILT(Function) nullptr, #Function

// clang-format off
constexpr MrcTaskStep Steps[] = {
    {BUILT(MrcTaskFastBootCheck),              0xDD1B, MrcTaskId::FastBootCheck,          Fast | Both},
    {BUILT(MrcTaskRestoreTrainingData),        0xDD1C, MrcTaskId::RestoreTrainingData,    Fast | Warm | S3 | Both},
    {BUILT(MrcTaskMailboxConfigCheck),         0xDD1E, MrcTaskId::MailboxConfigCheck,     AllFlows | Both},
    {BUILT(MrcSpdProcessing),                 0xDD20, MrcTaskId::SpdProcessing,          Cold | Both},
    {BUILT(MrcTaskInitOutputs),                0xDD21, MrcTaskId::InitOutputs,            AllFlows | Both},
    {BUILT(MrcTaskCheckCapabilities),          0xDD22, MrcTaskId::CheckCapabilities,      AllFlows | Both},
    {BUILT(MrcMcConfiguration),                0xDD23, MrcTaskId::McConfiguration,        AllFlows | Both},
    {BUILT(MrcCalculateMemoryMap),            0xDD24, MrcTaskId::CalculateMemoryMap,     AllFlows | Both},
    {BUILT(MrcJedecReset),                     0xDD26, MrcTaskId::JedecReset,             Cold | Both},
    {BUILT(MrcSetByteControlBit23),        0xDD27, MrcTaskId::SetByteControlBit23,    Cold | Fast | Both},
    {NOT_BUILT(TrainReceiverOffset),           0xDD29, MrcTaskId::ReceiverOffset,         Cold | Both},
    {NOT_BUILT(EarlySweepCenteringStep),       0xDD4C, MrcTaskId::EarlySweepCentering,    Cold | Both},
    {BUILT(TrainEarlyCommand),                 0xDD28, MrcTaskId::EarlyCommand,           Cold | Both},
    {NOT_BUILT(Lpddr3ProgramModeRegisters),    0xDD25, MrcTaskId::Lpddr3ModeRegisters,    Cold | Both},
    {BUILT(TrainReceiveEnable),                0xDD2B, MrcTaskId::ReceiveEnable,          Cold | Both},
    {BUILT(TrainReadMprStep),                  0xDD2A, MrcTaskId::ReadMpr,                Cold | Both},
    {NOT_BUILT(DetectLpddr3WriteLatencySet),   0xDD2D, MrcTaskId::Lpddr3WriteLatencySet,  Cold | Both},
    {BUILT(TrainWriteLeveling),                0xDD2C, MrcTaskId::WriteLeveling,          Cold | Both},
    {NOT_BUILT(SweepWriteCenteringStep),       0xDD31, MrcTaskId::SweepWriteCentering,    Cold | Both},
    {NOT_BUILT(OptimizeParams3And0TweakStep),  0xDD11, MrcTaskId::Params3And0Tweak,       Cold | Both | Margin},
    {NOT_BUILT(CenterParam0Step),              0xDD2E, MrcTaskId::CenterParam0,           Cold | Both | Margin},
    {NOT_BUILT(CenterParam5WithVrefStep),      0xDD4B, MrcTaskId::CenterParam5WithVref,   Cold | Both | Margin},
    {NOT_BUILT(SweepCenteringStep),            0xDD34, MrcTaskId::SweepCentering,         Cold | Both | Margin},
    {NOT_BUILT(CenterParam1Step),              0xDD2F, MrcTaskId::CenterParam1,           Cold | Both | Margin},
    {BUILT(CenterCommandWithVref),             0xDD3A, MrcTaskId::CommandVrefLpddr3,      Cold | Both},
    {BUILT(MrcUpdateChannelTimingStep),    0xDD3D, MrcTaskId::UpdateChannelTiming,    Cold | Both},
    {BUILT(TrainCommandTiming),                0xDD3E, MrcTaskId::CommandTiming,          Cold | Both | Margin},
    {BUILT(CenterCommandWithVref),             0xDD3A, MrcTaskId::CommandVref,            Cold | Both | Margin},
    {NOT_BUILT(OptimizeCompCodesB),            0xDD4F, MrcTaskId::CompCodesB,             Cold | Both | Margin},
    {NOT_BUILT(OptimizeCompCodesA),            0xDD4E, MrcTaskId::CompCodesA,             Cold | Both | Margin},
    {BUILT(ShiftClockCommandStep),             0xDD53, MrcTaskId::ShiftClockCommand,      Cold | Both | Margin},
    {NOT_BUILT(ReportPowerSavings),            0xDD49, MrcTaskId::ReportPowerSavings,     Cold | Both},
    {NOT_BUILT(OptimizeParamByDramTypeStep),   0xDD46, MrcTaskId::ParamByDramType,        Cold | Both | Margin},
    {NOT_BUILT(OptimizeDimmOdtStep),           0xDD30, MrcTaskId::DimmOdt,                Cold | Both | Margin},
    {NOT_BUILT(OptimizeParams3And0Step),       0xDD32, MrcTaskId::Params3And0,            Cold | Both | Margin},
    {NOT_BUILT(OptimizeParams18And19Step),     0xDD32, MrcTaskId::Params18And19,          Cold | Both | Margin},
    {NOT_BUILT(OptimizeParam4Step),            0xDD35, MrcTaskId::Param4,                 Cold | Both | Margin},
    {NOT_BUILT(OptimizeParam1Step),            0xDD45, MrcTaskId::Param1,                 Cold | Both | Margin},
    {NOT_BUILT(OptimizeParam5Step),            0xDD36, MrcTaskId::Param5,                 Cold | Both | Margin},
    {NOT_BUILT(OptimizeParams6And7Step),       0xDD37, MrcTaskId::Params6And7,            Cold | Both | Margin},
    {NOT_BUILT(OptimizeCompStep),              0xDD41, MrcTaskId::Comp,                   Cold | Both | Margin},
    {BUILT(ApplyDramVendorWorkaround),     0xDD4D, MrcTaskId::DramVendorWorkaround,   Cold | Both},
    {NOT_BUILT(OptimizeLatencyStep),           0xDD3F, MrcTaskId::Latency,                Cold | Both | Margin},
    {BUILT(OptimizeTurnarounds),               0xDD40, MrcTaskId::Turnarounds,            Cold | Both | Margin},
    {NOT_BUILT(PerBitCenteringStep),           0xDD3B, MrcTaskId::PerBitCentering,        Cold | Both | Margin},
    {NOT_BUILT(TimingCentering2DStep),         0xDD3C, MrcTaskId::TimingCentering2D,      Cold | Both | Margin},
    {NOT_BUILT(CenterParam2Step),              0xDD38, MrcTaskId::CenterParam2,           Cold | Both | Margin},
    {NOT_BUILT(CenterParam1WithLimitsStep),    0xDD39, MrcTaskId::CenterParam1WithLimits, Cold | Both | Margin},
    {NOT_BUILT(CenterParam11Step),             0xDD47, MrcTaskId::CenterParam11,          Cold | Both | Margin},
    {NOT_BUILT(CheckMarginsForRetrain),        0xDD58, MrcTaskId::RetrainCheck,           Cold | Both, 1},
    {NOT_BUILT(MrcMarginCheck),                0xDD44, MrcTaskId::MarginCheck,            Cold | Both},
    {NOT_BUILT(ReportPowerSavings),            0xDD49, MrcTaskId::ReportPowerSavings,     Cold | Both},
    {BUILT(MrcTaskLoadModeRegisterCopies), 0xDD48, MrcTaskId::LoadModeRegisterCopies, Cold | Both},
    {BUILT(MrcTaskVendorRefreshSetup),     0xDD51, MrcTaskId::VendorRefreshSetup,     Cold | Both},
    {BUILT(MrcTaskFinalizeController),     0xDD50, MrcTaskId::FinalizeController,     Cold | Both},
    {BUILT(MrcTaskSaveTrainingData),           0xDD42, MrcTaskId::SaveTrainingData,       Cold | Both},
    {BUILT(MrcTaskRestoreRegisters),           0xDD43, MrcTaskId::RestoreRegisters,       Fast | Warm | S3 | Both},
    {BUILT(MrcJedecReset),                     0xDD26, MrcTaskId::JedecReset,             Fast | Both},
    {BUILT(MrcReinitRanksAfterRestore),        0xDD70, MrcTaskId::ReinitRanksAfterRestore, Warm | S3 | Both},
    {BUILT(MrcTaskWaitDdrIoInit),          0xDD71, MrcTaskId::WaitDdrIoInit,          Fast | Warm | S3 | Both},
    {BUILT(MrcMemoryClearStep),                0xDD5B, MrcTaskId::MemoryClear,            Cold | Pass1},
    {BUILT(MrcMemoryTestStep),                 0xDD5C, MrcTaskId::MemoryTest,             Cold | Fast | Both},
    {BUILT(MrcTaskSendPowerMailbox),           0xDD61, MrcTaskId::SendPowerMailbox,       AllFlows | Both},
    {BUILT(MrcTaskMcInitHandshake),        0xDD5A, MrcTaskId::McInitHandshake,        AllFlows | Both},
    {BUILT(MrcCallPlatformHookStep),           0xDD60, MrcTaskId::PlatformHook,           Cold | Fast | Warm | Pass1},
    {BUILT(MrcTaskSetMcInitDone),              0xDD5D, MrcTaskId::SetMcInitDone,          AllFlows | Both},
};
// clang-format on

#undef BUILT
#undef NOT_BUILT

static_assert(sizeof(Steps) / sizeof(Steps[0]) == 66);

constexpr MrcMarginLimitTable DefaultLimits = {{
    {MarginParameter::ReadTiming, 240, 320, 90},
    {MarginParameter::WriteTiming, 240, 320, 90},
    {MarginParameter::ReadVoltage, 400, 520, 160},
    {MarginParameter::WriteVoltage, 400, 520, 170},
    {MarginParameter::ReadVoltageWithTiming, 240, 480, 0},
    {MarginParameter::WriteVoltageWithTiming, 240, 480, 0},
    {MarginParameter::ReadVoltageWithTimingWide, 192, 384, 0},
    {MarginParameter::WriteVoltageWithTimingWide, 192, 384, 0},
    {MarginParameter::CommandVoltage, 1300, 1300, 0},
    {MarginParameter::CommandTiming, 1300, 1300, 0},
    {MarginParameter::ReceiveEnable, 330, 380, 0},
}};

} // namespace

MrcTaskTableView MrcTaskTable() {
  return {Steps, sizeof(Steps) / sizeof(Steps[0])};
}

const MrcMarginLimitTable &MrcDefaultMarginLimits() {
  return DefaultLimits;
}
