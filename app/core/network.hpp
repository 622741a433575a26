#pragma once
#include <string>

namespace quorva::network {

// A port the operating system reported free for a TCP socket bound to host
// (bind to port 0, read the port, close). Throws std::runtime_error on failure.
int pick_free_port(const std::string& host);

// True for an address on the loopback interface (127.0.0.0/8, ::1, ::ffff:127.x).
// An address that is not an IP address at all gives nothing to refuse: false for `foreign`.
bool is_loopback_address(const std::string& address);

// True when the text parses as an IPv4 or IPv6 address.
bool is_ip_address(const std::string& address);

}  // namespace quorva::network
