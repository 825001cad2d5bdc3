// The shared areas' name and size checks that every system makes alike
// before it asks for an area.
#include "common/area_name.h"

#include <gtest/gtest.h>

#include <string>

#include "rurivo/shared.h"
#include "test_support.h"

namespace {

using platform::common::AreaNameCheck;

struct NameCase {
  const char* what;
  std::string name;
  char separator;
  std::size_t longest;
  AreaNameCheck expected;
};

TEST(AreaName, ChecksTheNameAsTheObjectNamespaceTakesIt) {
  const NameCase cases[] = {
      {"plain", "MemMapDouble2", '/', 255, AreaNameCheck::kUsable},
      {"at the limit", std::string(255, 'a'), '/', 255, AreaNameCheck::kUsable},
      {"one past the limit", std::string(256, 'a'), '/', 255, AreaNameCheck::kTooLong},
      {"empty", "", '/', 255, AreaNameCheck::kInvalid},
      {"separator inside", "a/b", '/', 255, AreaNameCheck::kInvalid},
      {"separator first", "/a", '/', 255, AreaNameCheck::kInvalid},
      {"another system's separator is a character", "a/b", '\\', 251, AreaNameCheck::kUsable},
      {"backslash", "Global\\MemMap", '\\', 251, AreaNameCheck::kInvalid},
      {"NUL", std::string("a\0b", 3), '/', 255, AreaNameCheck::kInvalid},
      {"invalid before too long", std::string(300, 'a') + "/", '/', 255, AreaNameCheck::kInvalid},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(platform::common::CheckAreaName(c.name, c.separator, c.longest), c.expected) << c.what;
  }
}

TEST(AreaName, SizeIsNeitherZeroNorAboveTheLargest) {
  EXPECT_FALSE(platform::common::UsableAreaSize(0, 100));
  EXPECT_TRUE(platform::common::UsableAreaSize(1, 100));
  EXPECT_TRUE(platform::common::UsableAreaSize(100, 100));
  EXPECT_FALSE(platform::common::UsableAreaSize(101, 100));
}

TEST(AreaName, TheTestsNamespaceGoesBetweenPrefixAndName) {
  {
    const testing_support::ScopedEnv env(rurivo::kNamespaceEnv, "t42-");
    EXPECT_EQ(platform::common::NamespacedAreaName("/", "MemMapInt2"), "/t42-MemMapInt2");
    EXPECT_EQ(platform::common::NamespacedAreaName("", "MemMapInt2"), "t42-MemMapInt2");
  }
  const testing_support::ScopedEnv env(rurivo::kNamespaceEnv, nullptr);
  EXPECT_EQ(platform::common::NamespacedAreaName("/", "MemMapInt2"), "/MemMapInt2");
}

}  // namespace
