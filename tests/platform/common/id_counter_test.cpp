// The main loops' timer identifiers: never 0, also when the count wraps.
#include "common/id_counter.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

struct CounterCase {
  const char* what;
  unsigned last;
  std::vector<unsigned> next;
};

TEST(IdCounter, CountsUpFromOneAndSkipsZero) {
  constexpr unsigned kMax = std::numeric_limits<unsigned>::max();
  const CounterCase cases[] = {
      {"fresh", 0, {1, 2, 3}},
      {"wrapping", kMax - 1, {kMax, 1, 2}},
      {"at the top", kMax, {1, 2}},
  };
  for (const CounterCase& c : cases) {
    platform::common::IdCounter ids(c.last);
    for (const unsigned expected : c.next) EXPECT_EQ(ids.Next(), expected) << c.what;
  }
}

}  // namespace
