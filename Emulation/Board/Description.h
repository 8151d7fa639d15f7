// A board file: "key = value" settings that say what is fitted and what is broken.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Emulation/Board/Bits.h"

namespace Emulation {

/// A mistake in a board file. The text starts with "file:line: ".
struct DescriptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Every device reads its own settings when it is made. A setting that nobody read is reported as unknown.
class Description {
public:
  static constexpr unsigned Channels        = 2;
  static constexpr unsigned SlotsPerChannel = 2;

  /// Reads a board file; later settings replace earlier ones, and "include = file" reads another in place.
  void Load(const std::filesystem::path &File);

  /// The same for text. Messages name Origin, and file names in the text are relative to its folder.
  void Parse(std::string_view Text, const std::filesystem::path &Origin);

  bool Has(const std::string &Key) const;

  /// Decimal or 0x hexadecimal; a negative number gives its two's complement.
  U64 Number(const std::string &Key, U64 Default, U64 Highest = ~U64{0}) const;

  /// Numbers separated by blanks or commas; empty when the setting is missing.
  std::vector<U64> Numbers(const std::string &Key) const;

  /// "yes" or "no".
  bool Flag(const std::string &Key, bool Default = false) const;

  std::string Text(const std::string &Key, std::string Default = {}) const;

  /// The index of the setting among Choices; the first is the default.
  unsigned Choice(const std::string &Key, std::initializer_list<std::string_view> Choices) const;

  /// The contents of the file that the setting names; empty when it is missing or "none".
  std::vector<U8> File(const std::string &Key) const;

  /// The keys that start with Prefix, in the order in which they were set.
  std::vector<std::string> KeysUnder(std::string_view Prefix) const;

  /// The raw SPD image in a slot ("dimm.<channel>.<slot> = file"); empty for an empty slot.
  std::vector<U8> Spd(unsigned Channel, unsigned Slot) const;

  /// Fits an image that is not in a file.
  void SetSpd(unsigned Channel, unsigned Slot, std::vector<U8> Image);

  /// A generator that depends on the "seed" setting and on Purpose only, so that devices do not disturb each other.
  std::mt19937_64 Random(std::string_view Purpose) const;

  /// Throws a DescriptionError that points at the line of Key.
  [[noreturn]] void Reject(const std::string &Key, const std::string &Reason) const;

  /// Rejects the first setting that nobody has read.
  void RejectUnread() const;

private:
  struct Setting {
    std::string           Value;
    std::filesystem::path Origin;
    unsigned              Line;
    unsigned              Order;
    mutable bool          WasRead = false;
  };

  const Setting *Find(const std::string &Key) const;

  std::map<std::string, Setting>         mSettings;
  std::map<std::string, std::vector<U8>> mImages;
  unsigned                               mCount        = 0;
  unsigned                               mIncludeDepth = 0;
};

} // namespace Emulation
