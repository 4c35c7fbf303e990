// Message table, placeholder filling, the start-up order check and the four
// warning reactions.
#include "pgraphic/core/PGExceptions.h"
#include "pgraphic/core/PGMessages.h"
#include "pgraphic/core/PGWarning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

// Puts the message language back to English whatever a test does.
struct LanguageGuard {
  // PGLangStr reads one global language, so a guard changes it for its own scope. The destructor
  // sets 0 rather than the value found before, so an inner guard that ends also ends the outer
  // guard's language.
  explicit LanguageGuard(uint8_t Language) { MessageLanguage = Language; }
  ~LanguageGuard() { MessageLanguage = 0; }
};

// Text stands before Caption here, while the hook receives Caption first. The braces that fill a
// BoxCall follow the order of these fields, so a change of order here must be made there too.
struct BoxCall {
  std::string Text, Caption;
  bool WithCancel;
};

// Answers every warning box of the core with Ok (true: OK pressed) and
// records what was asked.
struct ScopedAnswer {
  explicit ScopedAnswer(bool Ok) {
    // The lambda keeps this, so the object must stay where it was built while the hook is
    // installed; a copy or move would leave the hook writing to the old one. SetPGWarningBoxHook
    // hands back the hook it replaces, which the destructor needs.
    Previous = SetPGWarningBoxHook(
        [this, Ok](const std::string &Caption, const std::string &Text, bool WithCancel) {
          Calls.push_back({Text, Caption, WithCancel});
          return Ok;
        });
  }
  // The body runs before the members are destroyed, so the hook that writes to Calls is replaced
  // while Calls still exists.
  ~ScopedAnswer() { SetPGWarningBoxHook(std::move(Previous)); }
  std::vector<BoxCall> Calls;
  TPGWarningBoxHook Previous;
};

// The placeholders of a text in the order they appear.
std::vector<std::string> Placeholders(const std::string &Text) {
  std::vector<std::string> Result;
  // The search resumes two characters after a hit, past the "%S" itself. Three characters are kept
  // so that the digit takes part in comparisons: "a %S1 (%S2)" gives {"%S1", "%S2"}. A "%S" at the
  // very end gives two, as substr stops there.
  for (size_t Pos = Text.find("%S"); Pos != std::string::npos; Pos = Text.find("%S", Pos + 2))
    Result.push_back(Text.substr(Pos, 3));
  return Result;
}

// Checks the form of the bytes: a lead byte followed by the number of continuation bytes it
// announces. An empty string passes, which the blank texts of the table need.
bool IsValidUtf8(const std::string &S) {
  for (size_t I = 0; I < S.size();) {
    const auto C = static_cast<unsigned char>(S[I]);
    // The top bits of the lead byte give the length: 0xC2 >> 5 is 6, so two bytes. A stray
    // continuation byte, or 0xF8 and above, fits no pattern and gives 0.
    const int Len = C < 0x80 ? 1 : (C >> 5) == 6 ? 2 : (C >> 4) == 14 ? 3 : (C >> 3) == 30 ? 4 : 0;
    if (Len == 0 || I + Len > S.size()) return false;
    for (int K = 1; K < Len; ++K)
      if ((static_cast<unsigned char>(S[I + K]) & 0xC0) != 0x80) return false;
    I += Len;
  }
  return true;
}

} // namespace

TEST(PGLangStr, PlaceholderSubstitution) {
  struct Case {
    int32_t Number;
    std::vector<std::string> Values;
    std::string Expected;
  };
  // Values are filled in order, each into the first match of its placeholder. With {"%S3", "two",
  // "three"} the first step puts a "%S3" ahead of the template's own, so "three" lands in the file
  // type and the last "%S3" remains.
  const Case Cases[] = {
      {lsInvalidValueFor, {"BitCountNum"}, "Invalid value for BitCountNum"},
      {lsSaveColorResChange,
       {"Truevision Targa", "16 colors", "256 colors"},
       "The graphic cannot be saved to a Truevision Targa file with the current color resolution "
       "(16 colors).\r\rThe graphic will be saved with a different color resolution (256 colors)."},
      {lsSaveColorResCannot,
       {"Portable Bitmap", "256 colors"},
       "The graphic cannot be saved with to a Portable Bitmap file with the current color "
       "resolution (256 colors)"},
      {lsUnknownFileExtension, {""}, "Unknown file extension \"\""},
      {lsUnknownFileExtension, {"tga"}, "Unknown file extension \"tga\""},
      // A value holding a later placeholder: the first "%S2" is now the one
      // inside S1's value, so that one is filled and the template's stays.
      {lsSaveColorResCannot,
       {"A%S2B", "X"},
       "The graphic cannot be saved with to a AXB file with the current color resolution (%S2)"},
      {lsSaveColorResChange,
       {"%S3", "two", "three"},
       "The graphic cannot be saved to a three file with the current color resolution (two)."
       "\r\rThe graphic will be saved with a different color resolution (%S3)."},
      // An earlier placeholder in a value stays as it is.
      {lsInvalid, {"%S1"}, "%S1 invalid"},
      // Placeholders the text does not hold are ignored.
      {lsNoPalette, {"a", "b", "c"}, "No palette"},
      {lsIsEmpty, {"a", "b", "c"}, "a is empty"},
      // Fewer values than placeholders leave the rest untouched.
      {lsSaveColorResChange,
       {"Bitmap"},
       "The graphic cannot be saved to a Bitmap file with the current color resolution (%S2)."
       "\r\rThe graphic will be saved with a different color resolution (%S3)."},
  };
  for (const auto &C : Cases) {
    std::string Got;
    // The number of values picks the function under test. A case must hold one to three values,
    // since the default branch reads Values[2].
    switch (C.Values.size()) {
    case 1:
      Got = PGLangStrS1(C.Number, C.Values[0]);
      break;
    case 2:
      Got = PGLangStrS12(C.Number, C.Values[0], C.Values[1]);
      break;
    default:
      Got = PGLangStrS123(C.Number, C.Values[0], C.Values[1], C.Values[2]);
      break;
    }
    EXPECT_EQ(Got, C.Expected) << "message " << C.Number;
  }
}

TEST(PGLangStr, LanguageColumns) {
  struct Case {
    uint8_t Language;
    int32_t Number;
    std::string Expected;
  };
  // A row is language, message number and text. Column 5 is blank except for message 25, and
  // languages 6 and 255 lie beyond the columns, where the result is an empty string.
  const Case Cases[] = {
      {0, 1, "X, Y index out of range"},
      {1, 1, "X, Y Index außerhalb des zulässigen Bereiches"},
      {2, 1, "Valeurs de X, Y hors bornes"},
      {3, 1, "X, Y index buiten het toegestane bereik"},
      {4, 1, "Valores de x e y fuera de rango"},
      {0, 2, "No palette"},
      {1, 2, "Keine Palette"},
      {2, 2, "Pas de palette"},
      {3, 2, "Geen palet"},
      {4, 2, "No paleta"},
      {5, 2, ""},
      {0, 21, "Negative height"},
      {1, 21, "Nagative Höhe"},
      {2, 21, "Hauteur négative"},
      {3, 21, "Negatieve hoogte"},
      {4, 21, "Altura negativa"},
      {0, 28, "Warning"},
      {1, 28, "Warnung"},
      {2, 28, "Avertissement"},
      {3, 28, "Waarschuwing"},
      {4, 28, "Atención"},
      {0, 29, "Operation aborted on user request"},
      {1, 29, "Vorgang auf Anwender-Wunsch abgebrochen"},
      {2, 29, "Opération abandonnée par l'utilisateur."},
      {3, 29, "Voortgang door de gebruiker onderbroken"},
      {4, 29, "Operación interrumpida por el usuario"},
      {0, 43, "Cancel"},
      {1, 43, "Abbruch"},
      {2, 43, "Annuler"},
      {3, 43, "Annuleren"},
      {4, 43, "Cancelar"},
      {5, 25, "Image files"},
      {0, 25, "Image files"},
      {0, 82, "\xC2\xB1"},
      {0, 83, "\xC2\xB0"},
      {0, 0, ""},
      {0, 84, ""},
      {6, 2, ""},
      {255, 25, ""},
  };
  for (const auto &C : Cases) {
    // Built inside the loop, so the language is back at 0 before the next row begins.
    LanguageGuard Guard(C.Language);
    EXPECT_EQ(PGLangStr(C.Number), C.Expected)
        << "language " << int(C.Language) << ", message " << C.Number;
  }
  // A number outside the table has no text rather than reading past it.
  EXPECT_EQ(PGLangStr(-1), "");
  // The entries run from 0 to 84, so 85 is the first number past the end and catches a bound that
  // is off by one.
  EXPECT_EQ(PGLangStr(85), "");
  // The filling functions must keep the same bounds. The text found is empty and holds no
  // placeholder, so the value is dropped.
  EXPECT_EQ(PGLangStrS1(1000, "x"), "");
}

// The same call gives English, German and English again, so no text may be kept from an earlier
// language. The first line relies on the language being 0 on entry, which is what LanguageGuard
// leaves behind.
TEST(PGLangStr, LanguageTakesEffectAtOnce) {
  EXPECT_EQ(PGLangStrS1(lsIsEmpty, "Liste"), "Liste is empty");
  {
    LanguageGuard Guard(1);
    EXPECT_EQ(PGLangStrS1(lsIsEmpty, "Liste"), "Liste ist leer");
  }
  EXPECT_EQ(PGLangStrS1(lsIsEmpty, "Liste"), "Liste is empty");
}

// Every translation must carry the English text's placeholders in the same
// order, or a filled message would lose or misplace a value.
TEST(PGLangStrEntries, TranslationsAreCompleteAndKeepPlaceholders) {
  for (int I = 0; I < PGLangStrCount; ++I) {
    const auto &E = PGLangStrEntries[I];
    // A message number doubles as its position in the table. ASSERT stops at the first mismatch,
    // because the numbers in later failure messages would then point at the wrong entries.
    ASSERT_EQ(E.Number, I);
    // A text may be a null pointer, and building a std::string from null is undefined, so null is
    // read as empty.
    const std::string English = E.Text[0] ? E.Text[0] : "";
    for (int L = 0; L < PGLangCount; ++L) {
      const std::string Text = E.Text[L] ? E.Text[L] : "";
      EXPECT_TRUE(IsValidUtf8(Text)) << "message " << I << ", language " << L;
      // This column has to leave the loop early, since its blanks would fail the completeness
      // check below.
      if (L == 5) {
        EXPECT_EQ(Text, I == lsImageFiles ? "Image files" : "") << "message " << I;
        continue;
      }
      // The first and last entries are blank ends of the table. They must stay empty, so they too
      // skip the check for missing text.
      if (I == 0 || I == lsLast) {
        EXPECT_EQ(Text, "") << "message " << I << ", language " << L;
        continue;
      }
      EXPECT_FALSE(Text.empty()) << "message " << I << ", language " << L;
      // The lists are compared with their order, so a translation with "%S2" ahead of "%S1" fails
      // even though it holds both.
      EXPECT_EQ(Placeholders(Text), Placeholders(English)) << "message " << I << ", language " << L;
      // Line breaks belong to the layout of message 17 only.
      EXPECT_EQ(std::count(Text.begin(), Text.end(), '\r'),
                std::count(English.begin(), English.end(), '\r'))
          << "message " << I << ", language " << L;
    }
  }
}

TEST(PGLangStrEntries, StartupCheck) {
  EXPECT_NO_THROW(CheckLangStrEntries());

  // The check takes a table and a count, so the damage is done to a copy and the table used by the
  // other tests stays intact.
  std::vector<TPGLangStrEntry> Doctored(PGLangStrEntries, PGLangStrEntries + PGLangStrCount);
  Doctored[7].Number = 8;
  Doctored[30].Number = 2; // only the first difference is reported
  try {
    CheckLangStrEntries(Doctored.data(), PGLangStrCount);
    FAIL() << "doctored table passed";
  } catch (const EPixelGraphic &E) {
    // The position comes first and the number found there second: entry 7 carries 8. Entry 30 is
    // wrong as well but must not appear.
    EXPECT_EQ(std::string(E.what()), "PGLangStrEntries order wrong 7 and 8 are not identical");
  }

  // A fresh copy undoes the changes to 7 and 30; otherwise the check would stop at 7 and never
  // reach the entry changed next.
  Doctored = {PGLangStrEntries, PGLangStrEntries + PGLangStrCount};
  // Position 84 is the last one, so a loop that ended one entry early would let this table pass.
  Doctored[84].Number = 1234;
  try {
    CheckLangStrEntries(Doctored.data(), PGLangStrCount);
    FAIL() << "doctored table passed";
  } catch (const EPixelGraphic &E) {
    EXPECT_EQ(std::string(E.what()), "PGLangStrEntries order wrong 84 and 1234 are not identical");
  }
}

namespace {

enum Outcome { GoesOn, Throws };

// One row for the tests of reader and colour resolution warnings. Where no box is expected, Answer
// is set against the expected outcome (false for pgwaIgnore, true for pgwaRaise), so code that
// consulted it would be noticed.
struct WarningCase {
  TPGWarningAction Action;
  bool Answer;          // what the box answers: true for OK
  size_t ExpectedBoxes; // boxes shown
  // Compared only when a box is expected; in rows without one the value has no effect.
  bool ExpectedWithCancel;
  Outcome Expected;
  std::string ExpectedMessage; // of the exception, when it throws
};

} // namespace

TEST(PGWarning, ReaderReactions) {
  const std::string Text = "Premature end of JPEG file";
  const WarningCase Cases[] = {
      {pgwaIgnore, false, 0, false, GoesOn, ""},
      {pgwaOKBox, true, 1, false, GoesOn, ""},
      // A box with only OK goes on whatever comes back from it.
      {pgwaOKBox, false, 1, false, GoesOn, ""},
      {pgwaOKCancelBox, true, 1, true, GoesOn, ""},
      {pgwaOKCancelBox, false, 1, true, Throws, "JPG: Operation aborted on user request"},
      {pgwaRaise, true, 0, false, Throws, "JPG: Premature end of JPEG file"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE("action " + std::to_string(C.Action) + ", answer " + std::to_string(C.Answer));
    // A new hook for each row starts with an empty Calls, so the count below belongs to this
    // action alone.
    ScopedAnswer Hook(C.Answer);
    if (C.Expected == GoesOn) {
      EXPECT_NO_THROW(PGReaderWarning<EPGJPGFileFormatReaderWriter>(C.Action, "JPG", Text));
    } else {
      try {
        PGReaderWarning<EPGJPGFileFormatReaderWriter>(C.Action, "JPG", Text);
        // ADD_FAILURE records the failure and carries on, where FAIL would return and leave the
        // box checks and remaining rows undone.
        ADD_FAILURE() << "went on";
      } catch (const EPGJPGFileFormatReaderWriter &E) {
        // The exception text is the format name, a colon and the reason. After Cancel the reason
        // is message 29; with pgwaRaise it is the warning text itself.
        EXPECT_EQ(std::string(E.what()), C.ExpectedMessage);
      }
    }
    // ASSERT is needed because Calls[0] is read next, which is undefined on an empty vector.
    ASSERT_EQ(Hook.Calls.size(), C.ExpectedBoxes);
    if (C.ExpectedBoxes) {
      EXPECT_EQ(Hook.Calls[0].Caption, "JPG Warning");
      EXPECT_EQ(Hook.Calls[0].Text, Text);
      EXPECT_EQ(Hook.Calls[0].WithCancel, C.ExpectedWithCancel);
    }
  }
}

// The caption word and the abort reason come from the message table and turn German, as messages
// 28 and 29. The format name in front of them stays as passed.
TEST(PGWarning, ReaderTextsFollowLanguage) {
  LanguageGuard Guard(1);
  ScopedAnswer Hook(false);
  try {
    PGReaderWarning<EPGPNGFileFormatReaderWriter>(pgwaOKCancelBox, "PNG", "iCCP: bad profile");
    ADD_FAILURE() << "went on";
  } catch (const EPGPNGFileFormatReaderWriter &E) {
    EXPECT_EQ(std::string(E.what()), "PNG: Vorgang auf Anwender-Wunsch abgebrochen");
  }
  ASSERT_EQ(Hook.Calls.size(), 1u);
  EXPECT_EQ(Hook.Calls[0].Caption, "PNG Warnung");
}

// The box and the exception use different messages: the box names both colour resolutions, the
// refusal just the current one. Cancel and pgwaRaise end in the same refusal, unlike a reader
// warning, where Cancel reports an abort by the user.
TEST(PGWarning, SaveColorResReactions) {
  const std::string BoxText =
      "The graphic cannot be saved to a Truevision Targa file with the current color resolution "
      "(16 colors).\r\rThe graphic will be saved with a different color resolution (256 colors).";
  const std::string Refusal = "The graphic cannot be saved with to a Truevision Targa file with "
                              "the current color resolution (16 colors)";
  const WarningCase Cases[] = {
      {pgwaIgnore, false, 0, false, GoesOn, ""},
      {pgwaOKBox, true, 1, false, GoesOn, ""},
      {pgwaOKCancelBox, true, 1, true, GoesOn, ""},
      {pgwaOKCancelBox, false, 1, true, Throws, Refusal},
      {pgwaRaise, true, 0, false, Throws, Refusal},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE("action " + std::to_string(C.Action) + ", answer " + std::to_string(C.Answer));
    ScopedAnswer Hook(C.Answer);
    if (C.Expected == GoesOn) {
      EXPECT_NO_THROW(
          PGSaveColorResWarning(C.Action, "Truevision Targa", "16 colors", "256 colors"));
    } else {
      try {
        PGSaveColorResWarning(C.Action, "Truevision Targa", "16 colors", "256 colors");
        ADD_FAILURE() << "went on";
      } catch (const EPGCannotWriteColorRes &E) {
        EXPECT_EQ(std::string(E.what()), C.ExpectedMessage);
      }
    }
    ASSERT_EQ(Hook.Calls.size(), C.ExpectedBoxes);
    if (C.ExpectedBoxes) {
      // This caption has no format name in front, as the box text already names the file type.
      EXPECT_EQ(Hook.Calls[0].Caption, "Warning");
      EXPECT_EQ(Hook.Calls[0].Text, BoxText);
      EXPECT_EQ(Hook.Calls[0].WithCancel, C.ExpectedWithCancel);
    }
  }
}

TEST(PGWarning, GeneralHelper) {
  // The reason reaches the caller's abort, and an abort that forgets to
  // throw still stops the operation.
  ScopedAnswer Hook(false);
  std::vector<TPGWarningAbort> Reasons;
  // Record returns normally on purpose: the EPixelGraphic expected below must then come from
  // PGWarning itself.
  const auto Record = [&](TPGWarningAbort Reason) { Reasons.push_back(Reason); };
  EXPECT_THROW(PGWarning(pgwaOKCancelBox, "TIFF-Warning", "text", Record), EPixelGraphic);
  EXPECT_THROW(PGWarning(pgwaRaise, "TIFF-Warning", "text", Record), EPixelGraphic);
  // An action beyond the four must stop the operation too, even with no abort function to call.
  EXPECT_THROW(PGWarning(static_cast<TPGWarningAction>(7), "c", "t", nullptr), EPixelGraphic);
  // Two reasons in call order show that the callback ran once for Cancel and once for pgwaRaise.
  EXPECT_EQ(Reasons, (std::vector<TPGWarningAbort>{pgwbCancel, pgwbRaise}));
  // Of the three calls above, the first alone opens a box.
  ASSERT_EQ(Hook.Calls.size(), 1u);
  EXPECT_EQ(Hook.Calls[0].Caption, "TIFF-Warning");

  // Preset to the other reason, so that pgwbCancel afterwards proves the function wrote it.
  TPGWarningAbort Reason = pgwbRaise;
  EXPECT_FALSE(PGWarningGoesOn(pgwaOKCancelBox, "c", "t", &Reason));
  EXPECT_EQ(Reason, pgwbCancel);
  // The reason pointer may be left out.
  EXPECT_TRUE(PGWarningGoesOn(pgwaIgnore, "c", "t"));
}

TEST(PGWarning, BoxHookOfTheCore) {
  // A program without windows answers the core's boxes itself...
  std::vector<std::tuple<std::string, std::string, bool>> Seen;
  // Back is declared after Seen and so destroyed before it. The hook refers to Seen, and this
  // order removes it while Seen still exists.
  struct PutBack {
    TPGWarningBoxHook Previous;
    ~PutBack() { SetPGWarningBoxHook(std::move(Previous)); }
  } Back{SetPGWarningBoxHook([&](const std::string &C, const std::string &T, bool Cancel) {
    Seen.emplace_back(C, T, Cancel);
    return false;
  })};
  TPGWarningAbort Reason = pgwbRaise;
  // The hook answers false, yet a box with OK alone goes on; the same answer stops the OK/Cancel
  // box below.
  EXPECT_TRUE(PGWarningGoesOn(pgwaOKBox, "c1", "t1"));
  EXPECT_FALSE(PGWarningGoesOn(pgwaOKCancelBox, "c2", "t2", &Reason));
  EXPECT_EQ(Reason, pgwbCancel);
  EXPECT_EQ(Seen, (std::vector<std::tuple<std::string, std::string, bool>>{{"c1", "t1", false},
                                                                           {"c2", "t2", true}}));

  // ...and without any hook the text goes to stderr and the work goes on.
  SetPGWarningBoxHook(nullptr);
  testing::internal::CaptureStderr();
  // With nobody to ask, even an OK/Cancel box counts as accepted. A lone "\r" becomes one line
  // feed and "\r\n" becomes one, not two, so "one\r\rtwo" keeps its blank line.
  EXPECT_TRUE(PGWarningGoesOn(pgwaOKCancelBox, "TIFF-Warning", "one\r\rtwo\r\nthree"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "TIFF-Warning: one\n\ntwo\nthree\n");
}
