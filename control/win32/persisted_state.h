// What the control persists: its version number, then the framework's own
// state, which for this control is its extent and the mask of the stock
// properties it keeps (none). A stream holds the four values as 32-bit
// little-endian numbers in this order; a property bag holds them under the
// names below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/tarvox_identity.h"

namespace tarvox::win32 {

inline constexpr char kVersionProperty[] = "_Version";
inline constexpr char kExtentXProperty[] = "_ExtentX";
inline constexpr char kExtentYProperty[] = "_ExtentY";
inline constexpr char kStockPropsProperty[] = "_StockProps";

inline constexpr std::size_t kPersistedStreamBytes = 16;

struct PersistedState {
  std::uint32_t version = identity::kControlVersion;
  // In HIMETRIC units (0.01 mm): 100 by 50 pixels at 96 dots per inch.
  std::int32_t extent_cx = 2646;
  std::int32_t extent_cy = 1323;
  std::uint32_t stock_props = 0;
};

std::array<std::uint8_t, kPersistedStreamBytes> EncodeState(const PersistedState& state);

// Reads what a stream holds into `state`. Any version is taken, older ones
// converted (the control keeps nothing that changed between versions); an
// extent that is not positive keeps the current one. False for fewer than
// kPersistedStreamBytes bytes.
bool DecodeState(const std::uint8_t* bytes, std::size_t count, PersistedState& state);

// Merges one value of a property bag; names other than the four are not
// the control's and change nothing.
void MergeProperty(const char* name, std::int32_t value, PersistedState& state);

}  // namespace tarvox::win32
