#include "win32/persisted_state.h"

#include <cstring>

namespace tarvox::win32 {
namespace {

void Put(std::uint32_t value, std::uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t Get(const std::uint8_t* in) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

void TakeExtent(std::int32_t value, std::int32_t& extent) {
  if (value > 0) extent = value;
}

}  // namespace

std::array<std::uint8_t, kPersistedStreamBytes> EncodeState(const PersistedState& state) {
  std::array<std::uint8_t, kPersistedStreamBytes> bytes{};
  Put(identity::kControlVersion, &bytes[0]);
  Put(static_cast<std::uint32_t>(state.extent_cx), &bytes[4]);
  Put(static_cast<std::uint32_t>(state.extent_cy), &bytes[8]);
  Put(state.stock_props, &bytes[12]);
  return bytes;
}

bool DecodeState(const std::uint8_t* bytes, std::size_t count, PersistedState& state) {
  if (bytes == nullptr || count < kPersistedStreamBytes) return false;
  state.version = Get(&bytes[0]);
  TakeExtent(static_cast<std::int32_t>(Get(&bytes[4])), state.extent_cx);
  TakeExtent(static_cast<std::int32_t>(Get(&bytes[8])), state.extent_cy);
  // The control has no stock properties: whatever mask was kept, none of
  // them is restored.
  state.stock_props = 0;
  return true;
}

void MergeProperty(const char* name, std::int32_t value, PersistedState& state) {
  if (std::strcmp(name, kVersionProperty) == 0) {
    state.version = static_cast<std::uint32_t>(value);
  } else if (std::strcmp(name, kExtentXProperty) == 0) {
    TakeExtent(value, state.extent_cx);
  } else if (std::strcmp(name, kExtentYProperty) == 0) {
    TakeExtent(value, state.extent_cy);
  }
}

}  // namespace tarvox::win32
