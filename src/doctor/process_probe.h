// The hidden process runner the probes use.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kovra::doctor {

inline constexpr std::chrono::milliseconds kProbeLimit{8000};

// Runs the program hidden with captured output. The answer is standard output (else, when the
// program exited with 0, standard error), decoded as UTF-8 with replacement and trimmed; none when
// the program could not be started or did not end within the limit.
std::optional<std::string> run_with_timeout(const std::string& program,
                                            const std::vector<std::string>& args,
                                            std::chrono::milliseconds limit = kProbeLimit);

}  // namespace kovra::doctor
