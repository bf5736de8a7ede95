#include <system_error>

#include "platform/file_system.h"

namespace kovra::platform {

std::string system_error_text(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

}  // namespace kovra::platform
