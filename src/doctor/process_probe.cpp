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

std::uint64_t now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace kovra::doctor
