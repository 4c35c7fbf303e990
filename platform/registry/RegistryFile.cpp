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
  uint64_t h = Seed;
  for (char c : S)
    h = (h ^ uint8_t(LowerAscii(c))) * 0x100000001b3u;
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9u;
  return uint32_t(h >> 32);
}

// Finds keys (Scope 0) and the values of a key (Scope its index + 1) by name,
// without regard to ASCII case and without building folded copies of the
// names: open addressing over indexes into the hive, kept at most half full.
// The seed differs per process, so that a crafted file cannot make every name
// land in the same place.
class TNameIndex {
public:
  TNameIndex() {
    static const uint64_t processSeed =
        0xcbf29ce484222325u ^
        uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) * 0x9e3779b97f4a7c15u;
    FSeed = processSeed;
    FSlots.assign(1024, TSlot{});
  }

  // The index stored for Name in Scope, or NewIndex when there was none
  // (then stored; Added says so). NameAt(Scope, Index) gives a stored name.
  template <class TNameAt>
  uint32_t FindOrAdd(uint32_t Scope, std::string_view Name, uint32_t NewIndex,
                     const TNameAt &NameAt, bool &Added) {
    const uint32_t hash = NameHash(Name, FSeed ^ (uint64_t(Scope) * 0x9e3779b97f4a7c15u));
    size_t mask = FSlots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      TSlot &s = FSlots[i];
      if (s.Index == Empty) {
        s = TSlot{hash, Scope, NewIndex};
        Added = true;
        if (++FUsed * 2 > FSlots.size()) Grow();
        return NewIndex;
      }
      if (s.Hash == hash && s.Scope == Scope && SameName(NameAt(Scope, s.Index), Name)) {
        Added = false;
        return s.Index;
      }
    }
  }

private:
  static constexpr uint32_t Empty = UINT32_MAX;
  struct TSlot {
    uint32_t Hash = 0, Scope = 0, Index = Empty;
  };
  void Grow() {
    std::vector<TSlot> old(FSlots.size() * 2);
    old.swap(FSlots);
    const size_t mask = FSlots.size() - 1;
    for (const TSlot &s : old) {
      if (s.Index == Empty) continue;
      size_t i = s.Hash & mask;
      while (FSlots[i].Index != Empty)
        i = (i + 1) & mask;
      FSlots[i] = s;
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
  size_t best = S.size();
  for (char c : Chars) {
    if (Pos >= best) break;
    if (const void *p = std::memchr(S.data() + Pos, c, best - Pos))
      best = size_t(static_cast<const char *>(p) - S.data());
  }
  return best == S.size() ? std::string_view::npos : best;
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
  uint32_t v = 0;
  for (char c : S) {
    int d = HexDigit(c);
    if (d < 0) return false;
    v = v << 4 | uint32_t(d);
  }
  Out = v;
  return true;
}

// The lines of the file, with CR LF or LF endings.
class LineReader {
public:
  explicit LineReader(std::string_view Text) : FText(Text) {}
  bool Next(std::string_view &Line) {
    if (FPos >= FText.size()) return false;
    size_t end = FText.find('\n', FPos);
    FLastCutOff = end == std::string_view::npos;
    if (FLastCutOff) end = FText.size();
    Line = FText.substr(FPos, end - FPos);
    FPos = end + 1;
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
  size_t i = 1;
  for (;;) {
    size_t special = FindAny(S, "\\\"", i);
    if (special == std::string_view::npos) return false;
    using TChar = typename TOut::value_type;
    Out.insert(Out.end(), reinterpret_cast<const TChar *>(S.data() + i),
               reinterpret_cast<const TChar *>(S.data() + special));
    i = special + 1;
    if (S[special] == '"') break;
    if (i >= S.size() || (S[i] != '\\' && S[i] != '"')) return false;
    Out.push_back(TChar(S[i++]));
  }
  S.remove_prefix(i);
  return true;
}

// Comma-separated bytes of a hex value; a line ending in a backslash goes on
// in the next line.
bool ParseHexBytes(std::string_view First, LineReader &Lines, std::vector<uint8_t> &Out) {
  Out.clear();
  std::string_view part = TrimBlanks(First);
  for (;;) {
    bool continues = !part.empty() && part.back() == '\\';
    if (continues) part = TrimBlanks(part.substr(0, part.size() - 1));
    while (!part.empty()) {
      size_t comma = part.find(',');
      std::string_view token = TrimBlanks(part.substr(0, comma));
      if (token.empty() || token.size() > 2) return false;
      int hi = HexDigit(token[0]);
      int lo = token.size() == 2 ? HexDigit(token[1]) : 0;
      if (hi < 0 || lo < 0) return false;
      Out.push_back(uint8_t(token.size() == 2 ? hi << 4 | lo : hi));
      part =
          comma == std::string_view::npos ? std::string_view() : TrimBlanks(part.substr(comma + 1));
    }
    if (!continues) break;
    if (!Lines.Next(part)) return false;
    part = TrimBlanks(part);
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
    uint32_t d;
    if (!ParseHex32(TrimBlanks(S.substr(6)), d)) return false;
    V.Type = REG_DWORD;
    V.Data = {uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24)};
    return true;
  }
  if (StartsWithNoCase(S, "hex")) {
    S.remove_prefix(3);
    V.Type = REG_BINARY;
    if (!S.empty() && S.front() == '(') {
      size_t paren = S.find(')');
      if (paren == std::string_view::npos || !ParseHex32(S.substr(1, paren - 1), V.Type))
        return false;
      S.remove_prefix(paren + 1);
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
  std::string_view name = Line.substr(1, Line.size() - 2);
  if (!StartsWithNoCase(name, RootName)) return false;
  name.remove_prefix(RootName.size());
  if (!name.empty()) {
    if (name.front() != '\\') return false;
    name.remove_prefix(1);
    if (name.empty()) return false;
  }
  if (!IsValidKeyPath(name)) return false;
  Path.assign(name);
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
    size_t special = FindAny(S, "\\\"");
    Out.append(S.substr(0, special));
    if (special == std::string_view::npos) break;
    Out.push_back('\\');
    Out.push_back(S[special]);
    S.remove_prefix(special + 1);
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
  size_t lineStart = Out.size();
  if (V.Name.empty())
    Out.push_back('@');
  else
    AppendEscaped(Out, V.Name);
  Out.push_back('=');
  std::string_view text;
  char buf[24];
  if (WritableAsQuoted(V, text)) {
    AppendEscaped(Out, text);
  } else if (V.Type == REG_DWORD && V.Data.size() == 4) {
    uint32_t d = uint32_t(V.Data[0]) | uint32_t(V.Data[1]) << 8 | uint32_t(V.Data[2]) << 16 |
                 uint32_t(V.Data[3]) << 24;
    std::snprintf(buf, sizeof buf, "dword:%08x", unsigned(d));
    Out += std::string_view(buf);
  } else {
    if (V.Type == REG_BINARY)
      Out += std::string_view("hex:");
    else {
      std::snprintf(buf, sizeof buf, "hex(%x):", unsigned(V.Type));
      Out += std::string_view(buf);
    }
    // Wrapped like the format's own exporter: lines of at most 80 columns.
    static constexpr char Digits[] = "0123456789abcdef";
    for (size_t i = 0; i < V.Data.size(); ++i) {
      Out.push_back(Digits[V.Data[i] >> 4]);
      Out.push_back(Digits[V.Data[i] & 15]);
      if (i + 1 < V.Data.size()) {
        Out.push_back(',');
        if (Out.size() - lineStart > 75) {
          Out.push_back('\\');
          Out += Eol;
          lineStart = Out.size();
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
  for (const RegKey &k : Hive.Keys) {
    Out += Eol;
    Out.push_back('[');
    Out += RootName;
    if (!k.Path.empty()) {
      Out.push_back('\\');
      Out += std::string_view(k.Path);
    }
    Out.push_back(']');
    Out += Eol;
    for (const RegValue &v : k.Values)
      AppendValue(Out, v);
  }
}

} // namespace

bool SameName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (LowerAscii(A[i]) != LowerAscii(B[i])) return false;
  return true;
}

bool IsValidKeyPath(std::string_view Path) {
  if (Path.empty()) return true;
  size_t start = 0;
  for (;;) {
    size_t end = Path.find('\\', start);
    std::string_view part =
        Path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part.size() > 255 || !IsValidValueName(part)) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool IsValidValueName(std::string_view Name) {
  return FindAny(Name, LineBreakOrNul) == std::string_view::npos;
}

RegValue *RegKey::FindValue(std::string_view Name) {
  for (RegValue &v : Values)
    if (SameName(v.Name, Name)) return &v;
  return nullptr;
}

const RegValue *RegKey::FindValue(std::string_view Name) const {
  return const_cast<RegKey *>(this)->FindValue(Name);
}

void RegKey::SetValue(std::string_view Name, uint32_t Type, std::vector<uint8_t> Data) {
  RegValue *v = FindValue(Name);
  if (!v) {
    Values.push_back(RegValue{std::string(Name), 0, {}});
    v = &Values.back();
  }
  v->Type = Type;
  v->Data = std::move(Data);
}

RegKey *RegHive::FindKey(std::string_view Path) {
  for (RegKey &k : Keys)
    if (SameName(k.Path, Path)) return &k;
  return nullptr;
}

const RegKey *RegHive::FindKey(std::string_view Path) const {
  return const_cast<RegHive *>(this)->FindKey(Path);
}

bool RegHive::KeyExists(std::string_view Path) const {
  if (Path.empty()) return true;
  for (const RegKey &k : Keys) {
    if (SameName(k.Path, Path)) return true;
    if (k.Path.size() > Path.size() && k.Path[Path.size()] == '\\' &&
        SameName(std::string_view(k.Path).substr(0, Path.size()), Path))
      return true;
  }
  return false;
}

RegKey &RegHive::AddKey(std::string_view Path) {
  if (RegKey *k = FindKey(Path)) return *k;
  Keys.push_back(RegKey{std::string(Path), {}});
  return Keys.back();
}

bool ParseRegistryText(std::string_view Text, RegHive &Hive, std::string *Problem) {
  Hive.Keys.clear();
  if (size_t nul = Text.find('\0'); nul != std::string_view::npos) {
    if (Problem)
      *Problem = "line " +
                 std::to_string(1 + std::count(Text.begin(), Text.begin() + ptrdiff_t(nul), '\n')) +
                 " holds a NUL byte";
    return false;
  }
  if (Text.substr(0, 3) == "\xEF\xBB\xBF") Text.remove_prefix(3);
  if (TrimBlanks(Text).find_first_not_of("\r\n") == std::string_view::npos) return true;

  LineReader lines(Text);
  std::string_view line;
  // Says which line is broken: a file cut off by a crash of its writer
  // shows as a last line without its line break.
  auto broken = [&] {
    if (Problem)
      *Problem = "line " + std::to_string(lines.Number()) +
                 (lines.LastCutOff() ? " is cut off (the file ends inside it)"
                                     : " is not a key, a value or a comment of REGEDIT4");
    return false;
  };
  if (!lines.Next(line) || TrimBlanks(line) != "REGEDIT4") {
    if (Problem) *Problem = "it is not a REGEDIT4 file (its first line is not \"REGEDIT4\")";
    return false;
  }
  // Repeated sections and values merge, the later value winning, as on import.
  // Indexed by name so that a file of many entries parses in linear time.
  TNameIndex index;
  auto nameAt = [&](uint32_t Scope, uint32_t I) -> std::string_view {
    return Scope == 0 ? Hive.Keys[I].Path : Hive.Keys[Scope - 1].Values[I].Name;
  };
  uint32_t current = UINT32_MAX;
  std::string path;
  RegValue v;
  while (lines.Next(line)) {
    line = TrimBlanks(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (!ParseSection(line, path)) return broken();
      bool added;
      current = index.FindOrAdd(0, path, uint32_t(Hive.Keys.size()), nameAt, added);
      if (added) Hive.Keys.push_back(RegKey{path, {}});
    } else if (line.front() == '"' || line.front() == '@') {
      if (current == UINT32_MAX || !ParseValueLine(line, lines, v)) return broken();
      std::vector<RegValue> &values = Hive.Keys[current].Values;
      bool added;
      const uint32_t at =
          index.FindOrAdd(current + 1, v.Name, uint32_t(values.size()), nameAt, added);
      if (added) {
        values.push_back(RegValue{v.Name, v.Type, std::move(v.Data)});
      } else {
        values[at].Type = v.Type;
        values[at].Data = std::move(v.Data);
      }
      v.Data = {};
    } else {
      return broken();
    }
  }
  return true;
}

size_t FormattedSize(const RegValue &V) {
  TByteCount count;
  AppendValue(count, V);
  return count.size();
}

size_t FormattedSectionSize(std::string_view Path) {
  // A blank line, then "[HKEY_LOCAL_MACHINE\\path]".
  return Eol.size() + 1 + RootName.size() + (Path.empty() ? 0 : 1 + Path.size()) + 1 + Eol.size();
}

size_t FormattedTextSize(const RegHive &Hive) {
  TByteCount count;
  AppendHive(count, Hive);
  return count.size();
}

std::string FormatRegistryText(const RegHive &Hive) {
  // Sized first: one allocation, no copies as a large text grows.
  std::string out;
  out.reserve(FormattedTextSize(Hive));
  AppendHive(out, Hive);
  return out;
}

} // namespace reg
