#include "doctor/process_probe.h"

#include "base/text.h"
#include "platform/process.h"

namespace kovra::doctor {

std::optional<std::string> run_with_timeout(const std::string& program,
                                            const std::vector<std::string>& args,
                                            std::chrono::milliseconds limit) {
  const platform::RunOutcome outcome = platform::run_hidden(program, args, limit);
  if (outcome.end != platform::RunEnd::exited) return std::nullopt;
  std::string out = trim_unicode(utf8_lossy(outcome.out));
  if (!out.empty()) return out;
  return trim_unicode(utf8_lossy(outcome.err));
}

}  // namespace kovra::doctor
