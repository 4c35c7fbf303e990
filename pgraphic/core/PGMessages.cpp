// The message table and its lookup. Columns: English, German, French, Dutch,
// Spanish and a sixth column that only names the image files.
#include "pgraphic/core/PGMessages.h"

#include "pgraphic/core/PGExceptions.h"

// Turns message numbers into text in the current language and fills in up to three values.
// MessageLanguage is the state the lookups share: it picks the column, 0 being English, and is
// read afresh at each lookup, so a change shows from the next call on. PGLangStr does the lookup,
// and the S1, S12 and S123 forms build on one another, each replacing one more placeholder in the
// text it gets back. The lookup goes by position in the table, so the rows must stand in the order
// of their numbers; CheckLangStrEntries tests that and throws when it does not hold.
uint8_t MessageLanguage = 0;

// clang-format off
const TPGLangStrEntry PGLangStrEntries[PGLangStrCount] = {
  {0, {"", "", "", "", "", ""}},
  {1, {"X, Y index out of range",
       "X, Y Index außerhalb des zulässigen Bereiches",
       "Valeurs de X, Y hors bornes",
       "X, Y index buiten het toegestane bereik",
       "Valores de x e y fuera de rango", ""}},
  {2, {"No palette", "Keine Palette", "Pas de palette", "Geen palet", "No paleta", ""}},
  {3, {"Invalid palette index", "Ungültiger Paletten-Index", "Index de palette invalide",
       "Ongeldige paletindex", "Índice de paleta no válido", ""}},
  {4, {"Unknown clipboard format", "Unbekanntes Zwischenablage-Format",
       "Format de presse-papiers inconnu", "Onbekend klembordformaat",
       "Formato de portapapeles desconocido", ""}},
  {5, {"Invalid temporary file", "Ungültige temporäre Datei", "Fichier temporaire invalide",
       "Ongeldig tijdelijk bestand", "Archivo temporal no válido", ""}},
  {6, {"Unknown file format", "Unbekanntes Dateiformat", "Format de fichier inconnu",
       "Onbekend bestandsformaat", "Formato de archivo desconocido", ""}},
  {7, {"%S1 invalid", "%S1 ungültig", "%S1 invalide", "%S1 ongeldig", "%S1 no válido", ""}},
  {8, {"black and white", "schwarz-weiß", "noir et blanc", "zwart-wit", "blanco y negro", ""}},
  {9, {"2 colors", "2 Farben", "2 couleurs", "2 kleuren", "2 colores", ""}},
  {10, {"16 shades of gray", "16 Graustufen", "16 niveaux de gris", "16 grijstinten",
        "16 tonos de gris", ""}},
  {11, {"16 system colors", "16 Systemfarben", "16 couleurs système", "16 systeemkleuren",
        "16 colores del sistema", ""}},
  {12, {"16 colors", "16 Farben", "16 couleurs", "16 kleuren", "16 colores", ""}},
  {13, {"256 shades of gray", "256 Graustufen", "256 niveaux de gris", "256 grijstinten",
        "256 tonos de gris", ""}},
  {14, {"256 colors", "256 Farben", "256 couleurs", "256 kleuren", "256 colores", ""}},
  {15, {"16.7 million colors", "16,7 Millionen Farben", "16,7 millions de couleurs",
        "16,7 miljoen kleuren", "16,7 millones de colores", ""}},
  {16, {"%S1 is empty", "%S1 ist leer", "%S1 est vide", "%S1 is leeg", "%S1 está vacío", ""}},
  {17, {"The graphic cannot be saved to a %S1 file with the current color resolution (%S2)."
        "\r\rThe graphic will be saved with a different color resolution (%S3).",
        "Die Grafik kann nicht als %S1-Datei mit der aktuellen Farbauflösung (%S2) "
        "gespeichert werden.\r\rDie Grafik wird mit einer anderen Farbauflösung (%S3) "
        "gespeichert.",
        "L'image ne peut pas être enregistrée dans un fichier %S1 avec la résolution de "
        "couleurs actuelle (%S2).\r\rL'image sera enregistrée avec une autre résolution de "
        "couleurs (%S3).",
        "De afbeelding kan niet als %S1-bestand met de huidige kleurresolutie (%S2) worden "
        "opgeslagen.\r\rDe afbeelding wordt met een andere kleurresolutie (%S3) opgeslagen.",
        "La imagen no se puede guardar en un archivo %S1 con la resolución de color actual "
        "(%S2).\r\rLa imagen se guardará con otra resolución de color (%S3).", ""}},
  {18, {"The graphic cannot be saved with to a %S1 file with the current color resolution (%S2)",
        "Die Grafik kann nicht als %S1-Datei mit der aktuellen Farbauflösung (%S2) "
        "gespeichert werden",
        "L'image ne peut pas être enregistrée dans un fichier %S1 avec la résolution de "
        "couleurs actuelle (%S2)",
        "De afbeelding kan niet als %S1-bestand met de huidige kleurresolutie (%S2) worden "
        "opgeslagen",
        "La imagen no se puede guardar en un archivo %S1 con la resolución de color actual "
        "(%S2)", ""}},
  {19, {"Unknown file extension \"%S1\"", "Unbekannte Dateierweiterung \"%S1\"",
        "Extension de fichier inconnue \"%S1\"", "Onbekende bestandsextensie \"%S1\"",
        "Extensión de archivo desconocida \"%S1\"", ""}},
  {20, {"Invalid value for %S1", "Ungültiger Wert für %S1", "Valeur invalide pour %S1",
        "Ongeldige waarde voor %S1", "Valor no válido para %S1", ""}},
  {21, {"Negative height", "Nagative Höhe", "Hauteur négative", "Negatieve hoogte",
        "Altura negativa", ""}},
  {22, {"Negative width", "Negative Breite", "Largeur négative", "Negatieve breedte",
        "Anchura negativa", ""}},
  {23, {"Cannot apply this filter to a source that is identical to the target",
        "Dieser Filter kann nicht auf eine Quelle angewendet werden, die mit dem Ziel "
        "identisch ist",
        "Impossible d'appliquer ce filtre à une source identique à la cible",
        "Dit filter kan niet worden toegepast op een bron die identiek is aan het doel",
        "No se puede aplicar este filtro a un origen idéntico al destino", ""}},
  {24, {"bit", "Bit", "bit", "bit", "bit", ""}},
  {25, {"Image files", "Bilddateien", "Fichiers image", "Afbeeldingsbestanden",
        "Archivos de imagen", "Image files"}},
  {26, {"All files", "Alle Dateien", "Tous les fichiers", "Alle bestanden",
        "Todos los archivos", ""}},
  {27, {"Invalid size of %S1", "Ungültige Größe von %S1", "Taille de %S1 invalide",
        "Ongeldige grootte van %S1", "Tamaño de %S1 no válido", ""}},
  {28, {"Warning", "Warnung", "Avertissement", "Waarschuwing", "Atención", ""}},
  {29, {"Operation aborted on user request", "Vorgang auf Anwender-Wunsch abgebrochen",
        "Opération abandonnée par l'utilisateur.", "Voortgang door de gebruiker onderbroken",
        "Operación interrumpida por el usuario", ""}},
  {30, {"Not supported subformat", "Nicht unterstütztes Unterformat",
        "Sous-format non pris en charge", "Niet-ondersteund subformaat",
        "Subformato no compatible", ""}},
  {31, {"%S1 failed", "%S1 fehlgeschlagen", "Échec de %S1", "%S1 mislukt", "Error en %S1", ""}},
  {32, {"Unexpected end of file", "Unerwartetes Dateiende", "Fin de fichier inattendue",
        "Onverwacht einde van bestand", "Fin de archivo inesperado", ""}},
  {33, {"Unknown subformat", "Unbekanntes Unterformat", "Sous-format inconnu",
        "Onbekend subformaat", "Subformato desconocido", ""}},
  {34, {"Not a %S1 file", "Keine %S1-Datei", "Ce n'est pas un fichier %S1", "Geen %S1-bestand",
        "No es un archivo %S1", ""}},
  {35, {"Width = 0 or Height = 0", "Breite = 0 oder Höhe = 0", "Largeur = 0 ou hauteur = 0",
        "Breedte = 0 of hoogte = 0", "Anchura = 0 o altura = 0", ""}},
  {36, {"Invalid color resolution", "Ungültige Farbauflösung",
        "Résolution de couleurs invalide", "Ongeldige kleurresolutie",
        "Resolución de color no válida", ""}},
  {37, {"Unsupported field type %S1", "Nicht unterstützter Feldtyp %S1",
        "Type de champ %S1 non pris en charge", "Niet-ondersteund veldtype %S1",
        "Tipo de campo %S1 no compatible", ""}},
  {38, {"Invalid count of bytes in row %S1", "Ungültige Anzahl von Bytes in Zeile %S1",
        "Nombre d'octets invalide dans la ligne %S1", "Ongeldig aantal bytes in rij %S1",
        "Número de bytes no válido en la fila %S1", ""}},
  {39, {"Unsupported Compression", "Nicht unterstützte Kompression",
        "Compression non prise en charge", "Niet-ondersteunde compressie",
        "Compresión no compatible", ""}},
  {40, {"Saturation=0 and Hue defined", "Sättigung=0 und Farbton definiert",
        "Saturation=0 et teinte définie", "Verzadiging=0 en tint gedefinieerd",
        "Saturación=0 y tono definido", ""}},
  {41, {"%S1 out of range", "%S1 außerhalb des zulässigen Bereiches", "%S1 hors bornes",
        "%S1 buiten het toegestane bereik", "%S1 fuera de rango", ""}},
  {42, {"OK", "OK", "OK", "OK", "Aceptar", ""}},
  {43, {"Cancel", "Abbruch", "Annuler", "Annuleren", "Cancelar", ""}},
  {44, {"RGB Filter", "RGB-Filter", "Filtre RVB", "RGB-filter", "Filtro RGB", ""}},
  {45, {"R", "R", "R", "R", "R", ""}},
  {46, {"G", "G", "V", "G", "G", ""}},
  {47, {"B", "B", "B", "B", "B", ""}},
  {48, {"CMY Filter", "CMY-Filter", "Filtre CMJ", "CMY-filter", "Filtro CMY", ""}},
  {49, {"C", "C", "C", "C", "C", ""}},
  {50, {"M", "M", "M", "M", "M", ""}},
  {51, {"Y", "Y", "J", "Y", "Y", ""}},
  {52, {"YCbCr Filter", "YCbCr-Filter", "Filtre YCbCr", "YCbCr-filter", "Filtro YCbCr", ""}},
  {53, {"Y", "Y", "Y", "Y", "Y", ""}},
  {54, {"Cb", "Cb", "Cb", "Cb", "Cb", ""}},
  {55, {"Cr", "Cr", "Cr", "Cr", "Cr", ""}},
  {56, {"HLS Filter", "HLS-Filter", "Filtre TLS", "HLS-filter", "Filtro HLS", ""}},
  {57, {"H", "H", "T", "H", "H", ""}},
  {58, {"L", "L", "L", "L", "L", ""}},
  {59, {"S", "S", "S", "S", "S", ""}},
  {60, {"HSV Filter", "HSV-Filter", "Filtre TSV", "HSV-filter", "Filtro HSV", ""}},
  {61, {"V", "V", "V", "V", "V", ""}},
  {62, {"Negative Filter", "Negativ-Filter", "Filtre négatif", "Negatieffilter",
        "Filtro negativo", ""}},
  {63, {"Gamma", "Gamma", "Gamma", "Gamma", "Gamma", ""}},
  {64, {"RGB", "RGB", "RVB", "RGB", "RGB", ""}},
  {65, {"Y", "Y", "Y", "Y", "Y", ""}},
  {66, {"Brightness", "Helligkeit", "Luminosité", "Helderheid", "Brillo", ""}},
  {67, {"Contrast", "Kontrast", "Contraste", "Contrast", "Contraste", ""}},
  {68, {"Apply on", "Anwenden auf", "Appliquer à", "Toepassen op", "Aplicar a", ""}},
  {69, {"Brightness, Contrast, Gamma Filter", "Helligkeits-, Kontrast-, Gamma-Filter",
        "Filtre luminosité, contraste, gamma", "Helderheids-, contrast-, gammafilter",
        "Filtro de brillo, contraste y gamma", ""}},
  {70, {"Grayscale Filter", "Graustufen-Filter", "Filtre niveaux de gris",
        "Grijswaardenfilter", "Filtro de escala de grises", ""}},
  {71, {"RGB weighting", "RGB-Gewichtung", "Pondération RVB", "RGB-weging",
        "Ponderación RGB", ""}},
  {72, {"Std. deviation", "Standardabw.", "Écart type", "Std.-afwijking", "Desv. estándar", ""}},
  {73, {"Strength", "Stärke", "Intensité", "Sterkte", "Intensidad", ""}},
  {74, {"Sharpen", "Schärfen", "Netteté", "Verscherpen", "Enfocar", ""}},
  {75, {"Detail", "Detail", "Détail", "Detail", "Detalle", ""}},
  {76, {"Smooth", "Glätten", "Lisser", "Verzachten", "Suavizar", ""}},
  {77, {"Radius", "Radius", "Rayon", "Straal", "Radio", ""}},
  {78, {"Blur", "Weichzeichnen", "Flou", "Vervagen", "Desenfocar", ""}},
  {79, {"Contour", "Kontur", "Contour", "Contour", "Contorno", ""}},
  {80, {"White", "Weiß", "Blanc", "Wit", "Blanco", ""}},
  {81, {"Black", "Schwarz", "Noir", "Zwart", "Negro", ""}},
  {82, {"±", "±", "±", "±", "±", ""}},
  {83, {"°", "°", "°", "°", "°", ""}},
  {84, {"", "", "", "", "", ""}},
};
// clang-format on

namespace {

// Changes Text in place and touches the first occurrence only; a second %S1 in the same text would
// stay as it is. The placeholder is searched for rather than expected at a fixed place because
// word order differs between languages: entry 31 is "%S1 failed" in English but "Échec de %S1" in
// French.
void ReplaceFirst(std::string &Text, const char *Placeholder, const std::string &Value) {
  const auto pos = Text.find(Placeholder);
  // The 3 is the length of "%S1", "%S2" and "%S3", so a longer placeholder such as "%S10" would
  // leave its last character behind. Value may have any length, zero included. Without the npos
  // test, replace would throw std::out_of_range for a text that lacks the placeholder.
  if (pos != std::string::npos) Text.replace(pos, 3, Value);
}

} // namespace

// Returns a copy of the text, so a caller may keep it while MessageLanguage changes. There is no
// fall back to English: an empty column gives an empty string. With MessageLanguage 5, for
// example, number 25 gives "Image files" while number 24 gives nothing. Bad input is answered with
// an empty string too and not with an exception, so a caller cannot tell it from an entry that is
// empty.
std::string PGLangStr(int32_t Number) {
  // A number outside the table or a language beyond the sixth column has no text.
  const uint8_t language = MessageLanguage;
  // This test has to come before the table is indexed. Number is signed and needs both bounds, the
  // count itself being one past the last row; language is unsigned and needs the upper bound only.
  if (Number < 0 || Number >= PGLangStrCount || language >= PGLangCount) return {};
  // The row is taken by position, without a look at the Number stored in it. If a row were
  // inserted or left out in the middle, the later numbers would silently give their neighbour's
  // text.
  const char *text = PGLangStrEntries[Number].Text[language];
  // A std::string must not be built from a null pointer, so a column without a text becomes an
  // empty string here.
  return text ? text : "";
}

// For texts with one value: number 34 with "GIF" gives "Not a GIF file" in English and "Keine
// GIF-Datei" in German. S1 is inserted as it stands and is not translated, so a caller who wants a
// localised value has to look that up first, for instance with PGLangStr.
std::string PGLangStrS1(int32_t Number, const std::string &S1) {
  std::string text = PGLangStr(Number);
  // When the lookup gave an empty string or a text without %S1, nothing is replaced, and the value
  // does not appear in the result.
  ReplaceFirst(text, "%S1", S1);
  return text;
}

// For texts with two values, such as number 18, which names a file type and a color resolution.
// The placeholders are told apart by their digit and not by their order in the sentence, so a
// translation may put %S2 before %S1 and still get the right values.
std::string PGLangStrS12(int32_t Number, const std::string &S1, const std::string &S2) {
  std::string text = PGLangStrS1(Number, S1);
  ReplaceFirst(text, "%S2", S2);
  return text;
}

// For texts with three values. Number 17 with "GIF", "16.7 million colors" and "256 colors" names
// the file type, then the current resolution, then the one used for saving. The calls nest down to
// a single PGLangStr, so MessageLanguage is read once and the whole sentence comes from one
// column. The \r\r in that text is passed on unchanged.
std::string PGLangStrS123(int32_t Number, const std::string &S1, const std::string &S2,
                          const std::string &S3) {
  std::string text = PGLangStrS12(Number, S1, S2);
  ReplaceFirst(text, "%S3", S3);
  return text;
}

// Checks that each row's Number equals its index, the rule PGLangStr relies on, and throws
// EPixelGraphic at the first row that breaks it. If row 5 were deleted, the row numbered 6 would
// move to index 5 and the message would name 5 and 6. A Count of zero passes without a look at
// Entries, and the texts themselves are not examined.
void CheckLangStrEntries(const TPGLangStrEntry *Entries, int Count) {
  for (int i = 0; i < Count; ++i)
    if (Entries[i].Number != i)
      throw EPixelGraphic("PGLangStrEntries order wrong " + std::to_string(i) + " and " +
                          std::to_string(Entries[i].Number) + " are not identical");
}

// Applies the check to the table used by the lookups. PGLangStr does not run it, so a wrong order
// goes unnoticed until this is called; call it after adding or moving rows.
void CheckLangStrEntries() {
  CheckLangStrEntries(PGLangStrEntries, PGLangStrCount);
}
