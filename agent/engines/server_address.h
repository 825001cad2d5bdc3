// The server addresses of the settings record (the VAN server's and the NMS
// server's) as the agent uses them, on every system alike. An address field
// left empty is saved as blanks; older Windows builds saved "0.0.0.0"
// instead (their address control's text when none of its parts was
// filled). Both mean that no server is set: the VAN dial dials nothing and
// no NMS report is sent, the About box says so and the settings dialog
// shows an empty field. (A socket to 0.0.0.0 would reach this PC itself on
// Linux and be refused on Windows: the same record would mean two things.)
#pragma once

#include <string_view>

namespace varnik {

// The address of a settings text: the text up to its first NUL, without its
// trailing blanks; empty when no server is set, that is when nothing is
// left or what is left names the address 0.0.0.0 as the sockets read it
// ("0.0.0.0", "000.000.000.000", "0").
std::string_view ServerAddress(std::string_view settings_text);

}  // namespace varnik
