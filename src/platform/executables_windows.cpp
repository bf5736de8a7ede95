/*
 * Answers the Windows rules: ';' lists with quoting and the exe, cmd and bat extensions.
 */
#include "platform/executables.h"

namespace kovra::platform {

const ExecutableRules& executable_rules() { return kWindowsExecutableRules; }

}  // namespace kovra::platform
