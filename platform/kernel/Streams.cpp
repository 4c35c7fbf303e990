/*
 * Moves bytes for a stdio file, a growable vector and a fixed block of memory. The base class
 * builds its exact-count transfers on the virtual Read and Write and turns a short count into
 * EStreamError. Reads and writes of a stream share one position, so a caller switching between
 * them seeks first.
 */
#include "platform/kernel/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

int64_t TStream::GetSize() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::ReadBuffer(void *Buffer, int64_t Count) {
  if (Count > 0 && Read(Buffer, Count) != Count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void *Buffer, int64_t Count) {
  if (Count > 0 && Write(Buffer, Count) != Count) throw EStreamError("Stream write error");
}

TFileStream::TFileStream(const std::string &FileName, TFileMode Mode) : FFileName(FileName) {
  // "w+b" empties a file that already exists, while "r+b" fails when there is none.
  const char *m = Mode == fmOpenRead ? "rb" : Mode == fmCreate ? "w+b" : "r+b";
  FFile = std::fopen(FileName.c_str(), m);
  if (!FFile) {
    const std::string why = std::strerror(errno);
    throw EStreamError((Mode == fmCreate ? "Cannot create file \"" : "Cannot open file \"") +
                       FileName + "\". " + why);
  }
  // Must come before the first read, write or seek on the FILE.
  std::setvbuf(FFile, nullptr, _IOFBF, 1 << 16);
}

TFileStream::~TFileStream() {
  if (FFile) std::fclose(FFile);
}

int64_t TFileStream::Read(void *Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const size_t n = std::fread(Buffer, 1, size_t(Count), FFile);
  // A failing disk or a directory is an error, not the end of the file.
  if (n < size_t(Count) && std::ferror(FFile)) {
    const int error = errno;
    // Otherwise a later short read at the end of the file would be taken for this error.
    std::clearerr(FFile);
    throw EStreamError("Cannot read file \"" + FFileName + "\". " + std::strerror(error));
  }
  return int64_t(n);
}

int64_t TFileStream::Write(const void *Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const size_t n = std::fwrite(Buffer, 1, size_t(Count), FFile);
  if (n != size_t(Count)) FWriteError = true;
  return int64_t(n);
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  // A plain position query skips fseeko and leaves the stdio buffer alone, so it does not count as
  // the repositioning C requires between reading and writing.
  if (!(Origin == soCurrent && Offset == 0) && fseeko(FFile, Offset, whence) != 0) return -1;
  return ftello(FFile);
}

int64_t TFileStream::GetSize() {
  const int64_t pos = ftello(FFile);
  fseeko(FFile, 0, SEEK_END);
  const int64_t size = ftello(FFile);
  fseeko(FFile, pos, SEEK_SET);
  return size;
}

// FWriteError is never reset, so after one short write every later Flush throws. fflush comes
// first because fsync covers only what has left the stdio buffer.
void TFileStream::Flush(bool Sync) {
  if (std::fflush(FFile) != 0 || FWriteError) throw EStreamError("Stream write error");
  if (Sync && fsync(fileno(FFile)) != 0) throw EStreamError("Stream write error");
}

int64_t TMemoryStream::Read(void *Buffer, int64_t Count) {
  if (Count <= 0 || FPos >= int64_t(FData.size())) return 0;
  const int64_t n = std::min<int64_t>(Count, int64_t(FData.size()) - FPos);
  std::memcpy(Buffer, FData.data() + FPos, size_t(n));
  FPos += n;
  return n;
}

int64_t TMemoryStream::Write(const void *Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  // After a seek past the end the gap is filled with zeros: with 4 bytes held and FPos 6, writing
  // 2 gives 8 bytes, of which bytes 4 and 5 are zero.
  if (FPos + Count > int64_t(FData.size())) FData.resize(size_t(FPos + Count));
  std::memcpy(FData.data() + FPos, Buffer, size_t(Count));
  FPos += Count;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t p = Origin == soBeginning ? Offset
              : Origin == soCurrent ? FPos + Offset
                                    : int64_t(FData.size()) + Offset;
  // A failed seek leaves the position as it was; one past the end is accepted, and reads there
  // return 0.
  if (p < 0) return -1;
  FPos = p;
  return FPos;
}

int64_t TFixedMemoryStream::Read(void *Buffer, int64_t Count) {
  if (Count <= 0 || FPos >= FSize) return 0;
  const int64_t n = std::min(Count, FSize - FPos);
  std::memcpy(Buffer, FData + FPos, size_t(n));
  FPos += n;
  return n;
}

int64_t TFixedMemoryStream::Write(const void *Buffer, int64_t Count) {
  if (Count <= 0 || FPos >= FSize) return 0;
  // With FSize 10 and FPos 8, a Count of 5 stores 2 bytes and returns 2; WriteBuffer then throws
  // with those 2 already stored.
  const int64_t n = std::min(Count, FSize - FPos);
  std::memcpy(FData + FPos, Buffer, size_t(n));
  FPos += n;
  return n;
}

int64_t TFixedMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t p = Origin == soBeginning ? Offset
                    : Origin == soCurrent ? FPos + Offset
                                          : FSize + Offset;
  if (p < 0) return -1;
  FPos = p;
  return FPos;
}
