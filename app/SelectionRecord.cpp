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
  std::string message = FormatRegMessage(Text, Arg);
  if (const std::string why = RegLastErrorText(); !why.empty()) message += "\n" + why;
  std::fprintf(stderr, "quillmark: %s\n", message.c_str());
  throw ERegistryException(message);
}

void WriteRecordValue(const char *Name, const std::string &Text) {
  {
    KeyHandle key;
    DWORD disposition;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, SelectionRecordKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, key.Out(), &disposition) != ERROR_SUCCESS)
      Raise(SRegCreateFailed, SelectionRecordKey);
  }
  // A value that cannot be written stops the record before the flag, so the
  // print tool never takes a mixed rectangle for a new one.
  KeyHandle key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SelectionRecordKey, 0, KEY_ALL_ACCESS, key.Out()) !=
          ERROR_SUCCESS ||
      RegSetValueExA(key, Name, 0, REG_SZ, reinterpret_cast<const BYTE *>(Text.data()),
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
  bool zeroX = S.size() > 2 && S[0] == '0' && (S[1] == 'x' || S[1] == 'X');
  if (zeroX || (!S.empty() && S[0] == '$')) {
    std::string_view digits = S.substr(zeroX ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t v = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return false;
      v = v << 4 | uint32_t(d);
    }
    Out = int32_t(v);
    return true;
  }
  size_t i = 0;
  while (i < S.size() && (S[i] == ' ' || S[i] == '\t'))
    ++i;
  bool negative = false;
  if (i < S.size() && (S[i] == '+' || S[i] == '-')) negative = S[i++] == '-';
  if (i == S.size()) return false;
  int64_t v = 0;
  for (; i < S.size(); ++i) {
    if (S[i] < '0' || S[i] > '9') return false;
    v = v * 10 + (S[i] - '0');
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  v = negative ? -v : v;
  if (v > INT32_MAX) return false;
  Out = int32_t(v);
  return true;
}

// Problem gets why the file could not be read, when that is the reason the
// default is taken.
int32_t ReadRecordValue(const char *Name, int32_t Default, std::string &Problem) {
  // Read access only: a user who may not write the record still gets the
  // stored rectangle back.
  KeyHandle key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SelectionRecordKey, 0, KEY_READ, key.Out()) !=
      ERROR_SUCCESS) {
    if (Problem.empty()) Problem = RegLastErrorText();
    return Default;
  }
  DWORD type = REG_NONE, size = 0;
  if (RegQueryValueExA(key, Name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return Default;
  std::vector<BYTE> data;
  // Another program may change the value between the two queries.
  for (int attempt = 0;; ++attempt) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) Raise(SInvalidRegType, Name);
    data.resize(size);
    LONG r = RegQueryValueExA(key, Name, nullptr, &type, data.data(), &size);
    if (r == ERROR_SUCCESS) break;
    if (r != ERROR_MORE_DATA || attempt == 3) return Default;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) Raise(SInvalidRegType, Name);
  // The text ends at a terminating NUL, if the writer stored one.
  std::string_view text(reinterpret_cast<const char *>(data.data()), size);
  text = text.substr(0, text.find('\0'));
  int32_t value;
  return RecordTextToInt(text, value) ? value : Default;
}

// Current * (V / Stored), the quotient first, rounded half to even. A result
// beyond 32 bits (a hostile record) saturates instead of wrapping.
int32_t Rescale(int32_t V, int32_t Stored, int32_t Current) {
  double x = Stored > 0 ? double(Current) * (double(V) / double(Stored)) : double(V);
  double r = std::floor(x);
  double fraction = x - r;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  if (r <= double(INT32_MIN)) return INT32_MIN;
  if (r >= double(INT32_MAX)) return INT32_MAX;
  return int32_t(r);
}

} // namespace

void WriteSelectionRecord(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  const std::pair<const char *, int32_t> values[] = {
      {"lx", Left},
      {"rx", Right},
      {"tp", Top},
      {"bt", Bottom},
      {"sx", ui::GetSystemMetrics(ui::SM_CXSCREEN)},
      {"sy", ui::GetSystemMetrics(ui::SM_CYSCREEN)},
  };
  // One action: the file is read once, its lock waited for once, and the
  // values reach it together.
  TRegAction action;
  for (const auto &[name, value] : values)
    WriteRecordValue(name, std::to_string(value));
  WriteRecordValue("updated", "1");
  // Nothing of the record is in the file yet when this fails.
  if (action.Commit() != ERROR_SUCCESS) Raise(SRegSetDataFailed, values[0].first);
}

TRect ReadSelectionRecord() {
  TRegAction action;
  std::string problem;
  int32_t lx = ReadRecordValue("lx", 0, problem);
  int32_t rx = ReadRecordValue("rx", 1, problem);
  int32_t tp = ReadRecordValue("tp", 0, problem);
  int32_t bt = ReadRecordValue("bt", 1, problem);
  int32_t sx = ReadRecordValue("sx", ui::GetSystemMetrics(ui::SM_CXSCREEN), problem);
  int32_t sy = ReadRecordValue("sy", ui::GetSystemMetrics(ui::SM_CYSCREEN), problem);
  // The defaults stand in, but nobody is to lose a stored selection unawares.
  if (!problem.empty())
    std::fprintf(stderr, "quillmark: the stored selection cannot be read: %s\n", problem.c_str());
  const int32_t w = ui::GetSystemMetrics(ui::SM_CXSCREEN);
  const int32_t h = ui::GetSystemMetrics(ui::SM_CYSCREEN);
  if (sx <= 0) sx = w;
  if (sy <= 0) sy = h;
  return TRect{Rescale(lx, sx, w), Rescale(tp, sy, h), Rescale(rx, sx, w), Rescale(bt, sy, h)};
}
