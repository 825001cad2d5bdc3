// GetBmp's core with the install folder: "SignBmp.bmp" on disk, the key from
// "Quillo.ini", and what happens when the file cannot be made.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "core/get_bmp.h"
#include "core/platform_host.h"
#include "core/signature_bitmap.h"
#include "quillo_test_support.h"

namespace quillo {
namespace {

using test::Bytes;
using test::RecordBuilder;

// The header of every form but '2', written out by hand.
const Bytes kExpectedHeader = test::Hex(
    "42 4D 3E 04 00 00 00 00 00 00 3E 00 00 00"              // file header
    "28 00 00 00 80 00 00 00 40 00 00 00 01 00 01 00"        // size, 128 x 64, 1 plane, 1 bit
    "00 00 00 00 00 04 00 00 C4 0E 00 00 C4 0E 00 00"        // no compression, 1,024, 3,780
    "00 00 00 00 00 00 00 00 00 00 00 00 FF FF FF 00");      // colours, palette

class QuilloFile : public ::testing::Test {
 protected:
  std::int32_t GetBmpHere(const Bytes& record) {
    InstallFolderHost host;
    return RunGetBmp(static_cast<std::uint32_t>(record.size()), record.data(), host);
  }
  Bytes Bitmap() const { return test::ReadWholeFile(folder_.Bitmap()); }
  bool BitmapExists() const { return std::filesystem::exists(folder_.Bitmap()); }
  // Nothing but the files a test put there (no leftover temporaries).
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder_.Path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempInstallFolder folder_;
};

Bytes ZeroRecord() { return RecordBuilder().Data(Bytes(1024, 0)).Build(); }

// A record that draws a single ink pixel at the top left.
Bytes CornerRecord() {
  Bytes data(1024, 0);
  data[0] = 0x01;
  return RecordBuilder().Data(data).Build();
}

TEST_F(QuilloFile, ZeroRecordWritesAnAllWhiteBitmap) {
  ASSERT_EQ(GetBmpHere(ZeroRecord()), kGetBmpWritten);
  const Bytes file = Bitmap();
  ASSERT_EQ(file.size(), 1086u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 62), kExpectedHeader);
  EXPECT_EQ(Bytes(file.begin() + 62, file.end()), Bytes(1024, 0xFF));
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"SignBmp.bmp"});
}

TEST_F(QuilloFile, FormTwoWritesItsRasterWithResolutionZero) {
  folder_.WriteKey(test::kTestKeyHex);
  Bytes raster(1024);
  for (std::size_t i = 0; i < raster.size(); ++i) raster[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_EQ(GetBmpHere(RecordBuilder().Form('2').Flag('1').Data(raster).Encipher().Build()),
            kGetBmpWritten);
  const Bytes file = Bitmap();
  ASSERT_EQ(file.size(), 1086u);
  Bytes header = kExpectedHeader;
  std::fill(header.begin() + 38, header.begin() + 46, 0);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 62), header);
  EXPECT_EQ(Bytes(file.begin() + 62, file.end()), raster);
}

TEST_F(QuilloFile, RefusedRecordsLeaveTheEarlierFileAsItWas) {
  ASSERT_EQ(GetBmpHere(CornerRecord()), kGetBmpWritten);
  const Bytes earlier = Bitmap();
  Sha1Value wrong{};
  const struct {
    const char* name;
    Bytes record;
    std::int32_t result;
  } cases[] = {
      {"wrong digest", RecordBuilder().Data(Bytes(1024, 0)).Digest(wrong).Build(),
       kGetBmpDigestMismatch},
      {"bad form", RecordBuilder().Form('9').Data(Bytes(1024, 0)).Build(), kGetBmpRefused},
      {"bad count", RecordBuilder().Form('1').Data(test::Hex("15 37")).Build(), kGetBmpRefused},
      {"enciphered, no Quillo.ini", RecordBuilder().Flag('1').Data(Bytes(1024, 0)).Build(),
       kGetBmpRefused},
      {"too long", Bytes(1199, '0'), kGetBmpRefused},
      {"empty", Bytes{}, kGetBmpRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetBmpHere(c.record), c.result);
    EXPECT_EQ(Bitmap(), earlier);
  }
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"SignBmp.bmp"});
  ASSERT_EQ(GetBmpHere(ZeroRecord()), kGetBmpWritten);
  EXPECT_NE(Bitmap(), earlier) << "a good record replaces the file";
}

TEST_F(QuilloFile, MissingInstallFolderIsMinusThreeForDecodableRecords) {
  folder_.PointAtMissingFolder();
  EXPECT_EQ(GetBmpHere(ZeroRecord()), kGetBmpCannotWrite);
  EXPECT_EQ(GetBmpHere(RecordBuilder().Form('1').Data(test::Hex("00 00")).Build()), kGetBmpCannotWrite);
  // Undecodable records are refused first, as ever.
  EXPECT_EQ(GetBmpHere(RecordBuilder().Form('4').Build()), kGetBmpRefused);
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "missing"));
}

TEST_F(QuilloFile, KeyComesFromQuilloIni) {
  const Bytes raw(1024, 0);
  BandImage zeros{};
  const Bytes record =
      RecordBuilder().Flag('1').Data(raw).Encipher().Digest(test::DigestOf(zeros)).Build();
  const struct {
    const char* name;
    const char* ini;  // nullptr: no Quillo.ini
    std::int32_t result;
  } cases[] = {
      {"no file", nullptr, kGetBmpRefused},
      {"the key", "[Signature]\r\nKey=133457799BBCDFF1\r\n", kGetBmpWritten},
      {"lower case, LF lines, other keys", "; terminals\n[other]\nKey=00\n[signature]\nkey = 133457799bbcdff1\n",
       kGetBmpWritten},
      {"section missing", "[Sig]\r\nKey=133457799BBCDFF1\r\n", kGetBmpRefused},
      {"key missing", "[Signature]\r\nKee=133457799BBCDFF1\r\n", kGetBmpRefused},
      {"15 digits", "[Signature]\r\nKey=133457799BBCDFF\r\n", kGetBmpRefused},
      {"17 digits", "[Signature]\r\nKey=133457799BBCDFF10\r\n", kGetBmpRefused},
      {"a long value", "[Signature]\r\nKey=133457799BBCDFF1133457799BBCDFF1133457799BBCDFF1\r\n",
       kGetBmpRefused},
      {"not hex", "[Signature]\r\nKey=133457799BBCDFZ1\r\n", kGetBmpRefused},
      // A well-formed but different key deciphers to another image, which the
      // digest then rejects.
      {"another key", "[Signature]\r\nKey=0123456789ABCDEF\r\n", kGetBmpDigestMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder_.Path() / rurivo::kSignatureConfigFileName);
    std::filesystem::remove(folder_.Bitmap());
    if (c.ini != nullptr) test::WriteTextFile(folder_.Path() / rurivo::kSignatureConfigFileName, c.ini);
    EXPECT_EQ(GetBmpHere(record), c.result);
    EXPECT_EQ(BitmapExists(), c.result == kGetBmpWritten);
  }
}

// A disk that fills up after the file was created: the write is reported as
// -3 and the earlier file survives. The file-size limit makes every write
// past 512 bytes fail (EFBIG), which is what a full disk looks like to the
// writer. It runs in a child so the limit cannot leak into other tests.
TEST_F(QuilloFile, WriteThatFailsAfterCreationIsMinusThree) {
  ASSERT_EQ(GetBmpHere(CornerRecord()), kGetBmpWritten);
  const Bytes earlier = Bitmap();
  const Bytes record = ZeroRecord();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 512;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
    InstallFolderHost host;
    const std::int32_t result =
        RunGetBmp(static_cast<std::uint32_t>(record.size()), record.data(), host);
    ::_exit(result + 10);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kGetBmpCannotWrite + 10);
  EXPECT_EQ(Bitmap(), earlier);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"SignBmp.bmp"});
}

}  // namespace
}  // namespace quillo
