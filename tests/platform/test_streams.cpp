// File streams: what is written arrives whole, whichever way it is cut up.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TestUtil.h"
#include "platform/kernel/Streams.h"

TEST(FileStream, PiecesAndAPatchAfterASeekBackArriveWhole) {
  TempDir dir;
  // Small pieces, large ones, and a patch written after seeking back.
  std::vector<uint8_t> data((int64_t(8) << 20) * 3 + 12345);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = uint8_t(i * 2654435761u >> 13);
  const std::string name = dir.File("big.bin");
  {
    TFileStream s(name, fmCreate);
    size_t pos = 0;
    for (size_t piece : {size_t(1), size_t(4095), size_t(9) << 20, size_t(65536)}) {
      s.WriteBuffer(data.data() + pos, int64_t(piece));
      pos += piece;
    }
    s.WriteBuffer(data.data() + pos, int64_t(data.size() - pos));
    data[100] ^= 0xFF;
    s.Seek(100, soBeginning);
    s.WriteBuffer(&data[100], 1);
    s.Seek(0, soEnd);
    s.Flush(true);
  }
  TFileStream in(name, fmOpenRead);
  ASSERT_EQ(in.GetSize(), int64_t(data.size()));
  std::vector<uint8_t> back(data.size());
  in.ReadBuffer(back.data(), int64_t(back.size()));
  EXPECT_TRUE(back == data);
}
