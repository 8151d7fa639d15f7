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
