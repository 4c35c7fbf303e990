#include "app/SelectionRecord.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/ui/Metrics.h"

using namespace reg;

namespace {

class KeyHandle {
public:
  KeyHandle() = default;
  KeyHandle(const KeyHandle &) = delete;
  KeyHandle &operator=(const KeyHandle &) = delete;
  ~KeyHandle() { Close(); }
  HKEY *Out() { return &FKey; }
  operator HKEY() const { return FKey; }
  void Close() {
    if (FKey) RegCloseKey(FKey);
    FKey = nullptr;
  }

private:
  HKEY FKey = nullptr;
};

// The message of the record's error, and on the next lines which file and
// why, when the file is the cause; said on stderr as well, for a log.
[[noreturn]] void Raise(const char *Text, const std::string &Arg) {
  std::string Message = FormatRegMessage(Text, Arg);
  if (const std::string Why = RegLastErrorText(); !Why.empty()) Message += "\n" + Why;
  std::fprintf(stderr, "quillmark: %s\n", Message.c_str());
  throw ERegistryException(Message);
}

void WriteRecordValue(const char *Name, const std::string &Text) {
  {
    KeyHandle Key;
    DWORD Disposition;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, SelectionRecordKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, Key.Out(), &Disposition) != ERROR_SUCCESS)
      Raise(SRegCreateFailed, SelectionRecordKey);
  }
  // A value that cannot be written stops the record before the flag, so the
  // print tool never takes a mixed rectangle for a new one.
  KeyHandle Key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SelectionRecordKey, 0, KEY_ALL_ACCESS, Key.Out()) !=
          ERROR_SUCCESS ||
      RegSetValueExA(Key, Name, 0, REG_SZ, reinterpret_cast<const BYTE *>(Text.data()),
                     DWORD(Text.size())) != ERROR_SUCCESS)
    Raise(SRegSetDataFailed, Name);
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// "0x1F", "0X1f" and "$1F" are hexadecimal (up to eight digits, read as the
// bits of a 32-bit signed value); anything else is decimal after leading
// blanks, with an optional sign. False unless the whole text is a number.
bool RecordTextToInt(std::string_view S, int32_t &Out) {
  bool ZeroX = S.size() > 2 && S[0] == '0' && (S[1] == 'x' || S[1] == 'X');
  if (ZeroX || (!S.empty() && S[0] == '$')) {
    std::string_view Digits = S.substr(ZeroX ? 2 : 1);
    if (Digits.empty() || Digits.size() > 8) return false;
    uint32_t V = 0;
    for (char C : Digits) {
      int D = HexDigit(C);
      if (D < 0) return false;
      V = V << 4 | uint32_t(D);
    }
    Out = int32_t(V);
    return true;
  }
  size_t I = 0;
  while (I < S.size() && (S[I] == ' ' || S[I] == '\t'))
    ++I;
  bool Negative = false;
  if (I < S.size() && (S[I] == '+' || S[I] == '-')) Negative = S[I++] == '-';
  if (I == S.size()) return false;
  int64_t V = 0;
  for (; I < S.size(); ++I) {
    if (S[I] < '0' || S[I] > '9') return false;
    V = V * 10 + (S[I] - '0');
    if (V > int64_t(INT32_MAX) + 1) return false;
  }
  V = Negative ? -V : V;
  if (V > INT32_MAX) return false;
  Out = int32_t(V);
  return true;
}

// Problem gets why the file could not be read, when that is the reason the
// default is taken.
int32_t ReadRecordValue(const char *Name, int32_t Default, std::string &Problem) {
  // Read access only: a user who may not write the record still gets the
  // stored rectangle back.
  KeyHandle Key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SelectionRecordKey, 0, KEY_READ, Key.Out()) !=
      ERROR_SUCCESS) {
    if (Problem.empty()) Problem = RegLastErrorText();
    return Default;
  }
  DWORD Type = REG_NONE, Size = 0;
  if (RegQueryValueExA(Key, Name, nullptr, &Type, nullptr, &Size) != ERROR_SUCCESS) return Default;
  std::vector<BYTE> Data;
  // Another program may change the value between the two queries.
  for (int Attempt = 0;; ++Attempt) {
    if (Type != REG_SZ && Type != REG_EXPAND_SZ) Raise(SInvalidRegType, Name);
    Data.resize(Size);
    LONG R = RegQueryValueExA(Key, Name, nullptr, &Type, Data.data(), &Size);
    if (R == ERROR_SUCCESS) break;
    if (R != ERROR_MORE_DATA || Attempt == 3) return Default;
  }
  if (Type != REG_SZ && Type != REG_EXPAND_SZ) Raise(SInvalidRegType, Name);
  // The text ends at a terminating NUL, if the writer stored one.
  std::string_view Text(reinterpret_cast<const char *>(Data.data()), Size);
  Text = Text.substr(0, Text.find('\0'));
  int32_t Value;
  return RecordTextToInt(Text, Value) ? Value : Default;
}

// Current * (V / Stored), the quotient first, rounded half to even. A result
// beyond 32 bits (a hostile record) saturates instead of wrapping.
int32_t Rescale(int32_t V, int32_t Stored, int32_t Current) {
  double X = Stored > 0 ? double(Current) * (double(V) / double(Stored)) : double(V);
  double R = std::floor(X);
  double Fraction = X - R;
  if (Fraction > 0.5 || (Fraction == 0.5 && std::fmod(R, 2.0) != 0.0)) R += 1.0;
  if (R <= double(INT32_MIN)) return INT32_MIN;
  if (R >= double(INT32_MAX)) return INT32_MAX;
  return int32_t(R);
}

} // namespace

void WriteSelectionRecord(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  const std::pair<const char *, int32_t> Values[] = {
      {"lx", Left},
      {"rx", Right},
      {"tp", Top},
      {"bt", Bottom},
      {"sx", ui::GetSystemMetrics(ui::SM_CXSCREEN)},
      {"sy", ui::GetSystemMetrics(ui::SM_CYSCREEN)},
  };
  // One action: the file is read once, its lock waited for once, and the
  // values reach it together.
  TRegAction Action;
  for (const auto &[Name, Value] : Values)
    WriteRecordValue(Name, std::to_string(Value));
  WriteRecordValue("updated", "1");
  // Nothing of the record is in the file yet when this fails.
  if (Action.Commit() != ERROR_SUCCESS) Raise(SRegSetDataFailed, Values[0].first);
}

TRect ReadSelectionRecord() {
  TRegAction Action;
  std::string Problem;
  int32_t Lx = ReadRecordValue("lx", 0, Problem);
  int32_t Rx = ReadRecordValue("rx", 1, Problem);
  int32_t Tp = ReadRecordValue("tp", 0, Problem);
  int32_t Bt = ReadRecordValue("bt", 1, Problem);
  int32_t Sx = ReadRecordValue("sx", ui::GetSystemMetrics(ui::SM_CXSCREEN), Problem);
  int32_t Sy = ReadRecordValue("sy", ui::GetSystemMetrics(ui::SM_CYSCREEN), Problem);
  // The defaults stand in, but nobody is to lose a stored selection unawares.
  if (!Problem.empty())
    std::fprintf(stderr, "quillmark: the stored selection cannot be read: %s\n", Problem.c_str());
  const int32_t W = ui::GetSystemMetrics(ui::SM_CXSCREEN);
  const int32_t H = ui::GetSystemMetrics(ui::SM_CYSCREEN);
  if (Sx <= 0) Sx = W;
  if (Sy <= 0) Sy = H;
  return TRect{Rescale(Lx, Sx, W), Rescale(Tp, Sy, H), Rescale(Rx, Sx, W), Rescale(Bt, Sy, H)};
}
