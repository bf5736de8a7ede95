// Hidden runs on Windows: CreateProcessW without a console window, standard input from NUL,
// both outputs through pipes that only this child inherits, and the child in a job object of
// its own, so that a time-out ends everything it started and nothing outlives this program.
// Batch files (the `.cmd` shims npm installs) run through cmd.exe with a line built for it.
#include <windows.h>

#include <memory>
#include <mutex>
#include <thread>

#include "platform/process.h"
#include "platform/wide_text.h"
#include "platform/windows_start.h"

namespace kovra::platform {

namespace {

struct Handle {
  HANDLE value = nullptr;
  Handle() = default;
  explicit Handle(HANDLE h) : value(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& other) noexcept : value(other.value) { other.value = nullptr; }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset() {
    if (value != nullptr) ::CloseHandle(value);
    value = nullptr;
  }
};

// What a reader thread collected; shared, so that a reader still blocked on a pipe that an
// escaped grandchild holds open can be left behind safely.
struct Collected {
  std::mutex mutex;
  std::string bytes;
  bool done = false;  // the pipe ended
  bool finished() {
    std::lock_guard lock(mutex);
    return done;
  }
};

void read_to_end(HANDLE pipe, std::shared_ptr<Collected> into) {
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) || n == 0) break;
    std::lock_guard lock(into->mutex);
    into->bytes.append(buffer, n);
  }
  ::CloseHandle(pipe);
  std::lock_guard lock(into->mutex);
  into->done = true;
}

// A pipe whose write end the child inherits and whose read end stays here.
bool open_pipe(Handle& read_end, Handle& write_end) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (!::CreatePipe(&r, &w, &inherit, 1 << 16)) return false;
  read_end.value = r;
  write_end.value = w;
  return ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0) != 0;
}

// The process in a new job that ends its members when the job's last handle closes.
Handle new_job() {
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (job.value == nullptr) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.value, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    job.reset();
  }
  return job;
}

}  // namespace

RunOutcome run_hidden(const std::string& program, const std::vector<std::string>& args,
                      std::chrono::milliseconds limit, std::chrono::milliseconds poll_interval) {
  RunOutcome outcome;
  // Not started: the system's description of the call that failed.
  auto system_failure = [&outcome] {
    outcome.failure = windows_error_text(::GetLastError());
    return outcome;
  };
  auto launch = prepare_windows_launch(program, args);
  if (!launch) {
    outcome.failure = launch.error().reason;
    return outcome;
  }
  std::wstring application = to_wide(launch->application);
  std::wstring command_line = to_wide(launch->command_line);

  Handle out_read, out_write, err_read, err_write;
  if (!open_pipe(out_read, out_write) || !open_pipe(err_read, err_write)) return system_failure();
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle null_input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (null_input.value == nullptr) return system_failure();
  Handle job = new_job();
  if (job.value == nullptr) return system_failure();

  // Only these three handles go to the child: runs on other threads must not receive each
  // other's pipe ends, or a pipe would stay open until an unrelated child ends.
  HANDLE inherited[3] = {null_input.value, out_write.value, err_write.value};
  SIZE_T attribute_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
  std::vector<unsigned char> attribute_storage(attribute_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size)) {
    return system_failure();
  }
  const bool listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  inherited, sizeof inherited, nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_input.value;
  startup.StartupInfo.hStdOutput = out_write.value;
  startup.StartupInfo.hStdError = err_write.value;
  startup.lpAttributeList = listed ? attributes : nullptr;
  PROCESS_INFORMATION process{};
  // Suspended until it is in the job, so that nothing it starts can run outside the job.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                      (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL created =
      ::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                       nullptr, nullptr, &startup.StartupInfo, &process);
  const DWORD create_error = ::GetLastError();
  ::DeleteProcThreadAttributeList(attributes);
  if (!created) {
    ::SetLastError(create_error);
    return system_failure();
  }
  Handle process_handle(process.hProcess);
  Handle thread_handle(process.hThread);
  if (!::AssignProcessToJobObject(job.value, process.hProcess)) {
    const DWORD assign_error = ::GetLastError();
    ::TerminateProcess(process.hProcess, 1);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::SetLastError(assign_error);
    return system_failure();
  }
  ::ResumeThread(process.hThread);
  // The child holds its own copies now; ours would keep the pipes from ever ending.
  out_write.reset();
  err_write.reset();
  null_input.reset();

  auto out = std::make_shared<Collected>();
  auto err = std::make_shared<Collected>();
  std::thread out_reader(read_to_end, out_read.value, out);
  out_read.value = nullptr;
  std::thread err_reader(read_to_end, err_read.value, err);
  err_read.value = nullptr;

  const bool unlimited = limit == kNoTimeLimit;
  const auto deadline =
      std::chrono::steady_clock::now() + (unlimited ? std::chrono::hours(0) : limit);
  bool exited = false;
  bool timed_out = false;
  while (!exited) {
    DWORD wait = INFINITE;
    if (!unlimited) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() < 0) {
        timed_out = true;
        break;
      }
      wait = static_cast<DWORD>(std::min(left, poll_interval).count() + 1);
    }
    exited = ::WaitForSingleObject(process.hProcess, wait) == WAIT_OBJECT_0;
  }
  if (timed_out) {
    ::TerminateJobObject(job.value, 1);
    ::WaitForSingleObject(process.hProcess, INFINITE);
  }
  DWORD exit_code = 0;
  const bool have_code = ::GetExitCodeProcess(process.hProcess, &exit_code) != 0;

  // The program has ended; whatever it started may still hold the pipes. Keep reading until
  // they end or the limit passes, then end the rest of the job and keep what came.
  auto readers_done = [&] { return out->finished() && err->finished(); };
  while (!timed_out && !readers_done() &&
         (unlimited || std::chrono::steady_clock::now() < deadline)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::TerminateJobObject(job.value, 1);
  job.reset();
  // With every member gone the pipes end; a grandchild that broke away from the job could still
  // hold them, so a reader that does not return soon is left behind with its own share.
  const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!readers_done() && std::chrono::steady_clock::now() < grace) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (auto [reader, collected] :
       {std::pair{&out_reader, out.get()}, std::pair{&err_reader, err.get()}}) {
    if (collected->finished()) {
      reader->join();
    } else {
      reader->detach();
    }
  }
  if (timed_out) {
    outcome.end = RunEnd::timed_out;
    return outcome;
  }
  {
    std::lock_guard lock(out->mutex);
    outcome.out = out->bytes;
  }
  {
    std::lock_guard lock(err->mutex);
    outcome.err = err->bytes;
  }
  outcome.end = RunEnd::exited;
  outcome.exit_code = have_code ? static_cast<int>(exit_code) : -1;
  return outcome;
}

// A console program run hidden has a console of its own whose output code page is the OEM one.
std::string console_output_text(std::string_view bytes) {
  return code_page_text(bytes, ::GetOEMCP());
}

}  // namespace kovra::platform
