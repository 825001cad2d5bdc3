// GetBmp's core with the install folder: "SignBmp.bmp" on disk, the key from
// "Quillo.ini", and what happens when the file cannot be made.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>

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
    "42 4D 3E 04 00 00 00 00 00 00 3E 00 00 00"          // file header
    "28 00 00 00 80 00 00 00 40 00 00 00 01 00 01 00"    // size, 128 x 64, 1 plane, 1 bit
    "00 00 00 00 00 04 00 00 C4 0E 00 00 C4 0E 00 00"    // no compression, 1,024, 3,780
    "00 00 00 00 00 00 00 00 00 00 00 00 FF FF FF 00");  // colours, palette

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
  ASSERT_EQ(GetBmpHere(RecordBuilder().Form('2').Flag('1').Data(raster).Encipher().Build()), kGetBmpWritten);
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
      {"wrong digest", RecordBuilder().Data(Bytes(1024, 0)).Digest(wrong).Build(), kGetBmpDigestMismatch},
      {"bad form", RecordBuilder().Form('9').Data(Bytes(1024, 0)).Build(), kGetBmpRefused},
      {"bad count", RecordBuilder().Form('1').Data(test::Hex("15 37")).Build(), kGetBmpRefused},
      {"enciphered, no Quillo.ini", RecordBuilder().Flag('1').Data(Bytes(1024, 0)).Build(), kGetBmpRefused},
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
  const Bytes record = RecordBuilder().Flag('1').Data(raw).Encipher().Digest(test::DigestOf(zeros)).Build();
  const struct {
    const char* name;
    const char* ini;  // nullptr: no Quillo.ini
    std::int32_t result;
  } cases[] = {
      {"no file", nullptr, kGetBmpRefused},
      {"the key", "[Signature]\r\nKey=133457799BBCDFF1\r\n", kGetBmpWritten},
      {"lower case, LF lines, other keys",
       "; terminals\n[other]\nKey=00\n[signature]\nkey = 133457799bbcdff1\n", kGetBmpWritten},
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
    const std::int32_t result = RunGetBmp(static_cast<std::uint32_t>(record.size()), record.data(), host);
    ::_exit(result + 10);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kGetBmpCannotWrite + 10);
  EXPECT_EQ(Bitmap(), earlier);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"SignBmp.bmp"});
}

// ---- An install folder that takes no new file, links ------------------------

// `body` in a child process as a user whom folder permissions stop: this
// one, or nobody (65534) when the tests run as root, whom they do not stop.
// Its exit code (100 when the user could not be changed).
int AsOrdinaryUser(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(100);
    }
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

ino_t InodeOf(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct LockedCase {
  const char* name;
  std::optional<mode_t> earlier;  // the mode of an earlier "SignBmp.bmp"; nothing: none there
  std::int32_t result;
};

class QuilloLockedFolder : public QuilloFile, public ::testing::WithParamInterface<LockedCase> {
 protected:
  ~QuilloLockedFolder() override { ::chmod(folder_.Path().c_str(), 0700); }
};

// The install folder takes no new file, but its bitmap was made writable:
// GetBmp writes it all the same; without one, or with one it may not
// write, it reports -3 and leaves things as they were.
TEST_P(QuilloLockedFolder, WritesTheBitmapTheFolderHolds) {
  const LockedCase& c = GetParam();
  const Bytes earlier(1086, 0x55);
  if (c.earlier) {
    test::WriteTextFile(folder_.Bitmap(), std::string(earlier.begin(), earlier.end()));
    ::chmod(folder_.Bitmap().c_str(), *c.earlier);
  }
  const ino_t inode = InodeOf(folder_.Bitmap());
  const std::vector<std::string> before = FolderEntries();
  ::chmod(folder_.Path().c_str(), 0555);
  const Bytes record = ZeroRecord();
  const int code = AsOrdinaryUser([&] { return GetBmpHere(record) + 10; });
  ASSERT_NE(code, 100) << "could not become an ordinary user";
  EXPECT_EQ(code, c.result + 10);
  EXPECT_EQ(FolderEntries(), before);
  if (!c.earlier) return;
  EXPECT_EQ(InodeOf(folder_.Bitmap()), inode);
  if (c.result == kGetBmpWritten) {
    const Bytes file = Bitmap();
    ASSERT_EQ(file.size(), 1086u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 62), kExpectedHeader);
    EXPECT_EQ(Bytes(file.begin() + 62, file.end()), Bytes(1024, 0xFF));
  } else {
    EXPECT_EQ(Bitmap(), earlier);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, QuilloLockedFolder,
                         ::testing::Values(LockedCase{"writable_bitmap", 0666, kGetBmpWritten},
                                           LockedCase{"read_only_bitmap", 0444, kGetBmpCannotWrite},
                                           LockedCase{"no_bitmap", std::nullopt, kGetBmpCannotWrite}),
                         [](const ::testing::TestParamInfo<LockedCase>& param) {
                           return std::string(param.param.name);
                         });

// "SignBmp.bmp" as a link to a file elsewhere: that file gets the bitmap,
// and the link stays.
TEST_F(QuilloFile, BitmapThatIsALinkIsWrittenThroughIt) {
  const std::filesystem::path elsewhere = folder_.Path() / "images";
  std::filesystem::create_directory(elsewhere);
  std::filesystem::create_symlink("images/signature.bmp", folder_.Bitmap());
  ASSERT_EQ(GetBmpHere(ZeroRecord()), kGetBmpWritten);
  EXPECT_TRUE(std::filesystem::is_symlink(folder_.Bitmap()));
  const Bytes file = test::ReadWholeFile(elsewhere / "signature.bmp");
  ASSERT_EQ(file.size(), 1086u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 62), kExpectedHeader);
}

}  // namespace
}  // namespace quillo
