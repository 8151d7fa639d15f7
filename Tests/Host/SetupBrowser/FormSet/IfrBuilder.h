// Hand-made IFR for the form-set tests: opcodes are written field by field, so a test can also write them wrong.
#pragma once

#include <Cpp/Edk2Dxe.h>

#include <initializer_list>
#include <vector>

namespace IfrTest {

using Bytes = std::vector<UINT8>;

inline void Put16(Bytes &Out, UINT16 Value) {
  Out.push_back(static_cast<UINT8>(Value));
  Out.push_back(static_cast<UINT8>(Value >> 8));
}

inline void PutGuid(Bytes &Out, const EFI_GUID &Guid) {
  const auto *Raw = reinterpret_cast<const UINT8 *>(&Guid);
  Out.insert(Out.end(), Raw, Raw + sizeof(EFI_GUID));
}

constexpr EFI_GUID TianoGuid   = {0x0f0b1735, 0x87a0, 0x4193, {0xb2, 0x66, 0x53, 0x8c, 0x38, 0xaf, 0x48, 0xce}};
constexpr EFI_GUID FormSetGuid = {0x11223344, 0x5566, 0x7788, {0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00}};
constexpr EFI_GUID StoreGuid   = {0xA1B2C3D4, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x00}};

/// Writes opcodes one after the other; every helper writes a well-formed opcode unless told otherwise.
class Ifr {
public:
  /// One opcode with a correct length byte (plus the scope bit when Scope is set).
  Ifr &Op(UINT8 Code, bool Scope, const Bytes &Body = {}) {
    mBytes.push_back(Code);
    mBytes.push_back(static_cast<UINT8>((Body.size() + 2) | (Scope ? 0x80 : 0)));
    mBytes.insert(mBytes.end(), Body.begin(), Body.end());
    return *this;
  }
  Ifr &Raw(std::initializer_list<UINT8> Raw) {
    mBytes.insert(mBytes.end(), Raw.begin(), Raw.end());
    return *this;
  }
  Ifr &End() { return Op(0x29, false); }
  Ifr &Append(const Ifr &Other) {
    mBytes.insert(mBytes.end(), Other.mBytes.begin(), Other.mBytes.end());
    return *this;
  }

  Ifr &FormSet(UINT16 Title = 1) {
    Bytes Body;
    PutGuid(Body, FormSetGuid);
    Put16(Body, Title);
    Put16(Body, 0);
    Body.push_back(0);
    return Op(0x0E, true, Body);
  }
  Ifr &Class(UINT16 Class) {
    Bytes Body;
    PutGuid(Body, TianoGuid);
    Body.push_back(3);
    Put16(Body, Class);
    return Op(0x5F, false, Body);
  }
  Ifr &VarStore(UINT16 Id, UINT16 Size, const char *Name, const EFI_GUID &Guid = StoreGuid) {
    Bytes Body;
    PutGuid(Body, Guid);
    Put16(Body, Id);
    Put16(Body, Size);
    for (const char *Letter = Name; *Letter != 0; ++Letter) {
      Body.push_back(static_cast<UINT8>(*Letter));
    }
    Body.push_back(0);
    return Op(0x24, false, Body);
  }
  Ifr &Form(UINT16 FormId, UINT16 Title = 2) {
    Bytes Body;
    Put16(Body, FormId);
    Put16(Body, Title);
    return Op(0x01, true, Body);
  }
  /// A question opcode: statement and question headers, then Tail.
  Ifr &Question(UINT8 Code, UINT16 QuestionId, UINT16 VarStoreId, UINT16 VarOffset, const Bytes &Tail, bool Scope,
                UINT8 QuestionFlags = 0) {
    Bytes Body;
    Put16(Body, 10); // prompt
    Put16(Body, 11); // help
    Put16(Body, QuestionId);
    Put16(Body, VarStoreId);
    Put16(Body, VarOffset);
    Body.push_back(QuestionFlags);
    Body.insert(Body.end(), Tail.begin(), Tail.end());
    return Op(Code, Scope, Body);
  }
  Ifr &CheckBox(UINT16 QuestionId, UINT16 VarStoreId, UINT16 VarOffset, bool Scope = true) {
    return Question(0x06, QuestionId, VarStoreId, VarOffset, {0}, Scope);
  }
  Ifr &OneOf(UINT16 QuestionId, UINT16 VarStoreId, UINT16 VarOffset, bool Scope = true) {
    return Question(0x05, QuestionId, VarStoreId, VarOffset, {0, 0, 255, 1}, Scope);
  }
  Ifr &Option(UINT16 Text, UINT8 Value) {
    Bytes Body;
    Put16(Body, Text);
    Body.push_back(0);
    Body.push_back(0);
    Body.push_back(Value);
    return Op(0x09, false, Body);
  }
  /// A 2-byte NUMERIC (flags 1) unless told otherwise.
  Ifr &Numeric(UINT16 QuestionId, UINT16 VarStoreId, UINT16 VarOffset, bool Scope = true, UINT8 Flags = 1) {
    Bytes Tail = {Flags};
    Put16(Tail, 0);
    Put16(Tail, 100);
    Put16(Tail, 5);
    return Question(0x07, QuestionId, VarStoreId, VarOffset, Tail, Scope);
  }
  Ifr &Date(UINT16 QuestionId, UINT16 VarStoreId, UINT16 VarOffset) {
    return Question(0x1A, QuestionId, VarStoreId, VarOffset, {0}, true);
  }
  Ifr &Time(UINT16 QuestionId, UINT16 VarStoreId, UINT16 VarOffset) {
    return Question(0x1B, QuestionId, VarStoreId, VarOffset, {0}, true);
  }
  Ifr &Default(UINT16 Value) {
    Bytes Body;
    Put16(Body, 0);
    Body.push_back(1);
    Put16(Body, Value);
    return Op(0x5B, false, Body);
  }
  Ifr &Subtitle(UINT16 Prompt, bool Scope = true) {
    Bytes Body;
    Put16(Body, Prompt);
    Put16(Body, 0);
    Body.push_back(0);
    return Op(0x02, Scope, Body);
  }
  Ifr &Text(UINT16 Prompt) {
    Bytes Body;
    Put16(Body, Prompt);
    Put16(Body, 0);
    Put16(Body, 0);
    return Op(0x03, false, Body);
  }
  Ifr &SuppressIf() { return Op(0x0A, true); }
  Ifr &GrayOutIf() { return Op(0x19, true); }
  Ifr &DisableIf() { return Op(0x1E, true); }
  Ifr &EqIdVal(UINT16 QuestionId, UINT16 Value) {
    Bytes Body;
    Put16(Body, QuestionId);
    Put16(Body, Value);
    return Op(0x12, false, Body);
  }
  Ifr &EqIdId(UINT16 First, UINT16 Second) {
    Bytes Body;
    Put16(Body, First);
    Put16(Body, Second);
    return Op(0x13, false, Body);
  }
  Ifr &EqIdValList(UINT16 QuestionId, std::initializer_list<UINT16> Values, UINT16 DeclaredCount = 0xFFFF) {
    Bytes Body;
    Put16(Body, QuestionId);
    Put16(Body, DeclaredCount != 0xFFFF ? DeclaredCount : static_cast<UINT16>(Values.size()));
    for (UINT16 Value : Values) {
      Put16(Body, Value);
    }
    return Op(0x14, false, Body);
  }
  Ifr &And() { return Op(0x15, false); }
  Ifr &Or() { return Op(0x16, false); }
  Ifr &Not() { return Op(0x17, false); }
  Ifr &True() { return Op(0x46, false); }
  Ifr &False() { return Op(0x47, false); }

  const Bytes &Opcodes() const { return mBytes; }

  /// The opcodes as a forms package: a 4-byte header with the 24-bit length and type 2.
  Bytes FormsPackage() const { return Package(0x02, mBytes); }

  static Bytes Package(UINT8 Type, const Bytes &Body) {
    UINT32 Length = static_cast<UINT32>(Body.size() + 4);
    Bytes  Out = {static_cast<UINT8>(Length), static_cast<UINT8>(Length >> 8), static_cast<UINT8>(Length >> 16), Type};
    Out.insert(Out.end(), Body.begin(), Body.end());
    return Out;
  }

private:
  Bytes mBytes;
};

/// A form set of class Class around Forms: FORM_SET, the class extension, Forms, END.
inline Ifr FormSetAround(UINT16 Class, const Ifr &Forms) {
  Ifr Out;
  Out.FormSet().Class(Class).Append(Forms).End();
  return Out;
}

} // namespace IfrTest
