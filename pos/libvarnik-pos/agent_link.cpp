// The sender: finds the agent's window and exchanges one message for its
// result, within a time limit, through the platform's window client.
#include <mutex>
#include <new>

#include "platform/window_client.h"
#include "rurivo/shared.h"
#include "varnik_pos.h"

namespace varnik_pos {
namespace {

// How long varnik_pos_find_agent waits for an agent too busy to be reached.
constexpr int kFindTimeoutMs = 1000;

int CodeFor(platform::WindowClientStatus status) {
  switch (status) {
    case platform::WindowClientStatus::kOk: return VARNIK_POS_OK;
    case platform::WindowClientStatus::kNotFound: return VARNIK_POS_ENOTFOUND;
    case platform::WindowClientStatus::kUnsafeFolder: return VARNIK_POS_EUNSAFE;
    case platform::WindowClientStatus::kTimedOut: return VARNIK_POS_ETIMEDOUT;
    case platform::WindowClientStatus::kIoError: return VARNIK_POS_EIO;
    case platform::WindowClientStatus::kRefused: return VARNIK_POS_EREFUSED;
    case platform::WindowClientStatus::kTooLong: return VARNIK_POS_ETOOLONG;
    case platform::WindowClientStatus::kInvalid: return VARNIK_POS_EINVAL;
  }
  return VARNIK_POS_EIO;
}

// One connection to the agent is kept for the process and used by one
// message at a time; a message sent while another thread's is under way
// (a cancel sent while an exchange waits, say) goes on a connection of its
// own rather than wait.
struct KeptLink {
  std::mutex busy;
  platform::WindowLink link;
};

KeptLink& TheLink() {
  static KeptLink kept;
  return kept;
}

int Exchange(const platform::WindowRequest& request, int timeout_ms, std::int64_t* result) {
  std::int64_t value = 0;
  platform::WindowClientStatus status = platform::WindowClientStatus::kIoError;
  KeptLink& kept = TheLink();
  if (std::unique_lock<std::mutex> hold(kept.busy, std::try_to_lock); hold.owns_lock()) {
    status = kept.link.Send(rurivo::kAgentWindowTitle, request, timeout_ms, value);
  } else {
    status = platform::SendWindowMessage(rurivo::kAgentWindowTitle, request, timeout_ms, value);
  }
  // A refusal is a result too: the agent's -1.
  if (result != nullptr &&
      (status == platform::WindowClientStatus::kOk || status == platform::WindowClientStatus::kRefused)) {
    *result = value;
  }
  return CodeFor(status);
}

}  // namespace
}  // namespace varnik_pos

extern "C" {

int varnik_pos_find_agent(void) {
  try {
    return varnik_pos::CodeFor(
        platform::FindWindowByTitle(rurivo::kAgentWindowTitle, varnik_pos::kFindTimeoutMs));
  } catch (const std::bad_alloc&) {
    return VARNIK_POS_ENOMEM;
  }
}

int varnik_pos_send_message(uint32_t message, uint64_t wparam, int64_t lparam, int timeout_ms,
                            int64_t* result) {
  try {
    platform::WindowRequest request;
    request.message = message;
    request.wparam = wparam;
    request.lparam = lparam;
    return varnik_pos::Exchange(request, timeout_ms, result);
  } catch (const std::bad_alloc&) {
    return VARNIK_POS_ENOMEM;
  }
}

int varnik_pos_copy_data(uint64_t wparam, uint64_t dwdata, const void* bytes, size_t count, int timeout_ms,
                         int64_t* result) {
  if (count > VARNIK_POS_MAX_REQUEST) return VARNIK_POS_ETOOLONG;
  if (bytes == nullptr && count > 0) return VARNIK_POS_EINVAL;
  try {
    platform::WindowRequest request;
    request.message = VARNIK_POS_WM_COPYDATA;
    request.wparam = wparam;
    request.dwdata = dwdata;
    request.data = static_cast<const std::uint8_t*>(bytes);
    request.size = count;
    return varnik_pos::Exchange(request, timeout_ms, result);
  } catch (const std::bad_alloc&) {
    return VARNIK_POS_ENOMEM;
  }
}

int varnik_pos_sp_msg(uint64_t wparam, int64_t operation, int timeout_ms, int64_t* result) {
  return varnik_pos_send_message(VARNIK_POS_WM_SP_MSG, wparam, operation, timeout_ms, result);
}

int varnik_pos_command(uint32_t id, int timeout_ms, int64_t* result) {
  // wParam: the identifier in the low word, notification code 0 (a menu);
  // identifiers are 16-bit.
  if (id > 0xFFFFu) return VARNIK_POS_EINVAL;
  return varnik_pos_send_message(VARNIK_POS_WM_COMMAND, id, 0, timeout_ms, result);
}

}  // extern "C"
