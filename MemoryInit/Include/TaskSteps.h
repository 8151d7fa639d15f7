// The steps of the task table that are not in a header of their own, grouped by the file they live in. A step whose
// file is not written yet is declared here all the same, so that the table can name it; its table entry carries no
// function and the sequencer logs it as not built.
#pragma once

#include "HostRecord.h"

// Controller/SaveRestore.cpp
MrcStatus MrcTaskFastBootCheck(MrcHostRecord &Host);
MrcStatus MrcTaskRestoreTrainingData(MrcHostRecord &Host);
MrcStatus MrcTaskSaveTrainingData(MrcHostRecord &Host);
MrcStatus MrcTaskRestoreRegisters(MrcHostRecord &Host);
/// Writes the second saved register set back; Failure when the walk would overflow the area.
MrcStatus MrcRestoreRegisterSetB(MrcHostRecord &Host, const UINT32 *Area);
// Controller/Capabilities.cpp
MrcStatus MrcTaskMailboxConfigCheck(MrcHostRecord &Host);
MrcStatus MrcTaskInitOutputs(MrcHostRecord &Host);
MrcStatus MrcTaskCheckCapabilities(MrcHostRecord &Host);
// Controller/Finalize.cpp
MrcStatus MrcTaskLoadModeRegisterCopies(MrcHostRecord &Host);
MrcStatus MrcTaskVendorRefreshSetup(MrcHostRecord &Host);
MrcStatus MrcTaskFinalizeController(MrcHostRecord &Host);
MrcStatus MrcTaskWaitDdrIoInit(MrcHostRecord &Host);
MrcStatus MrcTaskSendPowerMailbox(MrcHostRecord &Host);
MrcStatus MrcTaskMcInitHandshake(MrcHostRecord &Host);
MrcStatus MrcTaskSetMcInitDone(MrcHostRecord &Host);

// Controller/McConfiguration.cpp
MrcStatus MrcMcConfiguration(MrcHostRecord &Host);
MrcStatus MrcSetByteControlBit23(MrcHostRecord &Host);
MrcStatus MrcUpdateChannelTimingStep(MrcHostRecord &Host);
MrcStatus ApplyDramVendorWorkaround(MrcHostRecord &Host);

// Dram/JedecInit.cpp
MrcStatus MrcJedecReset(MrcHostRecord &Host);
MrcStatus Lpddr3ProgramModeRegisters(MrcHostRecord &Host);
MrcStatus DetectLpddr3WriteLatencySet(MrcHostRecord &Host);
MrcStatus MrcReinitRanksAfterRestore(MrcHostRecord &Host);

// Training/ReceiveEnable.cpp, Training/ReadMpr.cpp
MrcStatus TrainReceiveEnable(MrcHostRecord &Host);
/// Folds whole IO-latency steps of every rank's receive-enable delays into its IO latency, so that the delays sit
/// around the middle of their field; InvalidArgument for a channel that is not populated.
MrcStatus SettleRoundTripLatency(MrcHostRecord &Host, UINT8 Channel);
MrcStatus TrainReadMprStep(MrcHostRecord &Host);
/// Centres both read strobe delays of every present rank and lane on the DRAM's MPR pattern; NoPassingWindow when a
/// lane never read it right (its strobes then stay in the middle).
MrcStatus TrainReadMpr(MrcHostRecord &Host);
/// One read of the MPR pattern on every populated channel that holds the rank (selected in the test engine):
/// per channel the lanes that read it right.
VOID MrcSampleMpr(MrcHostRecord &Host, UINT8 Rank, UINT16 (&Right)[MrcChannelCount]);
// Training/WriteLeveling.cpp
MrcStatus TrainWriteLeveling(MrcHostRecord &Host);
/// The whole-clock search after levelling; Failure when a rank cannot be placed, WriteLevelingFailed when a rank
/// finds no clock offset and its channel has no retry left.
MrcStatus WriteLevelingSearch(MrcHostRecord &Host);
/// Brings the ranks of each channel to consistent clock offsets and widens the turnarounds by the skew left.
MrcStatus CheckWriteLevelingConsistency(MrcHostRecord &Host);
// Training/CommandTraining.cpp
MrcStatus TrainEarlyCommand(MrcHostRecord &Host);
MrcStatus CenterCommandWithVref(MrcHostRecord &Host);
MrcStatus TrainCommandTiming(MrcHostRecord &Host);
MrcStatus ShiftClockCommandStep(MrcHostRecord &Host);
// Training/DataCentering.cpp
MrcStatus TrainReceiverOffset(MrcHostRecord &Host);
MrcStatus EarlySweepCenteringStep(MrcHostRecord &Host);
MrcStatus SweepWriteCenteringStep(MrcHostRecord &Host);
MrcStatus CenterParam0Step(MrcHostRecord &Host);
MrcStatus CenterParam5WithVrefStep(MrcHostRecord &Host);
MrcStatus SweepCenteringStep(MrcHostRecord &Host);
MrcStatus CenterParam1Step(MrcHostRecord &Host);
MrcStatus OptimizeLatencyStep(MrcHostRecord &Host);
MrcStatus PerBitCenteringStep(MrcHostRecord &Host);
MrcStatus TimingCentering2DStep(MrcHostRecord &Host);
MrcStatus CenterParam2Step(MrcHostRecord &Host);
MrcStatus CenterParam1WithLimitsStep(MrcHostRecord &Host);
MrcStatus CenterParam11Step(MrcHostRecord &Host);
MrcStatus CheckMarginsForRetrain(MrcHostRecord &Host);
MrcStatus MrcMarginCheck(MrcHostRecord &Host);
// Training/PowerModel.cpp
MrcStatus ReportPowerSavings(MrcHostRecord &Host);
// Training/OptSteps.cpp
MrcStatus OptimizeParams3And0TweakStep(MrcHostRecord &Host);
MrcStatus OptimizeCompCodesB(MrcHostRecord &Host);
MrcStatus OptimizeCompCodesA(MrcHostRecord &Host);
MrcStatus OptimizeParamByDramTypeStep(MrcHostRecord &Host);
MrcStatus OptimizeDimmOdtStep(MrcHostRecord &Host);
MrcStatus OptimizeParams3And0Step(MrcHostRecord &Host);
MrcStatus OptimizeParams18And19Step(MrcHostRecord &Host);
MrcStatus OptimizeParam4Step(MrcHostRecord &Host);
MrcStatus OptimizeParam1Step(MrcHostRecord &Host);
MrcStatus OptimizeParam5Step(MrcHostRecord &Host);
MrcStatus OptimizeParams6And7Step(MrcHostRecord &Host);
MrcStatus OptimizeCompStep(MrcHostRecord &Host);
// Training/Turnaround.cpp
MrcStatus OptimizeTurnarounds(MrcHostRecord &Host);
// Training/MemoryTest.cpp
MrcStatus MrcMemoryClearStep(MrcHostRecord &Host);
MrcStatus MrcMemoryTestStep(MrcHostRecord &Host);
/// One run of the test engine on the channels of the mask: Success, HandshakeTimeout when it does not finish, or
/// MemoryTestError when a channel of the mask saw an error (also after a time-out).
MrcStatus MrcRunCpgcAndWait(MrcHostRecord &Host, UINT8 ChannelMask);
// Controller/Finalize.cpp
MrcStatus MrcCallPlatformHookStep(MrcHostRecord &Host);

/// The exported hook that does nothing: 0.
UINT32 EFIAPI MrcNullHook(VOID *Host);
