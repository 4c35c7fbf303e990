// The five-language message table and its lookup.
#pragma once

#include <cstdint>
#include <string>

// Message numbers. Entry i of PGLangStrEntries carries number i.
enum TPGLangStrNum : int32_t {
  lsNone = 0,
  lsXYIndexOutOfRange = 1,
  lsNoPalette = 2,
  lsInvalidPaletteIndex = 3,
  lsUnknownClipboardFormat = 4,
  lsInvalidTemporaryFile = 5,
  lsUnknownFileFormat = 6,
  lsInvalid = 7, // "%S1 invalid"
  lsBlackAndWhite = 8,
  ls2Colors = 9,
  ls16ShadesOfGray = 10,
  ls16SystemColors = 11,
  ls16Colors = 12,
  ls256ShadesOfGray = 13,
  ls256Colors = 14,
  ls16MillionColors = 15,
  lsIsEmpty = 16, // "%S1 is empty"
  lsSaveColorResChange = 17,
  lsSaveColorResCannot = 18,
  lsUnknownFileExtension = 19,
  lsInvalidValueFor = 20, // "Invalid value for %S1"
  lsNegativeHeight = 21,
  lsNegativeWidth = 22,
  lsFilterSourceIsTarget = 23,
  lsBit = 24,
  lsImageFiles = 25,
  lsAllFiles = 26,
  lsInvalidSizeOf = 27, // "Invalid size of %S1"
  lsWarning = 28,
  lsOperationAborted = 29,
  lsNotSupportedSubformat = 30,
  lsFailed = 31, // "%S1 failed"
  lsUnexpectedEndOfFile = 32,
  lsUnknownSubformat = 33,
  lsNotAFile = 34, // "Not a %S1 file"
  lsWidthOrHeightZero = 35,
  lsInvalidColorResolution = 36,
  lsUnsupportedFieldType = 37,
  lsInvalidCountOfBytesInRow = 38,
  lsUnsupportedCompression = 39,
  lsOutOfRange = 41, // "%S1 out of range"
  lsOK = 42,
  lsCancel = 43,
  lsLast = 84,
};

constexpr int PGLangStrCount = 85;
constexpr int PGLangCount = 6;

// One message in every language of the table.
struct TPGLangStrEntry {
  int32_t Number;
  const char *Text[PGLangCount]; // English, German, French, Dutch, Spanish, sixth
};

extern const TPGLangStrEntry PGLangStrEntries[PGLangStrCount];

// 0 English, 1 German, 2 French, 3 Dutch, 4 Spanish, 5 the sixth column.
extern uint8_t MessageLanguage;

// The text of message Number in MessageLanguage (empty when there is none);
// the S forms put S1, S2, S3 in for the placeholders %S1, %S2, %S3.
std::string PGLangStr(int32_t Number);
std::string PGLangStrS1(int32_t Number, const std::string &S1);
std::string PGLangStrS12(int32_t Number, const std::string &S1, const std::string &S2);
std::string PGLangStrS123(int32_t Number, const std::string &S1, const std::string &S2,
                          const std::string &S3);

// Checks that entry i carries number i; throws EPixelGraphic otherwise.
void CheckLangStrEntries();
// The same check on any table (the start-up check runs it on the real one).
void CheckLangStrEntries(const TPGLangStrEntry *Entries, int Count);
