// Every layout header of the memory code in one translation unit, so that each build checks their offsets.
#include "../Include/ChannelRecords.h"
#include "../Include/DimmRecords.h"
#include "../Include/HostRecord.h"
#include "../Include/InitNotify.h"
#include "../Include/MarginParameters.h"
#include "../Include/MemoryMap.h"
#include "../Include/ModeRegisters.h"
#include "../Include/MrcTypes.h"
#include "../Include/SaveData.h"
#include "../Include/SequencerState.h"
#include "../Include/ServiceTable.h"
#include "../Include/SpdTables.h"
#include "../Include/TaskTable.h"
#include "../Include/TestEngineLayouts.h"

#include <ConfigBlockHeader.h>
#include <Guid/MemoryConfig.h>
#include <Guid/MemoryInfoHob.h>
#include <Guid/MemoryServicesConfig.h>
#include <Guid/MrcDebugHob.h>
#include <Guid/MrcSavedDataHob.h>
#include <MemoryTypes.h>

#include "../Include/Registers/ChannelTiming.h"
#include "../Include/Registers/Controller.h"
#include "../Include/Registers/DdrIo.h"
#include "../Include/Registers/HostBridge.h"
#include "../Include/Registers/Platform.h"
#include "../Include/Registers/TestEngine.h"

// The address rules of the lane families.
static_assert(LaneReadTiming::For(1, 3, 2) == 0x708);
// The arguments are channel, lane and rank, in the order McWriteChannelRankByteRegister passes
// them. Lane 8 is the ninth lane, the one that ECC modules add, and rank 3 is the second rank of
// DIMM 1.
static_assert(LaneReceiverDeskew::For(1, 8, 3) == 0x115C);
// McAllLanes stands in for a lane number here, so the per-channel broadcast address has to come
// out of the same rule as a single lane.
static_assert(LaneOffsets::For(1, McAllLanes) == 0x317C);
static_assert(LaneOffsets::AllChannels == 0x367C);
// With channel 0 at 0x4000 this fixes the 0x400 channel step, which ChannelConfig.cpp adds by
// itself as ChannelStride.
static_assert(TcPreAct::For(1) == 0x4400 && TcPreAct::Broadcast == 0x4C00);
