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
  EXPECT_TRUE(tarvox::host::ReadAllowListFile(path).empty()) << "no file";
  testing_support::WriteFile(
      path,
      "[Other]\r\nOrigin1=http://not-this\r\n[AllowedOrigins]\r\nOrigin2=https://pos.example\r\n"
      "origin1 = http://127.0.0.1:8080\r\nOrigin100=http://last\r\nOrigin101=http://beyond\r\n"
      "Origin4=\r\n");
  EXPECT_EQ(tarvox::host::ReadAllowListFile(path),
            (std::vector<std::string>{"http://127.0.0.1:8080", "https://pos.example", "http://last"}));
}

}  // namespace
}  // namespace tarvox_test
