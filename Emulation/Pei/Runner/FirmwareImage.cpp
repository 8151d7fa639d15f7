// Walking firmware volumes, files and sections.
#include "FirmwareImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace Emulation::Pei {

namespace {

// Reads a little-endian value of Size bytes, at most four. Value starts at zero because the 24-bit
// size fields fill only three of its bytes. The parsing below takes its header fields through this
// bounds check, so a truncated image ends in an exception that names the offset.
U32 Read(std::span<const U8> Bytes, std::size_t Offset, unsigned Size) {
  if (Offset + Size > Bytes.size()) {
    throw std::runtime_error("the image ends inside a header at offset " + std::to_string(Offset));
  }
  U32 Value = 0;
  std::memcpy(&Value, Bytes.data() + Offset, Size);
  return Value;
}

// Alignment must be a power of two for the mask to work: 0x1D aligned to 8 is (0x1D + 7) & ~7 =
// 0x20.
constexpr std::size_t AlignUp(std::size_t Value, std::size_t Alignment) {
  return (Value + Alignment - 1) & ~(Alignment - 1);
}

// Walks the sections between Start and End, which are offsets in the whole image. Each section
// begins on a 4-byte boundary, so the loop realigns At after adding a size.
std::vector<ImageSection> ParseSections(std::span<const U8> Image, std::size_t Start, std::size_t End) {
  std::vector<ImageSection> Sections;
  for (std::size_t At = AlignUp(Start, 4); At + 4 <= End; At = AlignUp(At, 4)) {
    std::size_t Size   = Read(Image, At, 3);
    std::size_t Header = 4;
    // A 24-bit size of all ones says that the real size is in the four bytes after the common
    // header, which makes the header eight bytes long.
    if (Size == 0xFFFFFF) {
      Size   = Read(Image, At + 4, 4);
      Header = 8;
    }
    // The lower bound also keeps the walk moving: a size of zero would leave At where it is for
    // good.
    if (Size < Header || At + Size > End) {
      throw std::runtime_error("a section at offset " + std::to_string(At) + " runs past its file");
    }
    Sections.push_back({static_cast<U8>(Read(Image, At + 3, 1)), At + Header, Size - Header});
    At += Size;
  }
  return Sections;
}

} // namespace

// The first three fields are stored little-endian and so print in reverse byte order: bytes 38 1F
// 6C 0B come out as 0B6C1F38. The last eight bytes print as they are stored.
std::string GuidText(const Guid &Value) {
  char Text[40];
  std::snprintf(Text, sizeof Text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", Value[3],
                Value[2], Value[1], Value[0], Value[5], Value[4], Value[7], Value[6], Value[8], Value[9], Value[10],
                Value[11], Value[12], Value[13], Value[14], Value[15]);
  return Text;
}

Guid ReadGuid(std::span<const U8> Bytes, std::size_t Offset) {
  if (Offset + 16 > Bytes.size()) {
    throw std::runtime_error("a GUID runs past the end of its buffer");
  }
  Guid Value;
  std::memcpy(Value.data(), Bytes.data() + Offset, 16);
  return Value;
}

// The inverse of GuidText. The length check is needed because sscanf accepts fields shorter than
// their width and ignores text after the last one.
std::optional<Guid> ParseGuid(std::string_view Text) {
  unsigned Parts[11];
  if (Text.size() != 36 ||
      std::sscanf(std::string(Text).c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &Parts[0], &Parts[1], &Parts[2],
                  &Parts[3], &Parts[4], &Parts[5], &Parts[6], &Parts[7], &Parts[8], &Parts[9], &Parts[10]) != 11) {
    return std::nullopt;
  }
  Guid Value{};
  std::memcpy(Value.data(), &Parts[0], 4);
  Value[4] = static_cast<U8>(Parts[1]);
  Value[5] = static_cast<U8>(Parts[1] >> 8);
  Value[6] = static_cast<U8>(Parts[2]);
  Value[7] = static_cast<U8>(Parts[2] >> 8);
  for (int Index = 0; Index < 8; ++Index) {
    Value[8 + Index] = static_cast<U8>(Parts[3 + Index]);
  }
  return Value;
}

// Returns the first match, or null. The pointer leads into Sections and is valid as long as that
// vector is not changed.
const ImageSection *ImageFile::Section(U8 Wanted) const {
  for (const auto &Each : Sections) {
    if (Each.Type == Wanted) {
      return &Each;
    }
  }
  return nullptr;
}

const ImageFile *ImageVolume::File(const Guid &Name) const {
  for (const auto &Each : Files) {
    if (Each.Name == Name) {
      return &Each;
    }
  }
  return nullptr;
}

const ImageFile *ImageVolume::FirstOfType(U8 Type) const {
  for (const auto &Each : Files) {
    if (Each.Type == Type) {
      return &Each;
    }
  }
  return nullptr;
}

// Looks for a volume header in 4 KiB steps, then walks the files of the volume found and resumes
// right behind its end. The results hold offsets and copied names, not pointers into Image.
std::vector<ImageVolume> ParseImage(std::span<const U8> Image) {
  std::vector<ImageVolume> Volumes;
  for (std::size_t At = 0; At + 64 <= Image.size();) {
    if (Read(Image, At + 40, 4) != 0x4856465F) { // "_FVH"
      At += 0x1000;
      continue;
    }
    ImageVolume Volume{At, static_cast<std::size_t>(Read(Image, At + 32, 4)), {}};
    if (Volume.Size < 64 || At + Volume.Size > Image.size()) {
      throw std::runtime_error("the firmware volume at offset " + std::to_string(At) + " runs past the image");
    }
    std::size_t       Start     = At + Read(Image, At + 48, 2);
    const std::size_t Extension = Read(Image, At + 52, 2);
    // With an extension header the files begin behind it. Its own size follows its 16-byte GUID:
    // an extension at 0x60 of 0x14 bytes puts the first file at 0x74, aligned to 0x78.
    if (Extension != 0) {
      Start = At + Extension + Read(Image, At + Extension + 16, 4);
    }
    const std::size_t End = At + Volume.Size;
    for (std::size_t File = AlignUp(Start, 8); File + 24 <= End; File = AlignUp(File, 8)) {
      const Guid Name = ReadGuid(Image, File);
      if (std::all_of(Image.begin() + File, Image.begin() + File + 24, [](U8 Byte) { return Byte == 0xFF; })) {
        break; // free space (a pad file's name is all ones too, but not its header)
      }
      std::size_t Size   = Read(Image, File + 20, 3);
      std::size_t Header = 24;
      // A large file keeps its size in a field behind the normal 24-byte header, since 24 bits
      // cannot hold it.
      if ((Read(Image, File + 19, 1) & 0x01) != 0) { // large file
        Size   = Read(Image, File + 24, 4);
        Header = 32;
      }
      if (Size < Header || File + Size > End) {
        throw std::runtime_error("a file at offset " + std::to_string(File) + " runs past its volume");
      }
      ImageFile Entry{Name, static_cast<U8>(Read(Image, File + 18, 1)), File, Header, Size, {}, {}};
      if (Entry.Type != 0xF0) { // pad files hold no sections
        Entry.Sections = ParseSections(Image, File + Header, File + Size);
        if (const auto *Ui = Entry.Section(SectionUi)) {
          // The name is UTF-16. The low byte of each character is kept, and the loop stops at the
          // terminator or at the last whole pair.
          for (std::size_t Char = 0; Char + 1 < Ui->Size && Image[Ui->Offset + Char] != 0; Char += 2) {
            Entry.Ui.push_back(static_cast<char>(Image[Ui->Offset + Char]));
          }
        }
      }
      Volume.Files.push_back(std::move(Entry));
      File += Size;
    }
    Volumes.push_back(std::move(Volume));
    At = End;
  }
  if (Volumes.empty()) {
    throw std::runtime_error("the image holds no firmware volume");
  }
  return Volumes;
}

// Follows the DOS header's field at 0x3C to the PE header and takes the entry point's relative
// address from 0x28 there. Adding that to the file offset is right for an image that runs in
// place, with its sections at the same offsets in the file as in memory.
U32 PeEntryPoint(std::span<const U8> Image, std::size_t Offset, U64 Base) {
  if (Read(Image, Offset, 2) != 0x5A4D) {
    throw std::runtime_error("the PEI core is not a PE32 image");
  }
  const std::size_t Header = Offset + Read(Image, Offset + 0x3C, 4);
  if (Read(Image, Header, 4) != 0x00004550) {
    throw std::runtime_error("the PEI core has no PE header");
  }
  return static_cast<U32>(Base + (Offset - 0) + Read(Image, Header + 0x28, 4));
}

// Only the byte in Image changes, for example 0xF8 to 0xE8; an ImageVolume parsed earlier still
// lists the file.
void MarkDeleted(std::span<U8> Image, const ImageFile &File) {
  // The state byte is kept inverted in a volume whose erased bits read 1: setting the "deleted" state clears a bit.
  Image[File.Offset + 23] &= static_cast<U8>(~0x10);
}

} // namespace Emulation::Pei
