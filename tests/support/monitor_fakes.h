// Fakes for the exit-IP monitor's tests: five exit-IP services on 127.0.0.1 whose answers can
// change while the monitor runs, and a window host that records what the back end asks of it.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/fake_http.h"
#include "surface/command.h"

namespace kovra::testing {

class FakeExitIpServices {
 public:
  // Starts five services; 0 and 2 answer in the trace format, the others the bare address.
  // All answer "203.0.113.5" at first.
  FakeExitIpServices();
  ~FakeExitIpServices();

  // Points the program's monitor addresses at these services.
  void install() const;
  std::array<std::string, 5> urls() const;

  // What a service answers from now on (the address in its format, with `status`).
  void answer(std::size_t index, const std::string& ip, int status = 200);
  void answer_all(const std::string& ip, int status = 200);
  // Raw body for one service, used as given.
  void answer_raw(std::size_t index, const std::string& body, int status = 200);
  // How long every service waits before it answers, from now on.
  void delay(std::chrono::milliseconds wait);
  void delay(std::size_t index, std::chrono::milliseconds wait);

  // The services asked, by index, in the order the requests arrived.
  std::vector<std::size_t> asked() const;
  // The most requests open at once over all five since the last reset.
  std::size_t most_open() const;
  void reset_most_open();

 private:
  struct Behaviour {
    std::string body;
    int status = 200;
    std::chrono::milliseconds wait{0};
  };
  static std::string body_for(std::size_t index, const std::string& ip);

  mutable std::mutex lock_;
  std::array<Behaviour, 5> behaviour_;
  std::vector<std::size_t> asked_;
  std::size_t open_ = 0;
  std::size_t most_open_ = 0;
  std::array<std::unique_ptr<FakeHttpServer>, 5> servers_;
};

// Records events and focus requests; tests wait on them.
class RecordingHost : public surface::WindowHost {
 public:
  void emit(const std::string& event, const Json& payload) override;
  void focus_main_window() override;

  // Payloads of the "ip-monitor" events so far (other events are kept apart).
  std::vector<Json> monitor_events() const;
  std::vector<std::string> event_names() const;
  int focus_requests() const;

  // Waits until `done` holds for the monitor events; false after `limit`.
  bool wait_for(const std::function<bool(const std::vector<Json>&)>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  // Waits until at least `count` monitor events arrived.
  bool wait_for_count(std::size_t count,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<std::string> names_;
  std::vector<Json> monitor_events_;
  int focus_ = 0;
};

// Polls `done` every few milliseconds until it holds; false after `limit`.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace kovra::testing
