// The real libquillo.so, loaded the way a POS program loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>

#include "quillo/quillo.h"
#include "quillo_test_support.h"

namespace quillo {
namespace {

using test::Bytes;
using test::RecordBuilder;

// Each test calls GetBmp through a pointer looked up by name, so what runs is the library's
// exported symbol. The folder is a member, so it exists before SetUp loads the library.
class QuilloSharedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves all functions here, so a missing dependency fails SetUp instead of a later
    // call.
    handle_ = ::dlopen(QUILLO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    get_bmp_ = reinterpret_cast<GetBmpFunction>(::dlsym(handle_, "GetBmp"));
    ASSERT_NE(get_bmp_, nullptr) << ::dlerror();
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when the handle may be null.
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  std::int32_t Call(const Bytes& record, std::int32_t reserved3 = 0, std::int32_t reserved4 = 0) {
    return get_bmp_(static_cast<std::uint32_t>(record.size()), record.data(), reserved3, reserved4);
  }

  test::TempInstallFolder folder_;
  void* handle_ = nullptr;
  GetBmpFunction get_bmp_ = nullptr;
};

TEST_F(QuilloSharedLibrary, WritesTheBitmapAndReportsEachResult) {
  Bytes corner(1024, 0);
  corner[0] = 0x01;
  ASSERT_EQ(Call(RecordBuilder().Data(corner).Build()), 1);
  const Bytes file = test::ReadWholeFile(folder_.Bitmap());
  ASSERT_EQ(file.size(), 1086u);
  // Rows take 16 bytes and are stored bottom up, so the top row starts at 62 + 16 * 63 = 1070.
  // Input 0x01 has its lowest bit leftmost: mirrored it is 0x80, inverted 0x7F.
  EXPECT_EQ(file[62 + 16 * 63], 0x7F);

  EXPECT_EQ(Call(RecordBuilder().Data(corner).Digest(Sha1Value{}).Build()), -1);
  EXPECT_EQ(Call(Bytes{}), -2);
  // Passes a certain null; data() of an empty Bytes need not be null.
  EXPECT_EQ(get_bmp_(0, nullptr, 0, 0), -2);
  EXPECT_EQ(Call(RecordBuilder().Form('2').Data(corner).Build()), -2) << "no Quillo.ini";
  folder_.WriteKey(test::kTestKeyHex);
  EXPECT_EQ(Call(RecordBuilder().Form('2').Data(corner).Encipher().Build()), 1);
  EXPECT_EQ(test::ReadWholeFile(folder_.Bitmap())[62], 0x01) << "form 2 raster as it is";
  folder_.PointAtMissingFolder();
  EXPECT_EQ(Call(RecordBuilder().Data(corner).Build()), -3);
}

TEST_F(QuilloSharedLibrary, ReservedArgumentsChangeNothing) {
  const Bytes good = RecordBuilder().Form('1').Data(test::Hex("00 10 03 AA FE 11 22 00 02 00 03 05")).Build();
  const Bytes bad = RecordBuilder().Form('7').Build();
  ASSERT_EQ(Call(good), 1);
  const Bytes reference = test::ReadWholeFile(folder_.Bitmap());
  const std::int32_t values[][2] = {{0, 0}, {1, -1}, {INT32_MIN, INT32_MAX}, {0x5A5A5A5A, 12345}};
  for (const auto& v : values) {
    SCOPED_TRACE(v[0]);
    // Otherwise a file left by the call before could pass the comparison.
    std::filesystem::remove(folder_.Bitmap());
    EXPECT_EQ(Call(good, v[0], v[1]), 1);
    EXPECT_EQ(test::ReadWholeFile(folder_.Bitmap()), reference);
    EXPECT_EQ(Call(bad, v[0], v[1]), -2);
  }
}

}  // namespace
}  // namespace quillo
