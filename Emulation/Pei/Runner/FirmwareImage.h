// The flash image as the runner needs to see it: the firmware volume, its files and their sections.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Emulation/Board/Bits.h"

namespace Emulation::Pei {

using Guid = std::array<U8, 16>;

/// Text form of a GUID as EDK II prints it.
std::string         GuidText(const Guid &Value);
Guid                ReadGuid(std::span<const U8> Bytes, std::size_t Offset);
std::optional<Guid> ParseGuid(std::string_view Text);

struct ImageSection {
  U8          Type;
  std::size_t Offset; ///< Of the section's data, from the start of the image.
  std::size_t Size;   ///< Of the data.
};

struct ImageFile {
  Guid                      Name;
  U8                        Type;
  std::size_t               Offset; ///< Of the file header, from the start of the image.
  std::size_t               HeaderSize;
  std::size_t               Size;
  std::vector<ImageSection> Sections;
  std::string               Ui; ///< The user-interface name, when the file has one.

  const ImageSection *Section(U8 Type) const;
};

struct ImageVolume {
  std::size_t            Offset;
  std::size_t            Size;
  std::vector<ImageFile> Files;

  const ImageFile *File(const Guid &Name) const;
  const ImageFile *FirstOfType(U8 Type) const;
};

/// The firmware volumes in Image, in order; a malformed volume is an error with its offset.
std::vector<ImageVolume> ParseImage(std::span<const U8> Image);

/// The entry point of the PE32 image at Offset, as an address once the image appears at Base.
U32 PeEntryPoint(std::span<const U8> Image, std::size_t Offset, U64 Base);

/// Marks a file deleted in the image, as an update tool would: the PEI core then passes it by.
void MarkDeleted(std::span<U8> Image, const ImageFile &File);

constexpr U8 FileTypeFreeform = 0x02, FileTypePeiCore = 0x04, FileTypePeim = 0x06;
constexpr U8 SectionPe32 = 0x10, SectionUi = 0x15, SectionRaw = 0x19;

} // namespace Emulation::Pei
