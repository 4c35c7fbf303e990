// Replacing a file's whole content so that a failure never leaves a torn
// file: the one way every save and the registry write their files.
//
// The safe replace: the content goes into a new file in the target's folder,
// unnamed while it is written where the file system allows (O_TMPFILE), which
// is synced, given a name (".<name>.XXXXXX"), renamed over the target, and the
// folder is synced. Readers see the old file or the new one, whole; a crash or
// a failed write leaves the old file as it was, and a killed save leaves no
// file behind but in the short window between naming it and the rename
// (the link, a close and the rename). Where no unnamed file
// can be made (or /proc is missing to name it), the new file is named at once.
//
// Names that are not regular files:
// - A device, FIFO or socket is opened and written through, never removed or
//   replaced (/dev/null swallows the bytes, /dev/full says it is full, a FIFO
//   waits for its reader); without AllowInPlace it is refused as it is.
// - A folder is an error.
//
// What the replace keeps of an existing file:
// - Permissions: the new file gets the old one's permission bits and sticky
//   bit; set-user-ID and set-group-ID are dropped, as any write by an
//   ordinary user drops them. A first file gets NewFileMode.
// - Owner and group: given to the new file; where that is not allowed (the
//   file belongs to someone else), the file is written in place instead when
//   AllowInPlace is set, else it takes the writer's owner.
// - Hard links: a file with more than one name is written in place when
//   AllowInPlace is set (a rename would split it from its other names), else
//   the name that is replaced leaves the others.
// - Symbolic links: with FollowSymlinks the file a link names (through any
//   chain of links, also one that does not exist yet) is replaced and the
//   link stays; without it the link itself is replaced by the new file.
//
// Writing in place (AllowInPlace): where the folder refuses a new file but
// the file itself is writable, or for the cases above, as careful editors do.
// The whole content is produced in memory first, so errors of producing it
// leave the file untouched and only an I/O error during the final write can
// damage it; that error says so.
//
// Every error names FileName as the caller gave it, never the temporary file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

#include "platform/kernel/Streams.h"

namespace kernel {

struct TFileReplaceOptions {
  // Permission bits of a file that did not exist before.
  mode_t NewFileMode = 0666;
  // Whether the process's umask narrows NewFileMode, as for any new file. Off
  // for files a group shares whatever the writer's umask.
  bool NewFileModeUmasked = true;
  bool FollowSymlinks = true;
  bool AllowInPlace = true;
};

// Where a replace failed; the message says what it means for the file.
enum TFileReplaceStage : uint8_t {
  frsCreate,  // no new file could be made (or the file not opened): nothing changed
  frsWrite,   // writing or syncing the new file failed: nothing changed
  frsReplace, // the new file could not take the old one's place: nothing changed
  frsInPlace, // writing over the file itself failed: it may be damaged
};

class EFileReplaceError : public EStreamError {
public:
  EFileReplaceError(TFileReplaceStage Stage, const std::string &Message)
      : EStreamError(Message), FStage(Stage) {}
  TFileReplaceStage Stage() const { return FStage; }

private:
  TFileReplaceStage FStage;
};

// Produces the new content into Stream (positioned at 0 of an empty stream;
// it may seek and read back). Its exceptions leave the file untouched and
// pass through unchanged.
using TFileContentWriter = std::function<void(TStream &Stream)>;

// Replaces the content of FileName with what Write produces. Raises
// EFileReplaceError for the file system's refusals and failures.
void ReplaceFile(const std::string &FileName, const TFileContentWriter &Write,
                 const TFileReplaceOptions &Options = {});

} // namespace kernel
