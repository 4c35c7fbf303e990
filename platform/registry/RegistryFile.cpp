#include "platform/registry/RegistryFile.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/registry/Registry.h"

namespace reg {

namespace {

constexpr std::string_view RootName = "HKEY_LOCAL_MACHINE";
constexpr std::string_view Eol = "\r\n";

char LowerAscii(char C) {
  return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C;
}

uint32_t NameHash(std::string_view S, uint64_t Seed) {
  uint64_t H = Seed;
  for (char C : S)
    H = (H ^ uint8_t(LowerAscii(C))) * 0x100000001b3u;
  H ^= H >> 29;
  H *= 0xbf58476d1ce4e5b9u;
  return uint32_t(H >> 32);
}

// Finds keys (Scope 0) and the values of a key (Scope its index + 1) by name,
// without regard to ASCII case and without building folded copies of the
// names: open addressing over indexes into the hive, kept at most half full.
// The seed differs per process, so that a crafted file cannot make every name
// land in the same place.
class TNameIndex {
public:
  TNameIndex() {
    static const uint64_t ProcessSeed =
        0xcbf29ce484222325u ^
        uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) * 0x9e3779b97f4a7c15u;
    FSeed = ProcessSeed;
    FSlots.assign(1024, TSlot{});
  }

  // The index stored for Name in Scope, or NewIndex when there was none
  // (then stored; Added says so). NameAt(Scope, Index) gives a stored name.
  template <class TNameAt>
  uint32_t FindOrAdd(uint32_t Scope, std::string_view Name, uint32_t NewIndex,
                     const TNameAt &NameAt, bool &Added) {
    const uint32_t Hash = NameHash(Name, FSeed ^ (uint64_t(Scope) * 0x9e3779b97f4a7c15u));
    size_t Mask = FSlots.size() - 1;
    for (size_t I = Hash & Mask;; I = (I + 1) & Mask) {
      TSlot &S = FSlots[I];
      if (S.Index == Empty) {
        S = TSlot{Hash, Scope, NewIndex};
        Added = true;
        if (++FUsed * 2 > FSlots.size()) Grow();
        return NewIndex;
      }
      if (S.Hash == Hash && S.Scope == Scope && SameName(NameAt(Scope, S.Index), Name)) {
        Added = false;
        return S.Index;
      }
    }
  }

private:
  static constexpr uint32_t Empty = UINT32_MAX;
  struct TSlot {
    uint32_t Hash = 0, Scope = 0, Index = Empty;
  };
  void Grow() {
    std::vector<TSlot> Old(FSlots.size() * 2);
    Old.swap(FSlots);
    const size_t Mask = FSlots.size() - 1;
    for (const TSlot &S : Old) {
      if (S.Index == Empty) continue;
      size_t I = S.Hash & Mask;
      while (FSlots[I].Index != Empty)
        I = (I + 1) & Mask;
      FSlots[I] = S;
    }
  }
  std::vector<TSlot> FSlots;
  size_t FUsed = 0;
  uint64_t FSeed = 0;
};

bool IsBlank(char C) {
  return C == ' ' || C == '\t';
}

std::string_view TrimBlanks(std::string_view S) {
  while (!S.empty() && IsBlank(S.front()))
    S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back()))
    S.remove_suffix(1);
  return S;
}

bool StartsWithNoCase(std::string_view S, std::string_view Prefix) {
  return S.size() >= Prefix.size() && SameName(S.substr(0, Prefix.size()), Prefix);
}

// First position at or after Pos of any of Chars. Values can be megabytes
// long: memchr keeps this fast in unoptimised builds too.
size_t FindAny(std::string_view S, std::string_view Chars, size_t Pos = 0) {
  size_t Best = S.size();
  for (char C : Chars) {
    if (Pos >= Best) break;
    if (const void *P = std::memchr(S.data() + Pos, C, Best - Pos))
      Best = size_t(static_cast<const char *>(P) - S.data());
  }
  return Best == S.size() ? std::string_view::npos : Best;
}

constexpr std::string_view LineBreakOrNul("\0\r\n", 3);

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// 1 to 8 hexadecimal digits and nothing else.
bool ParseHex32(std::string_view S, uint32_t &Out) {
  if (S.empty() || S.size() > 8) return false;
  uint32_t V = 0;
  for (char C : S) {
    int D = HexDigit(C);
    if (D < 0) return false;
    V = V << 4 | uint32_t(D);
  }
  Out = V;
  return true;
}

// The lines of the file, with CR LF or LF endings.
class LineReader {
public:
  explicit LineReader(std::string_view Text) : FText(Text) {}
  bool Next(std::string_view &Line) {
    if (FPos >= FText.size()) return false;
    size_t End = FText.find('\n', FPos);
    FLastCutOff = End == std::string_view::npos;
    if (FLastCutOff) End = FText.size();
    Line = FText.substr(FPos, End - FPos);
    FPos = End + 1;
    ++FNumber;
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    return true;
  }
  // The number of the line Next gave last, from 1, and whether the text
  // ended inside it (no line break after it).
  size_t Number() const { return FNumber; }
  bool LastCutOff() const { return FLastCutOff; }

private:
  std::string_view FText;
  size_t FPos = 0;
  size_t FNumber = 0;
  bool FLastCutOff = false;
};

// A double-quoted string with \\ and \" escapes at the start of S; S is
// advanced past the closing quote.
// Out is a std::string or a byte vector: the text goes straight to where it
// is kept, in runs between escapes.
template <class TOut> bool ParseQuoted(std::string_view &S, TOut &Out) {
  if (S.empty() || S.front() != '"') return false;
  Out.clear();
  size_t I = 1;
  for (;;) {
    size_t Special = FindAny(S, "\\\"", I);
    if (Special == std::string_view::npos) return false;
    using TChar = typename TOut::value_type;
    Out.insert(Out.end(), reinterpret_cast<const TChar *>(S.data() + I),
               reinterpret_cast<const TChar *>(S.data() + Special));
    I = Special + 1;
    if (S[Special] == '"') break;
    if (I >= S.size() || (S[I] != '\\' && S[I] != '"')) return false;
    Out.push_back(TChar(S[I++]));
  }
  S.remove_prefix(I);
  return true;
}

// Comma-separated bytes of a hex value; a line ending in a backslash goes on
// in the next line.
bool ParseHexBytes(std::string_view First, LineReader &Lines, std::vector<uint8_t> &Out) {
  Out.clear();
  std::string_view Part = TrimBlanks(First);
  for (;;) {
    bool Continues = !Part.empty() && Part.back() == '\\';
    if (Continues) Part = TrimBlanks(Part.substr(0, Part.size() - 1));
    while (!Part.empty()) {
      size_t Comma = Part.find(',');
      std::string_view Token = TrimBlanks(Part.substr(0, Comma));
      if (Token.empty() || Token.size() > 2) return false;
      int Hi = HexDigit(Token[0]);
      int Lo = Token.size() == 2 ? HexDigit(Token[1]) : 0;
      if (Hi < 0 || Lo < 0) return false;
      Out.push_back(uint8_t(Token.size() == 2 ? Hi << 4 | Lo : Hi));
      Part =
          Comma == std::string_view::npos ? std::string_view() : TrimBlanks(Part.substr(Comma + 1));
    }
    if (!Continues) break;
    if (!Lines.Next(Part)) return false;
    Part = TrimBlanks(Part);
  }
  return true;
}

bool ParseData(std::string_view S, LineReader &Lines, RegValue &V) {
  if (!S.empty() && S.front() == '"') {
    if (!ParseQuoted(S, V.Data) || !TrimBlanks(S).empty()) return false;
    V.Type = REG_SZ;
    return true;
  }
  if (StartsWithNoCase(S, "dword:")) {
    uint32_t D;
    if (!ParseHex32(TrimBlanks(S.substr(6)), D)) return false;
    V.Type = REG_DWORD;
    V.Data = {uint8_t(D), uint8_t(D >> 8), uint8_t(D >> 16), uint8_t(D >> 24)};
    return true;
  }
  if (StartsWithNoCase(S, "hex")) {
    S.remove_prefix(3);
    V.Type = REG_BINARY;
    if (!S.empty() && S.front() == '(') {
      size_t Close = S.find(')');
      if (Close == std::string_view::npos || !ParseHex32(S.substr(1, Close - 1), V.Type))
        return false;
      S.remove_prefix(Close + 1);
    }
    if (S.empty() || S.front() != ':') return false;
    return ParseHexBytes(S.substr(1), Lines, V.Data);
  }
  return false;
}

bool ParseValueLine(std::string_view Line, LineReader &Lines, RegValue &V) {
  if (Line.front() == '@') {
    V.Name.clear();
    Line.remove_prefix(1);
  } else if (!ParseQuoted(Line, V.Name) || !IsValidValueName(V.Name)) {
    return false;
  }
  Line = TrimBlanks(Line);
  if (Line.empty() || Line.front() != '=') return false;
  return ParseData(TrimBlanks(Line.substr(1)), Lines, V);
}

// "[HKEY_LOCAL_MACHINE\path]" to "path". Deletions ("[-...]") and other roots
// are not part of a stored hive.
bool ParseSection(std::string_view Line, std::string &Path) {
  if (Line.size() < 2 || Line.back() != ']') return false;
  std::string_view Name = Line.substr(1, Line.size() - 2);
  if (!StartsWithNoCase(Name, RootName)) return false;
  Name.remove_prefix(RootName.size());
  if (!Name.empty()) {
    if (Name.front() != '\\') return false;
    Name.remove_prefix(1);
    if (Name.empty()) return false;
  }
  if (!IsValidKeyPath(Name)) return false;
  Path.assign(Name);
  return true;
}

// Where the writer puts the text: a string, or only a count of its bytes
// (for the size of a file before writing it).
class TByteCount {
public:
  void push_back(char) { ++FSize; }
  TByteCount &operator+=(std::string_view S) {
    FSize += S.size();
    return *this;
  }
  TByteCount &operator+=(char) {
    ++FSize;
    return *this;
  }
  void append(std::string_view S) { FSize += S.size(); }
  size_t size() const { return FSize; }

private:
  size_t FSize = 0;
};

template <class TOut> void AppendEscaped(TOut &Out, std::string_view S) {
  Out.push_back('"');
  for (;;) {
    size_t Special = FindAny(S, "\\\"");
    Out.append(S.substr(0, Special));
    if (Special == std::string_view::npos) break;
    Out.push_back('\\');
    Out.push_back(S[Special]);
    S.remove_prefix(Special + 1);
  }
  Out.push_back('"');
}

// A string goes in quotes when the quoted form gives back the same text:
// no NUL inside and no line break. One terminating NUL is dropped.
bool WritableAsQuoted(const RegValue &V, std::string_view &Text) {
  if (V.Type != REG_SZ) return false;
  Text = std::string_view(reinterpret_cast<const char *>(V.Data.data()), V.Data.size());
  if (!Text.empty() && Text.back() == '\0') Text.remove_suffix(1);
  return FindAny(Text, LineBreakOrNul) == std::string_view::npos;
}

template <class TOut> void AppendValue(TOut &Out, const RegValue &V) {
  size_t LineStart = Out.size();
  if (V.Name.empty())
    Out.push_back('@');
  else
    AppendEscaped(Out, V.Name);
  Out.push_back('=');
  std::string_view Text;
  char Buf[24];
  if (WritableAsQuoted(V, Text)) {
    AppendEscaped(Out, Text);
  } else if (V.Type == REG_DWORD && V.Data.size() == 4) {
    uint32_t D = uint32_t(V.Data[0]) | uint32_t(V.Data[1]) << 8 | uint32_t(V.Data[2]) << 16 |
                 uint32_t(V.Data[3]) << 24;
    std::snprintf(Buf, sizeof Buf, "dword:%08x", unsigned(D));
    Out += std::string_view(Buf);
  } else {
    if (V.Type == REG_BINARY)
      Out += std::string_view("hex:");
    else {
      std::snprintf(Buf, sizeof Buf, "hex(%x):", unsigned(V.Type));
      Out += std::string_view(Buf);
    }
    // Wrapped like the format's own exporter: lines of at most 80 columns.
    static constexpr char Digits[] = "0123456789abcdef";
    for (size_t I = 0; I < V.Data.size(); ++I) {
      Out.push_back(Digits[V.Data[I] >> 4]);
      Out.push_back(Digits[V.Data[I] & 15]);
      if (I + 1 < V.Data.size()) {
        Out.push_back(',');
        if (Out.size() - LineStart > 75) {
          Out.push_back('\\');
          Out += Eol;
          LineStart = Out.size();
          Out += std::string_view("  ");
        }
      }
    }
  }
  Out += Eol;
}

template <class TOut> void AppendHive(TOut &Out, const RegHive &Hive) {
  Out += std::string_view("REGEDIT4");
  Out += Eol;
  for (const RegKey &K : Hive.Keys) {
    Out += Eol;
    Out.push_back('[');
    Out += RootName;
    if (!K.Path.empty()) {
      Out.push_back('\\');
      Out += std::string_view(K.Path);
    }
    Out.push_back(']');
    Out += Eol;
    for (const RegValue &V : K.Values)
      AppendValue(Out, V);
  }
}

} // namespace

bool SameName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (LowerAscii(A[I]) != LowerAscii(B[I])) return false;
  return true;
}

bool IsValidKeyPath(std::string_view Path) {
  if (Path.empty()) return true;
  size_t Start = 0;
  for (;;) {
    size_t End = Path.find('\\', Start);
    std::string_view Part =
        Path.substr(Start, End == std::string_view::npos ? std::string_view::npos : End - Start);
    if (Part.empty() || Part.size() > 255 || !IsValidValueName(Part)) return false;
    if (End == std::string_view::npos) return true;
    Start = End + 1;
  }
}

bool IsValidValueName(std::string_view Name) {
  return FindAny(Name, LineBreakOrNul) == std::string_view::npos;
}

RegValue *RegKey::FindValue(std::string_view Name) {
  for (RegValue &V : Values)
    if (SameName(V.Name, Name)) return &V;
  return nullptr;
}

const RegValue *RegKey::FindValue(std::string_view Name) const {
  return const_cast<RegKey *>(this)->FindValue(Name);
}

void RegKey::SetValue(std::string_view Name, uint32_t Type, std::vector<uint8_t> Data) {
  RegValue *V = FindValue(Name);
  if (!V) {
    Values.push_back(RegValue{std::string(Name), 0, {}});
    V = &Values.back();
  }
  V->Type = Type;
  V->Data = std::move(Data);
}

RegKey *RegHive::FindKey(std::string_view Path) {
  for (RegKey &K : Keys)
    if (SameName(K.Path, Path)) return &K;
  return nullptr;
}

const RegKey *RegHive::FindKey(std::string_view Path) const {
  return const_cast<RegHive *>(this)->FindKey(Path);
}

bool RegHive::KeyExists(std::string_view Path) const {
  if (Path.empty()) return true;
  for (const RegKey &K : Keys) {
    if (SameName(K.Path, Path)) return true;
    if (K.Path.size() > Path.size() && K.Path[Path.size()] == '\\' &&
        SameName(std::string_view(K.Path).substr(0, Path.size()), Path))
      return true;
  }
  return false;
}

RegKey &RegHive::AddKey(std::string_view Path) {
  if (RegKey *K = FindKey(Path)) return *K;
  Keys.push_back(RegKey{std::string(Path), {}});
  return Keys.back();
}

bool ParseRegistryText(std::string_view Text, RegHive &Hive, std::string *Problem) {
  Hive.Keys.clear();
  if (size_t Nul = Text.find('\0'); Nul != std::string_view::npos) {
    if (Problem)
      *Problem = "line " +
                 std::to_string(1 + std::count(Text.begin(), Text.begin() + ptrdiff_t(Nul), '\n')) +
                 " holds a NUL byte";
    return false;
  }
  if (Text.substr(0, 3) == "\xEF\xBB\xBF") Text.remove_prefix(3);
  if (TrimBlanks(Text).find_first_not_of("\r\n") == std::string_view::npos) return true;

  LineReader Lines(Text);
  std::string_view Line;
  // Says which line is broken: a file cut off by a crash of its writer
  // shows as a last line without its line break.
  auto Broken = [&] {
    if (Problem)
      *Problem = "line " + std::to_string(Lines.Number()) +
                 (Lines.LastCutOff() ? " is cut off (the file ends inside it)"
                                     : " is not a key, a value or a comment of REGEDIT4");
    return false;
  };
  if (!Lines.Next(Line) || TrimBlanks(Line) != "REGEDIT4") {
    if (Problem) *Problem = "it is not a REGEDIT4 file (its first line is not \"REGEDIT4\")";
    return false;
  }
  // Repeated sections and values merge, the later value winning, as on import.
  // Indexed by name so that a file of many entries parses in linear time.
  TNameIndex Index;
  auto NameAt = [&](uint32_t Scope, uint32_t I) -> std::string_view {
    return Scope == 0 ? Hive.Keys[I].Path : Hive.Keys[Scope - 1].Values[I].Name;
  };
  uint32_t Current = UINT32_MAX;
  std::string Path;
  RegValue V;
  while (Lines.Next(Line)) {
    Line = TrimBlanks(Line);
    if (Line.empty() || Line.front() == ';') continue;
    if (Line.front() == '[') {
      if (!ParseSection(Line, Path)) return Broken();
      bool Added;
      Current = Index.FindOrAdd(0, Path, uint32_t(Hive.Keys.size()), NameAt, Added);
      if (Added) Hive.Keys.push_back(RegKey{Path, {}});
    } else if (Line.front() == '"' || Line.front() == '@') {
      if (Current == UINT32_MAX || !ParseValueLine(Line, Lines, V)) return Broken();
      std::vector<RegValue> &Values = Hive.Keys[Current].Values;
      bool Added;
      const uint32_t At =
          Index.FindOrAdd(Current + 1, V.Name, uint32_t(Values.size()), NameAt, Added);
      if (Added) {
        Values.push_back(RegValue{V.Name, V.Type, std::move(V.Data)});
      } else {
        Values[At].Type = V.Type;
        Values[At].Data = std::move(V.Data);
      }
      V.Data = {};
    } else {
      return Broken();
    }
  }
  return true;
}

size_t FormattedSize(const RegValue &V) {
  TByteCount Count;
  AppendValue(Count, V);
  return Count.size();
}

size_t FormattedSectionSize(std::string_view Path) {
  // A blank line, then "[HKEY_LOCAL_MACHINE\\path]".
  return Eol.size() + 1 + RootName.size() + (Path.empty() ? 0 : 1 + Path.size()) + 1 + Eol.size();
}

size_t FormattedTextSize(const RegHive &Hive) {
  TByteCount Count;
  AppendHive(Count, Hive);
  return Count.size();
}

std::string FormatRegistryText(const RegHive &Hive) {
  // Sized first: one allocation, no copies as a large text grows.
  std::string Out;
  Out.reserve(FormattedTextSize(Hive));
  AppendHive(Out, Hive);
  return Out;
}

} // namespace reg
