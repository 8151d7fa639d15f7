// The controller's traffic generator and checker.
#include "../Include/TestEngine.h"

#include "../Include/McAccess.h"
#include "../Include/Registers/TestEngine.h"

UINT8 CpgcSelectRanks(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask) {
  const UINT8  Ranks   = RankMask & Host.Output.Channels[Channel].RankPresent & 0xF;
  const UINT32 Control = CpgcChannelControl::For(Channel);
  if (Ranks == 0) {
    McRegWrite32(Host, CpgcRankList::For(Channel), 0);
    McRegWrite64(Host, Control, CpgcChannelControl::RankListValid.Set(McRegRead64(Host, Control), 0));
    return 0;
  }
  UINT32 List = 0, Count = 0;
  for (UINT32 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if (((Ranks >> Rank) & 1) != 0) {
      List |= Rank << (4 * Count++);
    }
  }
  McRegWrite32(Host, CpgcRankList::For(Channel), List);
  const UINT32 End = CpgcEndAddress::For(Channel);
  McRegWrite64(Host, End, CpgcEndAddress::RankCount.Set(McRegRead64(Host, End), Count - 1));
  McRegWrite64(Host, Control, CpgcChannelControl::RankListValid.Set(McRegRead64(Host, Control), 1));
  return static_cast<UINT8>(1U << Channel);
}
