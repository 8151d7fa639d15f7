// Well-known GUIDs of the PEI phase on this platform.
#include "Names.h"

#include <utility>

namespace Emulation::Pei {

std::string NameOf(const Guid &Value) {
  static const std::pair<const char *, const char *> Known[] = {
      {"C133FE57-17C7-4B09-8B3C-97C189D0AB8D", "SiPreMemPolicyPpi"},
      {"AEBFFA01-7EDC-49FF-8D88-CB848C5E8670", "SiPreMemDonePpi"},
      {"17865DC0-0B8B-4DA8-8B42-7C46B85CCA4D", "PchResetCallbackPpi"},
      {"DADE7CE3-6971-4B75-825E-0EE0EB17722D", "SpiPpi"},
      {"D14319E2-407A-9580-8DE5-51A8FFC6D7D7", "HeciPpi"},
      {"45DC3106-EF67-4C71-B0F0-97159C7DBB7C", "MeDramInitDonePpi"},
      {"38CDD10B-767D-4F6E-A744-67EE1DFE2FA5", "TxtDone2Ppi"},
      {"9ECAFD30-29E2-42F6-BAF3-8B7DB8FE1F22", "TxtDonePpi"},
      {"7408D748-FC8C-4EE6-9288-C4BEC092A410", "MasterBootModePpi"},
      {"6F8C2B35-FEF4-448D-8256-E11B19D61077", "SecPlatformInformationPpi"},
      {"0AE8CE5D-E448-4437-A8D7-EBF5F194F731", "DxeIplPpi"},
      {"605EA650-C65C-42E1-BA80-91A52AB618C6", "EndOfPeiSignalPpi"},
      {"E9DB0D58-D48D-47F6-9C6E-6F40E86C7B41", "TpmInitializedPpi"},
      {"A030D115-54DD-447B-9064-F206883D7CCC", "TpmInitializationDonePpi"},
      {"F894643D-C449-42D1-8EA8-85BDD8C65BDE", "MemoryDiscoveredPpi"},
      {"8C8CE578-8A3D-4F1C-9935-896185C32DD3", "FirmwareFileSystem2 (volume PPI)"},
      {"5473C07A-3DCB-4DCA-BD6F-1E9689E7349A", "FirmwareFileSystem3 (volume PPI)"},
      {"B9E0ABFE-5979-4914-977F-6DEE78C278A6", "LoadFilePpi"},
      {"49EDB1C1-BF21-4761-BB12-EB0031AABB39", "FirmwareVolumeInfoPpi"},
      {"EA7CA24B-DED5-4DAD-A389-BF827E8F9B38", "FirmwareVolumeInfo2Ppi"},
      {"9CA93627-B65B-4324-A202-C0B461764543", "Smbus2Ppi"},
      {"6CC45765-CCE4-42FD-BC56-011AAAC6C9A8", "Reset2Ppi"},
      {"EF398D58-9DFD-4103-BF94-78C6F4FE712F", "ResetPpi"},
      {"3C5A7E91-0D24-4B8F-96A3-E1F0C2B4D857", "SecHandOffMarker"},
      {"F38D1338-AF7A-4FB6-91DB-1A9C2183570D", "WdtPpi"},
      {"433E0F9F-05AE-410A-A0C3-BF298ECB25AC", "PchResetPpi"},
      {"BE644001-E7D4-48B1-B096-8BA047BC7AE7", "CpuBistHob"},
      {"E212D565-7DAA-4557-9672-0D485B41046B", "MeFwStateHob"},
      {"703EB2CD-5CA8-4233-9DA3-0D2D57E67334", "MePlatformHob"},
      {"992C52C8-BC01-4ECD-20BF-F957160E9EF7", "MePlatformInfoHob"},
      {"1E94F097-5ACD-4089-B2E3-B9A5C879A70C", "PttInfoHob"},
      {"440AB2E5-A3EA-466F-8496-DFB13B752995", "SaConfigHob"},
      {"762FA2E6-EA3B-41C8-8C52-63766D7039E0", "SaDataHob"},
      {"E07D0BDA-BF90-46A9-B00E-B2C44A0ED6D0", "SaMiscHob"},
      {"707BE83E-0BF6-40A5-BE64-34C03AA0B8E2", "SmbusDeviceMapHob"},
      {"2986883F-88E0-48D0-4B82-20C26948DDAC", "TxtInfoHob"},
      {"C1392859-1F65-446E-B3F5-8435FCC7D1C4", "ChipsetInitInfoHob"},
      {"9B2071D4-B054-4E0C-8D09-11CF8B9F0323", "MemoryInfoHob"},
      {"6210D62F-418D-4999-A245-22100A5DEA44", "MrcDebugHob"},
      {"721ACF02-4D77-4C2A-B3DC-270B7BA9E4B0", "MrcSavedDataHob"},
      {"6A8E4B2D-1C73-4F90-A5D6-3B2E8C1F7049", "platform DDR voltage"},
  };
  const std::string Text = GuidText(Value);
  for (const auto &[Each, Name] : Known) {
    if (Text == Each) {
      return Name;
    }
  }
  return Text;
}

} // namespace Emulation::Pei
