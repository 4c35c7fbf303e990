// The selection hand-off record: the rectangle the user confirmed, the
// screen size it was measured on and a flag for the print tool Kestrune, as
// string values of one key under HKEY_LOCAL_MACHINE.
#pragma once

#include <cstdint>

#include "platform/kernel/Types.h"

constexpr const char *SelectionRecordKey =
    "Software\\Ombrelwerk\\Dovecrest\\Brivo\\Type\\Quillmark";

// Stores the rectangle with the current screen size, then "updated" = "1".
// Raises reg::ERegistryException when the key cannot be created or a value
// cannot be written; values written before stay, the flag is not written.
void WriteSelectionRecord(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);

// The stored rectangle rescaled to the current screen; (0, 0, 1, 1) scaled
// when nothing is stored. Raises reg::ERegistryException only for a value
// that is not a string.
TRect ReadSelectionRecord();
