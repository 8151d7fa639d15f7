// Reading board files.
#include "Emulation/Board/Description.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace Emulation {

namespace {

std::string_view Trim(std::string_view Text) {
  const auto First = Text.find_first_not_of(" \t\r");
  if (First == std::string_view::npos) {
    return {};
  }
  const auto Last = Text.find_last_not_of(" \t\r");
  return Text.substr(First, Last - First + 1);
}

std::string Where(const std::filesystem::path &Origin, unsigned Line) {
  return Origin.string() + ":" + std::to_string(Line) + ": ";
}

bool ValidKey(std::string_view Key) {
  return !Key.empty() && std::all_of(Key.begin(), Key.end(), [](char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '.' || C == '_' ||
           C == '-';
  });
}

/// Decimal, 0x hexadecimal or 0b binary, with an optional minus sign; false when Text is none of these.
bool ParseNumber(std::string_view Text, U64 &Value) {
  bool Negative = false;
  if (!Text.empty() && Text.front() == '-') {
    Negative = true;
    Text.remove_prefix(1);
  }
  int Base = 10;
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    Base = 16;
    Text.remove_prefix(2);
  } else if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'b' || Text[1] == 'B')) {
    Base = 2;
    Text.remove_prefix(2);
  }
  if (Text.empty()) {
    return false;
  }
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, Base);
  if (Error != std::errc{} || End != Text.data() + Text.size()) {
    return false;
  }
  if (Negative) {
    Value = ~Value + 1;
  }
  return true;
}

} // namespace

void Description::Load(const std::filesystem::path &File) {
  std::ifstream Stream(File, std::ios::binary);
  if (!Stream) {
    throw DescriptionError(File.string() + ": cannot read the board file");
  }
  std::stringstream Text;
  Text << Stream.rdbuf();
  Parse(Text.str(), File);
}

void Description::Parse(std::string_view Text, const std::filesystem::path &Origin) {
  unsigned Line = 0;
  while (!Text.empty()) {
    const auto End     = Text.find('\n');
    auto       Content = Text.substr(0, End);
    Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
    ++Line;

    if (const auto Hash = Content.find('#'); Hash != std::string_view::npos) {
      Content = Content.substr(0, Hash);
    }
    Content = Trim(Content);
    if (Content.empty()) {
      continue;
    }
    const auto Equals = Content.find('=');
    if (Equals == std::string_view::npos) {
      throw DescriptionError(Where(Origin, Line) + "expected \"key = value\", found \"" + std::string(Content) + "\"");
    }
    const auto Key   = std::string(Trim(Content.substr(0, Equals)));
    const auto Value = std::string(Trim(Content.substr(Equals + 1)));
    if (!ValidKey(Key)) {
      throw DescriptionError(Where(Origin, Line) + "\"" + Key + "\" is not a setting name");
    }
    if (Value.empty()) {
      throw DescriptionError(Where(Origin, Line) + Key + ": the value is missing");
    }

    if (Key == "include") {
      if (mIncludeDepth >= 8) {
        throw DescriptionError(Where(Origin, Line) + "includes nest too deeply (a file includes itself?)");
      }
      const auto Included = Origin.parent_path() / Value;
      if (!std::filesystem::exists(Included)) {
        throw DescriptionError(Where(Origin, Line) + "include: " + Included.string() + " does not exist");
      }
      ++mIncludeDepth;
      try {
        Load(Included);
      } catch (...) {
        --mIncludeDepth;
        throw;
      }
      --mIncludeDepth;
      continue;
    }
    mSettings[Key] = Setting{Value, Origin, Line, mCount++};
  }
}

const Description::Setting *Description::Find(const std::string &Key) const {
  const auto Found = mSettings.find(Key);
  if (Found == mSettings.end()) {
    return nullptr;
  }
  Found->second.WasRead = true;
  return &Found->second;
}

bool Description::Has(const std::string &Key) const {
  return mSettings.contains(Key);
}

U64 Description::Number(const std::string &Key, U64 Default, U64 Highest) const {
  const auto *Found = Find(Key);
  if (!Found) {
    return Default;
  }
  U64 Value = 0;
  if (!ParseNumber(Found->Value, Value)) {
    Reject(Key, "\"" + Found->Value + "\" is not a number");
  }
  if (Value > Highest && Found->Value.front() != '-') {
    Reject(Key, Found->Value + " is above the highest allowed value, " + std::to_string(Highest));
  }
  return Value;
}

std::vector<U64> Description::Numbers(const std::string &Key) const {
  std::vector<U64> Values;
  const auto      *Found = Find(Key);
  if (!Found) {
    return Values;
  }
  std::string_view Text = Found->Value;
  while (!Text.empty()) {
    const auto Stop = Text.find_first_of(" \t,");
    const auto Item = Text.substr(0, Stop);
    Text.remove_prefix(Stop == std::string_view::npos ? Text.size() : Stop + 1);
    if (Item.empty()) {
      continue;
    }
    U64 Value = 0;
    if (!ParseNumber(Item, Value)) {
      Reject(Key, "\"" + std::string(Item) + "\" is not a number");
    }
    Values.push_back(Value);
  }
  return Values;
}

bool Description::Flag(const std::string &Key, bool Default) const {
  const auto *Found = Find(Key);
  if (!Found) {
    return Default;
  }
  if (Found->Value == "yes") {
    return true;
  }
  if (Found->Value == "no") {
    return false;
  }
  Reject(Key, "expected yes or no, found \"" + Found->Value + "\"");
}

std::string Description::Text(const std::string &Key, std::string Default) const {
  const auto *Found = Find(Key);
  return Found ? Found->Value : Default;
}

unsigned Description::Choice(const std::string &Key, std::initializer_list<std::string_view> Choices) const {
  const auto *Found = Find(Key);
  if (!Found) {
    return 0;
  }
  unsigned    Index = 0;
  std::string Known;
  for (const auto Each : Choices) {
    if (Each == Found->Value) {
      return Index;
    }
    Known += (Index++ ? ", " : "") + std::string(Each);
  }
  Reject(Key, "\"" + Found->Value + "\" is none of " + Known);
}

std::vector<U8> Description::File(const std::string &Key) const {
  const auto *Found = Find(Key);
  if (!Found || Found->Value == "none") {
    return {};
  }
  const auto    Path = Found->Origin.parent_path() / Found->Value;
  std::ifstream Stream(Path, std::ios::binary);
  if (!Stream) {
    Reject(Key, "cannot read " + Path.string());
  }
  return {std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Description::KeysUnder(std::string_view Prefix) const {
  std::vector<std::pair<unsigned, std::string>> Found;
  for (const auto &[Key, Each] : mSettings) {
    if (Key.starts_with(Prefix)) {
      Found.emplace_back(Each.Order, Key);
    }
  }
  std::sort(Found.begin(), Found.end());
  std::vector<std::string> Keys;
  for (auto &Each : Found) {
    Keys.push_back(std::move(Each.second));
  }
  return Keys;
}

std::vector<U8> Description::Spd(unsigned Channel, unsigned Slot) const {
  const auto Key = "dimm." + std::to_string(Channel) + "." + std::to_string(Slot);
  if (const auto Image = mImages.find(Key); Image != mImages.end()) {
    return Image->second;
  }
  return File(Key);
}

void Description::SetSpd(unsigned Channel, unsigned Slot, std::vector<U8> Image) {
  mImages["dimm." + std::to_string(Channel) + "." + std::to_string(Slot)] = std::move(Image);
}

std::mt19937_64 Description::Random(std::string_view Purpose) const {
  const U64 Seed = Number("seed", 1);
  // FNV-1a over the purpose, mixed with the seed: the same seed gives each device its own, fixed sequence.
  U64 Hash = 0xCBF29CE484222325ull ^ Seed;
  for (const char C : Purpose) {
    Hash = (Hash ^ static_cast<U8>(C)) * 0x100000001B3ull;
  }
  return std::mt19937_64(Hash);
}

void Description::Reject(const std::string &Key, const std::string &Reason) const {
  const auto Found = mSettings.find(Key);
  if (Found == mSettings.end()) {
    throw DescriptionError("board: " + Key + ": " + Reason);
  }
  throw DescriptionError(Where(Found->second.Origin, Found->second.Line) + Key + ": " + Reason);
}

void Description::RejectUnread() const {
  const std::pair<const std::string, Setting> *First = nullptr;
  for (const auto &Each : mSettings) {
    if (!Each.second.WasRead && (!First || Each.second.Order < First->second.Order)) {
      First = &Each;
    }
  }
  if (First) {
    Reject(First->first, "no device knows this setting");
  }
}

} // namespace Emulation
