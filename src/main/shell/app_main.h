// The program's entry: builds the window shell and runs it until the window closes.
#pragma once

namespace kovra::shell {

// Runs the whole program and answers the process's exit status.
int app_main();

}  // namespace kovra::shell
