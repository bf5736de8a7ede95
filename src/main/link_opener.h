// The page's link opener: an address goes to the system's default program, and only the kinds
// of address a web page may hand out (http, https, mailto, tel).
#pragma once

#include <string_view>

#include "base/result.h"

namespace kovra::shell {

// True for an http:// or https:// address with something after the slashes, or a mailto: or
// tel: address with something after the colon; scheme in any case; no blanks or control
// characters anywhere.
bool link_allowed(std::string_view url);

// Hands the address to the system's default program (xdg-open with the address as its own
// argument; the shell's "open" verb on Windows), detached.
Result<void> open_link(std::string_view url);

}  // namespace kovra::shell
