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
  // Does not remember the language it replaces: the destructor sets 0, so an inner guard would end
  // an outer one's language too.
  explicit LanguageGuard(uint8_t Language) { MessageLanguage = Language; }
  ~LanguageGuard() { MessageLanguage = 0; }
};

// One box as the hook saw it. Text comes before Caption here, while the hook receives Caption
// first, so keep the order in mind when filling it.
struct BoxCall {
  std::string Text, Caption;
  bool WithCancel;
};

// Answers every warning box of the core with Ok (true: OK pressed) and
// records what was asked.
struct ScopedAnswer {
  // SetPGWarningBoxHook hands back the hook it replaces, which is kept for the destructor. The
  // lambda holds this object's address, so the object must stay where it is while the hook is
  // installed.
  explicit ScopedAnswer(bool Ok) {
    Previous = SetPGWarningBoxHook(
        [this, Ok](const std::string &Caption, const std::string &Text, bool WithCancel) {
          Calls.push_back({Text, Caption, WithCancel});
          return Ok;
        });
  }
  // Puts the earlier hook back even when an ASSERT leaves the test early, so no later warning
  // calls into a destroyed object.
  ~ScopedAnswer() { SetPGWarningBoxHook(std::move(Previous)); }
  std::vector<BoxCall> Calls;
  TPGWarningBoxHook Previous;
};

// The placeholders of a text in the order they appear.
std::vector<std::string> Placeholders(const std::string &Text) {
  std::vector<std::string> result;
  // Takes "%S" and the character after it without checking that it is a digit: "%S1 and %S2" gives
  // {"%S1", "%S2"}. The search resumes behind the "%S" just found, so repeated placeholders are
  // listed each time.
  for (size_t pos = Text.find("%S"); pos != std::string::npos; pos = Text.find("%S", pos + 2))
    result.push_back(Text.substr(pos, 3));
  return result;
}

// Checks the pattern of lead and continuation bytes, not the range of the code points. An empty
// string is valid.
bool IsValidUtf8(const std::string &S) {
  for (size_t i = 0; i < S.size();) {
    const auto c = static_cast<unsigned char>(S[i]);
    // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is
    // 14, so three. A stray continuation byte such as 0x80 matches none and yields 0.
    const int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The length check comes before the loop below, so a sequence cut off at the end of the string
    // is refused without reading past it.
    if (len == 0 || i + len > S.size()) return false;
    for (int k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(S[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

} // namespace

TEST(PGLangStr, PlaceholderSubstitution) {
  struct Case {
    int32_t Number;
    // The number of values also picks the function under test: one, two or three.
    std::vector<std::string> Values;
    std::string Expected;
  };
  // The placeholders are filled in the order S1, S2, S3, each at its first occurrence only. With
  // {"%S3", "two", "three"} the first value puts a "%S3" ahead of the template's own, so "three"
  // lands there and the later "%S3" remains.
  const Case cases[] = {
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
  for (const auto &c : cases) {
    std::string got;
    // Every row needs one to three values; an empty list would reach the default branch and index
    // past its end.
    switch (c.Values.size()) {
    case 1:
      got = PGLangStrS1(c.Number, c.Values[0]);
      break;
    case 2:
      got = PGLangStrS12(c.Number, c.Values[0], c.Values[1]);
      break;
    default:
      got = PGLangStrS123(c.Number, c.Values[0], c.Values[1], c.Values[2]);
      break;
    }
    EXPECT_EQ(got, c.Expected) << "message " << c.Number;
  }
}

// Samples the table by language and number. Languages 0 to 4 have full texts, 5 has one only for
// message 25, and 6 and 255 lie beyond the columns and must give an empty string.
TEST(PGLangStr, LanguageColumns) {
  struct Case {
    uint8_t Language;
    int32_t Number;
    std::string Expected;
  };
  const Case cases[] = {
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
  for (const auto &c : cases) {
    // Lives for one row, so each case starts from language 0 whatever the row before it chose.
    LanguageGuard guard(c.Language);
    EXPECT_EQ(PGLangStr(c.Number), c.Expected)
        << "language " << int(c.Language) << ", message " << c.Number;
  }
  // A number outside the table has no text rather than reading past it.
  EXPECT_EQ(PGLangStr(-1), "");
  // The highest number in the table is 84, so this is the first one past its end.
  EXPECT_EQ(PGLangStr(85), "");
  // An unknown number gives an empty template, and filling that leaves it empty instead of
  // returning the value.
  EXPECT_EQ(PGLangStrS1(1000, "x"), "");
}

TEST(PGLangStr, LanguageTakesEffectAtOnce) {
  EXPECT_EQ(PGLangStrS1(lsIsEmpty, "Liste"), "Liste is empty");
  {
    // The guard ends with this block, so the last expectation sees English again. The same call
    // giving different texts shows that the language is read at each call and not cached.
    LanguageGuard guard(1);
    EXPECT_EQ(PGLangStrS1(lsIsEmpty, "Liste"), "Liste ist leer");
  }
  EXPECT_EQ(PGLangStrS1(lsIsEmpty, "Liste"), "Liste is empty");
}

// Every translation must carry the English text's placeholders in the same
// order, or a filled message would lose or misplace a value.
TEST(PGLangStrEntries, TranslationsAreCompleteAndKeepPlaceholders) {
  for (int i = 0; i < PGLangStrCount; ++i) {
    const auto &e = PGLangStrEntries[i];
    // The checks below use i as the message number, so a row out of place stops the test here
    // instead of blaming the wrong message.
    ASSERT_EQ(e.Number, i);
    // A table cell may be a null pointer, from which a std::string must not be built; it counts as
    // an empty text.
    const std::string english = e.Text[0] ? e.Text[0] : "";
    for (int l = 0; l < PGLangCount; ++l) {
      const std::string text = e.Text[l] ? e.Text[l] : "";
      EXPECT_TRUE(IsValidUtf8(text)) << "message " << i << ", language " << l;
      // Column 5 is blank apart from the image files text, so it is compared exactly and skips the
      // completeness checks, which it would fail.
      if (l == 5) {
        EXPECT_EQ(text, i == lsImageFiles ? "Image files" : "") << "message " << i;
        continue;
      }
      // The first and last rows hold no text in any language, so they too must leave before the
      // check for empty texts.
      if (i == 0 || i == lsLast) {
        EXPECT_EQ(text, "") << "message " << i << ", language " << l;
        continue;
      }
      EXPECT_FALSE(text.empty()) << "message " << i << ", language " << l;
      // Compares count, order and numbering at once. For language 0 the English text meets itself,
      // so only the checks for UTF-8 and for empty text can fail there.
      EXPECT_EQ(Placeholders(text), Placeholders(english)) << "message " << i << ", language " << l;
      // Line breaks belong to the layout of message 17 only.
      EXPECT_EQ(std::count(text.begin(), text.end(), '\r'),
                std::count(english.begin(), english.end(), '\r'))
          << "message " << i << ", language " << l;
    }
  }
}

TEST(PGLangStrEntries, StartupCheck) {
  EXPECT_NO_THROW(CheckLangStrEntries());

  // Works on a copy, so the table the other tests read stays intact.
  std::vector<TPGLangStrEntry> doctored(PGLangStrEntries, PGLangStrEntries + PGLangStrCount);
  // The report names the index first and the number found there second, hence "7 and 8" below.
  doctored[7].Number = 8;
  doctored[30].Number = 2; // only the first difference is reported
  try {
    CheckLangStrEntries(doctored.data(), PGLangStrCount);
    FAIL() << "doctored table passed";
  } catch (const EPixelGraphic &e) {
    EXPECT_EQ(std::string(e.what()), "PGLangStrEntries order wrong 7 and 8 are not identical");
  }

  // A fresh copy undoes both changes above; otherwise row 7 would be reported again.
  doctored = {PGLangStrEntries, PGLangStrEntries + PGLangStrCount};
  // This is the last row, so the check has to run to the very end of the table to notice it.
  doctored[84].Number = 1234;
  try {
    CheckLangStrEntries(doctored.data(), PGLangStrCount);
    FAIL() << "doctored table passed";
  } catch (const EPixelGraphic &e) {
    EXPECT_EQ(std::string(e.what()), "PGLangStrEntries order wrong 84 and 1234 are not identical");
  }
}

namespace {

enum Outcome { GoesOn, Throws };

// One row of the two reaction tests below: the action and the answer go in, the other fields say
// what must come out.
struct WarningCase {
  TPGWarningAction Action;
  bool Answer;          // what the box answers: true for OK
  size_t ExpectedBoxes; // boxes shown
  // Compared only when a box is expected; in rows without one its value has no effect.
  bool ExpectedWithCancel;
  Outcome Expected;
  std::string ExpectedMessage; // of the exception, when it throws
};

} // namespace

// Runs each action through the reader helper. A refused box reports the user's abort, while
// pgwaRaise shows no box and reports the warning text itself; both messages start with the format
// name.
TEST(PGWarning, ReaderReactions) {
  const std::string text = "Premature end of JPEG file";
  const WarningCase cases[] = {
      {pgwaIgnore, false, 0, false, GoesOn, ""},
      {pgwaOKBox, true, 1, false, GoesOn, ""},
      // A box with only OK goes on whatever comes back from it.
      {pgwaOKBox, false, 1, false, GoesOn, ""},
      {pgwaOKCancelBox, true, 1, true, GoesOn, ""},
      {pgwaOKCancelBox, false, 1, true, Throws, "JPG: Operation aborted on user request"},
      {pgwaRaise, true, 0, false, Throws, "JPG: Premature end of JPEG file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("action " + std::to_string(c.Action) + ", answer " + std::to_string(c.Answer));
    // Made anew for each row, so the recorded calls start at zero.
    ScopedAnswer hook(c.Answer);
    if (c.Expected == GoesOn) {
      EXPECT_NO_THROW(PGReaderWarning<EPGJPGFileFormatReaderWriter>(c.Action, "JPG", text));
    } else {
      try {
        PGReaderWarning<EPGJPGFileFormatReaderWriter>(c.Action, "JPG", text);
        // ADD_FAILURE does not leave the test as FAIL would, so the box checks below still run. An
        // exception of an unrelated type is not caught here and fails the test as well.
        ADD_FAILURE() << "went on";
      } catch (const EPGJPGFileFormatReaderWriter &e) {
        EXPECT_EQ(std::string(e.what()), c.ExpectedMessage);
      }
    }
    // Must be an ASSERT: the lines below read Calls[0], which does not exist if no box was shown.
    ASSERT_EQ(hook.Calls.size(), c.ExpectedBoxes);
    if (c.ExpectedBoxes) {
      // Built from the format name and the translated word for a warning, message 28; the language
      // test below expects "PNG Warnung" for the same reason.
      EXPECT_EQ(hook.Calls[0].Caption, "JPG Warning");
      EXPECT_EQ(hook.Calls[0].Text, text);
      EXPECT_EQ(hook.Calls[0].WithCancel, c.ExpectedWithCancel);
    }
  }
}

// The caption and the abort message come from the message table and so change with the language.
// After a cancel the reader's own text does not appear in the exception.
TEST(PGWarning, ReaderTextsFollowLanguage) {
  LanguageGuard guard(1);
  ScopedAnswer hook(false);
  try {
    PGReaderWarning<EPGPNGFileFormatReaderWriter>(pgwaOKCancelBox, "PNG", "iCCP: bad profile");
    ADD_FAILURE() << "went on";
  } catch (const EPGPNGFileFormatReaderWriter &e) {
    EXPECT_EQ(std::string(e.what()), "PNG: Vorgang auf Anwender-Wunsch abgebrochen");
  }
  ASSERT_EQ(hook.Calls.size(), 1u);
  EXPECT_EQ(hook.Calls[0].Caption, "PNG Warnung");
}

// Differs from the reader warnings in two ways: the caption carries no format name, and cancelling
// gives the same refusal as pgwaRaise instead of the user abort message.
TEST(PGWarning, SaveColorResReactions) {
  const std::string boxText =
      "The graphic cannot be saved to a Truevision Targa file with the current color resolution "
      "(16 colors).\r\rThe graphic will be saved with a different color resolution (256 colors).";
  // Names only the format and the current resolution; the new resolution appears in the box text
  // alone, since no conversion takes place after a refusal.
  const std::string refusal = "The graphic cannot be saved with to a Truevision Targa file with "
                              "the current color resolution (16 colors)";
  const WarningCase cases[] = {
      {pgwaIgnore, false, 0, false, GoesOn, ""},
      {pgwaOKBox, true, 1, false, GoesOn, ""},
      {pgwaOKCancelBox, true, 1, true, GoesOn, ""},
      {pgwaOKCancelBox, false, 1, true, Throws, refusal},
      {pgwaRaise, true, 0, false, Throws, refusal},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("action " + std::to_string(c.Action) + ", answer " + std::to_string(c.Answer));
    ScopedAnswer hook(c.Answer);
    if (c.Expected == GoesOn) {
      EXPECT_NO_THROW(
          PGSaveColorResWarning(c.Action, "Truevision Targa", "16 colors", "256 colors"));
    } else {
      try {
        PGSaveColorResWarning(c.Action, "Truevision Targa", "16 colors", "256 colors");
        ADD_FAILURE() << "went on";
      } catch (const EPGCannotWriteColorRes &e) {
        EXPECT_EQ(std::string(e.what()), c.ExpectedMessage);
      }
    }
    ASSERT_EQ(hook.Calls.size(), c.ExpectedBoxes);
    if (c.ExpectedBoxes) {
      EXPECT_EQ(hook.Calls[0].Caption, "Warning");
      EXPECT_EQ(hook.Calls[0].Text, boxText);
      EXPECT_EQ(hook.Calls[0].WithCancel, c.ExpectedWithCancel);
    }
  }
}

TEST(PGWarning, GeneralHelper) {
  // The reason reaches the caller's abort, and an abort that forgets to
  // throw still stops the operation.
  ScopedAnswer hook(false);
  std::vector<TPGWarningAbort> reasons;
  // Returns normally on purpose: PGWarning must then throw EPixelGraphic itself, so that the
  // caller never carries on after a refusal.
  const auto record = [&](TPGWarningAbort Reason) { reasons.push_back(Reason); };
  EXPECT_THROW(PGWarning(pgwaOKCancelBox, "TIFF-Warning", "text", record), EPixelGraphic);
  EXPECT_THROW(PGWarning(pgwaRaise, "TIFF-Warning", "text", record), EPixelGraphic);
  // An action outside the known ones stops the operation too, even with no abort function to call.
  EXPECT_THROW(PGWarning(static_cast<TPGWarningAction>(7), "c", "t", nullptr), EPixelGraphic);
  EXPECT_EQ(reasons, (std::vector<TPGWarningAbort>{pgwbCancel, pgwbRaise}));
  // Of the three calls above only the one with pgwaOKCancelBox shows a box.
  ASSERT_EQ(hook.Calls.size(), 1u);
  EXPECT_EQ(hook.Calls[0].Caption, "TIFF-Warning");

  // Starts as the other reason, so the check for pgwbCancel proves that the call wrote it.
  TPGWarningAbort reason = pgwbRaise;
  EXPECT_FALSE(PGWarningGoesOn(pgwaOKCancelBox, "c", "t", &reason));
  EXPECT_EQ(reason, pgwbCancel);
  // The reason pointer may be left out.
  EXPECT_TRUE(PGWarningGoesOn(pgwaIgnore, "c", "t"));
}

TEST(PGWarning, BoxHookOfTheCore) {
  // A program without windows answers the core's boxes itself...
  std::vector<std::tuple<std::string, std::string, bool>> seen;
  // Holds the hook that was installed before the test and restores it at the end, even though the
  // test later replaces its own hook with none. The vector seen is declared first, so it outlives
  // the hook that writes to it.
  struct PutBack {
    TPGWarningBoxHook Previous;
    ~PutBack() { SetPGWarningBoxHook(std::move(Previous)); }
  } back{SetPGWarningBoxHook([&](const std::string &C, const std::string &T, bool Cancel) {
    seen.emplace_back(C, T, Cancel);
    return false;
  })};
  TPGWarningAbort reason = pgwbRaise;
  // The hook answers false here as well, but a box with only OK goes on regardless.
  EXPECT_TRUE(PGWarningGoesOn(pgwaOKBox, "c1", "t1"));
  EXPECT_FALSE(PGWarningGoesOn(pgwaOKCancelBox, "c2", "t2", &reason));
  EXPECT_EQ(reason, pgwbCancel);
  EXPECT_EQ(seen, (std::vector<std::tuple<std::string, std::string, bool>>{{"c1", "t1", false},
                                                                           {"c2", "t2", true}}));

  // ...and without any hook the text goes to stderr and the work goes on.
  SetPGWarningBoxHook(nullptr);
  testing::internal::CaptureStderr();
  // With nobody to ask, even the box with Cancel counts as accepted.
  EXPECT_TRUE(PGWarningGoesOn(pgwaOKCancelBox, "TIFF-Warning", "one\r\rtwo\r\nthree"));
  // A lone "\r" and a "\r\n" pair each become one "\n", so "\r\r" gives an empty line and "\r\n"
  // does not. The caption goes in front and a line end is added.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "TIFF-Warning: one\n\ntwo\nthree\n");
}
