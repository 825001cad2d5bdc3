// The allow-list file that both bindings read.
#include "ports/allow_list_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace tarvox_test {
namespace {

TEST(AllowListFile, EntriesInOrderWithGaps) {
  testing_support::TempDir dir;
  const std::string path = dir.File("Tarvox.ini");
  EXPECT_TRUE(tarvox::host::ReadAllowListFile(path).origins.empty()) << "no file";
  testing_support::WriteFile(
      path,
      "[Other]\r\nOrigin1=http://not-this\r\n[AllowedOrigins]\r\nOrigin2=https://pos.example\r\n"
      "origin1 = http://127.0.0.1:8080\r\nOrigin100=http://last\r\nOrigin101=http://beyond\r\n"
      "Origin4=\r\n");
  const tarvox::host::AllowListFile file = tarvox::host::ReadAllowListFile(path);
  EXPECT_EQ(file.origins,
            (std::vector<std::string>{"http://127.0.0.1:8080", "https://pos.example", "http://last"}));
  EXPECT_EQ(file.ignored_keys, std::vector<std::string>{"Origin101"});
}

// Entries that count for nothing are named for a warning; those that count,
// in any case and with blanks, are not.
TEST(AllowListFile, KeysThatCountForNothingAreNamed) {
  testing_support::TempDir dir;
  const std::string path = dir.File("Tarvox.ini");
  testing_support::WriteFile(path,
                             "; the pages of the shop\r\n[ allowedorigins ]\r\n ORIGIN7 =https://a\r\n"
                             "Origin0=https://b\r\nOrigin007=https://c\r\nOrigin=https://d\r\n"
                             "Orign3=https://e\r\nOrigin99999999999=https://f\r\nOrigin100=https://g\r\n"
                             "a line without equals\r\n[Other]\r\nOrigin500=https://h\n");
  const tarvox::host::AllowListFile file = tarvox::host::ReadAllowListFile(path);
  EXPECT_EQ(file.origins, (std::vector<std::string>{"https://a", "https://g"}));
  EXPECT_EQ(file.ignored_keys,
            (std::vector<std::string>{"Origin0", "Origin007", "Origin", "Orign3", "Origin99999999999"}));
}

}  // namespace
}  // namespace tarvox_test
