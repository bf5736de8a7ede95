/*
 * Judges how a run of a system program ended and turns a failure into a message for the user.
 * run_checked runs the program hidden, with no time limit, and passes the outcome through that
 * same judgement.
 */
#include "doctor/checked_run.h"

#include "base/text.h"
#include "config/files.h"
#include "platform/process.h"

namespace kovra::doctor {

std::optional<std::string> checked_run_error(std::string_view name,
                                             const platform::RunOutcome& outcome) {
  if (outcome.end == platform::RunEnd::not_started) {
    return fmt("无法运行 {}：{}", name, outcome.failure);
  }
  // Only a normal exit with code 0 succeeds. Any other way of ending, or any nonzero code, falls
  // through to the failure message.
  if (outcome.end == platform::RunEnd::exited && outcome.exit_code == 0) return std::nullopt;
  const std::string err = trim_unicode(platform::console_output_text(outcome.err));
  // When standard error is blank after trimming, the message is just "{name} 执行失败", without the
  // colon.
  return fmt("{} 执行失败{}", name, err.empty() ? std::string() : "：" + err);
}

Result<void> run_checked(std::string_view name, const std::filesystem::path& program,
                         const std::vector<std::string>& args) {
  const platform::RunOutcome outcome =
      platform::run_hidden(config::display_path(program), args, platform::kNoTimeLimit);
  if (auto error = checked_run_error(name, outcome)) return fail(*error);
  return {};
}

}  // namespace kovra::doctor
