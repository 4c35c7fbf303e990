// Byte streams: the abstract stream the readers and writers work on, a
// buffered file stream and a memory stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

// Raised for a file that cannot be opened, created or written, and for a
// ReadBuffer/WriteBuffer that cannot move all its bytes.
class EStreamError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TStream {
public:
  virtual ~TStream() = default;
  // Reads up to Count bytes; returns the number read (0 at the end).
  virtual int64_t Read(void *Buffer, int64_t Count) = 0;
  // Writes Count bytes; returns the number written.
  virtual int64_t Write(const void *Buffer, int64_t Count) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  // Seeks to the end and back unless the stream knows its size.
  virtual int64_t GetSize();

  int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
  // Exactly Count bytes or EStreamError.
  void ReadBuffer(void *Buffer, int64_t Count);
  void WriteBuffer(const void *Buffer, int64_t Count);
};

enum TFileMode : uint8_t { fmOpenRead, fmCreate, fmOpenReadWrite };

class TFileStream : public TStream {
public:
  TFileStream(const std::string &FileName, TFileMode Mode);
  ~TFileStream() override;
  int64_t Read(void *Buffer, int64_t Count) override;
  int64_t Write(const void *Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override;
  // Flushes buffered data and the file to disk; throws EStreamError on failure.
  void Flush(bool Sync = false);
  const std::string &FileName() const { return FFileName; }

private:
  std::FILE *FFile = nullptr;
  std::string FFileName;
  bool FWriteError = false;
};

// A stream over a byte vector it owns; writes past the end grow it.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> Data) : FData(std::move(Data)) {}
  int64_t Read(void *Buffer, int64_t Count) override;
  int64_t Write(const void *Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return int64_t(FData.size()); }
  const std::vector<uint8_t> &Data() const { return FData; }
  std::vector<uint8_t> &Data() { return FData; }
  void Clear() {
    FData.clear();
    FPos = 0;
  }

private:
  std::vector<uint8_t> FData;
  int64_t FPos = 0;
};

// A stream over memory it does not own and cannot grow (for example a locked
// global-memory block): reads and writes stop at its end.
class TFixedMemoryStream : public TStream {
public:
  TFixedMemoryStream(void *Data, int64_t Size) : FData(static_cast<uint8_t *>(Data)), FSize(Size) {}
  int64_t Read(void *Buffer, int64_t Count) override;
  int64_t Write(const void *Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return FSize; }

private:
  uint8_t *FData;
  int64_t FSize;
  int64_t FPos = 0;
};
