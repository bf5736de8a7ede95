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
  // What a program that failed writes to standard error is its complaint (or cmd.exe's about
  // a batch file it could not run), not an answer.
  if (outcome.exit_code != 0) return std::string();
  return trim_unicode(utf8_lossy(outcome.err));
}

}  // namespace kovra::doctor
