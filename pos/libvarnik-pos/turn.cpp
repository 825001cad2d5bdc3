// The turn at the agent: the agent holds one request at a time in its areas,
// so the programs of its user take turns, each for one whole exchange. Within
// this process the threads take a mutex first; across processes the
// platform's turn lock (an flock on Linux, a named mutex on Windows).
#include "turn.h"

#include <atomic>
#include <mutex>
#include <new>
#include <thread>

#include "platform/turn_lock.h"
#include "rurivo/shared.h"
#include "varnik_pos.h"

namespace varnik_pos {
namespace {

struct Turn {
  std::timed_mutex threads;
  std::atomic<std::thread::id> holder{};
  int depth = 0;            // the holder's takes not given back yet
  platform::TurnLock lock;  // touched by the holder alone
};

Turn& TheTurn() {
  static Turn turn;
  return turn;
}

int CodeFor(platform::TurnStatus status) {
  switch (status) {
    case platform::TurnStatus::kTaken: return VARNIK_POS_OK;
    case platform::TurnStatus::kTimedOut: return VARNIK_POS_EBUSY;
    case platform::TurnStatus::kNoFolder: return VARNIK_POS_ENOTFOUND;
    case platform::TurnStatus::kUnsafeFolder: return VARNIK_POS_EUNSAFE;
    case platform::TurnStatus::kFailed: return VARNIK_POS_EIO;
  }
  return VARNIK_POS_EIO;
}

}  // namespace

int TakeTurn(int timeout_ms) {
  Turn& turn = TheTurn();
  if (turn.holder.load() == std::this_thread::get_id()) {
    ++turn.depth;
    return VARNIK_POS_OK;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  if (timeout_ms < 0) {
    turn.threads.lock();
  } else if (!turn.threads.try_lock_until(deadline)) {
    return VARNIK_POS_EBUSY;
  }
  // What the other threads took of the limit counts against it.
  int left = -1;
  if (timeout_ms >= 0) {
    left = static_cast<int>(std::max<std::int64_t>(
        0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count()));
  }
  platform::TurnStatus status = platform::TurnStatus::kFailed;
  try {
    status = turn.lock.Take(rurivo::kAgentWindowTitle, left);
  } catch (const std::bad_alloc&) {
    turn.threads.unlock();
    return VARNIK_POS_ENOMEM;
  }
  if (status != platform::TurnStatus::kTaken) {
    turn.threads.unlock();
    return CodeFor(status);
  }
  turn.depth = 1;
  turn.holder.store(std::this_thread::get_id());
  return VARNIK_POS_OK;
}

int GiveTurn() {
  Turn& turn = TheTurn();
  if (turn.holder.load() != std::this_thread::get_id()) return VARNIK_POS_EINVAL;
  if (--turn.depth > 0) return VARNIK_POS_OK;
  turn.lock.Give();
  turn.holder.store(std::thread::id{});
  turn.threads.unlock();
  return VARNIK_POS_OK;
}

}  // namespace varnik_pos

extern "C" {

int varnik_pos_take_turn(int timeout_ms) { return varnik_pos::TakeTurn(timeout_ms); }

int varnik_pos_give_turn(void) { return varnik_pos::GiveTurn(); }

}  // extern "C"
