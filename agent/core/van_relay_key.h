// The right to say that the VAN connection is up. Only a VAN relay (a class
// derived from IVanRelay, through IVanRelay::RelayKey) can make one, so no
// other part of the agent can mark the connection.
#pragma once

namespace varnik {

class VanRelayKey {
 private:
  friend class IVanRelay;
  VanRelayKey() = default;
};

}  // namespace varnik
