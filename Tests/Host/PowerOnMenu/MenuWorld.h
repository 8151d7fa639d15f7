// What the start-up menu sees around it in its host tests: the dialog services with scripted answers, the access
// check, the language switch, the setup strings, the applications it starts and the images the boot routine loads.
#pragma once

#include "BootFixtures.h"
#include "PowerOnMenu.h"

extern "C" {
#include <Protocol/LanguageSelect.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SetupFormSetHandle.h>
}

#include <deque>
#include <string>
#include <vector>

namespace Menu {

using Fixture::Bytes;

/// One answer of the menu box: its status and, unless Written is false, the value it leaves.
struct MenuAnswer {
  EFI_STATUS Status;
  UINT64     Value;
  bool       Written = true;
};

/// One start of an application from a firmware volume, or of an image the boot routine loaded.
struct Started {
  EFI_GUID File{};    ///< the firmware-volume file; zero for a boot of a device path
  Bytes    Path;      ///< the device path of a boot
  Bytes    Options;   ///< the load options it got
  UINT32   Width = 0; ///< the graphics mode's width at the start (0: none was chosen)
};

/// Thrown by the fake ResetSystem: a reset does not return.
struct ResetDone {
  EFI_RESET_TYPE Type;
};

struct World {
  std::deque<MenuAnswer>                MenuAnswers;  ///< empty: Esc is never pressed again, Continue Boot
  std::vector<std::vector<std::string>> MenuShown;    ///< the item texts of each menu box
  std::vector<std::vector<UINT16>>      HotKeysShown; ///< and their hot keys
  std::vector<std::string>              Titles;
  std::deque<MenuAnswer>                LanguageAnswers; ///< the language dialog
  std::vector<std::vector<std::string>> LanguagesShown;
  EFI_STATUS                            Access        = EFI_SUCCESS; ///< member 0
  EFI_STATUS                            Administrator = EFI_SUCCESS; ///< member 5
  unsigned                              AccessAsked = 0, AdministratorAsked = 0;
  UINT8                                 CurrentLanguage = 0;
  std::vector<UINT8>                    LanguagesSet;
  std::vector<Started>                  Starts;
  UINT32                                Width            = 0; ///< the console's graphics mode
  unsigned                              LargestModeCalls = 0;
  std::vector<Bytes>                    BootFiles; ///< device paths whose file exists for the boot routine
  std::vector<EFI_RESET_TYPE>           Resets;
  unsigned                              BootMenuSignals = 0;
};
extern World *gWorld;

/// Installs the fakes, the menu's own strings and the setup strings; takes them out again at the end.
class MenuTest : public Fixture::BootTest {
protected:
  World                     W;
  DIALOG_PROTOCOL           Dialog{};
  PASSWORD_CHECK_PROTOCOL   Password{};
  LANGUAGE_SELECT_PROTOCOL  Language{};
  EFI_HANDLE                DialogHandle = nullptr, PasswordHandle = nullptr, LanguageHandle = nullptr;
  EFI_HANDLE                TokenHandle = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL Self{};
  EFI_BOOT_SERVICES         SavedBs{};
  EFI_RUNTIME_SERVICES      SavedRt{};

  void SetUp() override;
  void TearDown() override;

  /// Runs the application with these load options (none when empty).
  void RunMenu(const Bytes &LoadOptions = {});
  /// Offers a plug-in entry for slot 0 (F4) to 4 (F8) whose text is Text.
  void AddPlugin(UINTN Slot, const std::u16string &Text, UINT8 ExitMenu = 0);
  /// Lets the network boot be offered: the setting on and one network option in BootOrder.
  void OfferNetworkBoot();
  /// The starts of firmware-volume file File.
  std::vector<Started> StartsOf(const EFI_GUID &File) const;

private:
  MENU_ITEM_PROTOCOL Plugins[5]{};
  EFI_HANDLE         PluginHandles[5]{};
};

/// The menu keys a test presses, as the dialog reports them.
inline MenuAnswer Choose(UINT64 Key) {
  return {EFI_SUCCESS, Key};
}

} // namespace Menu
