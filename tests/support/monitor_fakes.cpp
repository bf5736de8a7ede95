/*
 * Runs five HTTP fakes for the exit-IP monitor and a window host that records what it is asked.
 * Each server's handler logs its index, counts how many requests are open, then replies from a
 * copy of that service's Behaviour, so the setters change only later replies. A test constructs
 * the services, calls install() to point the monitor at them, adjusts answers and delays, then
 * reads asked() and most_open(). RecordingHost wakes its waiters on every emit or focus request,
 * and wait_for rechecks its predicate against the "ip-monitor" payloads under the same lock.
 */
#include "support/monitor_fakes.h"

#include <algorithm>
#include <thread>

#include "net/endpoints.h"

namespace kovra::testing {

namespace {
// The paths the real services use: trace at "/cdn-cgi/trace", the bare origin, "/ip".
constexpr std::array<const char*, 5> kPaths = {"/cdn-cgi/trace", "/", "/cdn-cgi/trace", "/ip",
                                               "/ip"};
}  // namespace

std::string FakeExitIpServices::body_for(std::size_t index, const std::string& ip) {
  if (index == 0 || index == 2) return "fl=21f1\nh=example\nip=" + ip + "\nts=1700000000.1\n";
  return ip + "\n";
}

FakeExitIpServices::FakeExitIpServices() {
  for (std::size_t i = 0; i < servers_.size(); ++i) {
    behaviour_[i].body = body_for(i, "203.0.113.5");
    servers_[i] = std::make_unique<FakeHttpServer>();
    servers_[i]->server().Get(kPaths[i],
                              [this, i](const httplib::Request&, httplib::Response& res) {
                                // The copy is taken under the lock, so an answer() or delay()
                                // during the wait cannot change the reply already under way.
                                Behaviour now;
                                {
                                  std::lock_guard guard(lock_);
                                  asked_.push_back(i);
                                  ++open_;
                                  // Tracks the peak of concurrent requests across all five
                                  // servers, since they share one lock and counter.
                                  most_open_ = std::max(most_open_, open_);
                                  now = behaviour_[i];
                                }
                                // The sleep is outside the lock, so a slow service does not block
                                // other services' handlers or the test's setters.
                                std::this_thread::sleep_for(now.wait);
                                res.status = now.status;
                                res.set_content(now.body, "text/plain");
                                // The decrement takes the lock again because other handlers change
                                // open_ at the same time.
                                std::lock_guard guard(lock_);
                                --open_;
                              });
    servers_[i]->start();
  }
}

FakeExitIpServices::~FakeExitIpServices() {
  // Each handler reaches this object's lock and behaviour through `this`; the servers are stopped
  // here first.
  for (auto& server : servers_) server->stop();
}

std::array<std::string, 5> FakeExitIpServices::urls() const {
  std::array<std::string, 5> urls;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    // Index 1 is served at "/" but its URL is the bare origin; index 3, for instance, becomes
    // origin + "/ip".
    urls[i] = servers_[i]->origin() + (i == 1 ? "" : kPaths[i]);
  }
  return urls;
}

void FakeExitIpServices::install() const {
  // Starts from the current endpoints and replaces only the monitor addresses; nothing here
  // restores the earlier ones.
  net::Endpoints endpoints = net::endpoints();
  endpoints.monitor_ip = urls();
  net::replace_endpoints_for_testing(endpoints);
}

void FakeExitIpServices::answer(std::size_t index, const std::string& ip, int status) {
  answer_raw(index, body_for(index, ip), status);
}

void FakeExitIpServices::answer_all(const std::string& ip, int status) {
  for (std::size_t i = 0; i < servers_.size(); ++i) answer(i, ip, status);
}

void FakeExitIpServices::answer_raw(std::size_t index, const std::string& body, int status) {
  std::lock_guard guard(lock_);
  behaviour_[index].body = body;
  behaviour_[index].status = status;
}

void FakeExitIpServices::delay(std::chrono::milliseconds wait) {
  for (std::size_t i = 0; i < servers_.size(); ++i) delay(i, wait);
}

void FakeExitIpServices::delay(std::size_t index, std::chrono::milliseconds wait) {
  std::lock_guard guard(lock_);
  behaviour_[index].wait = wait;
}

std::vector<std::size_t> FakeExitIpServices::asked() const {
  std::lock_guard guard(lock_);
  return asked_;
}

std::size_t FakeExitIpServices::most_open() const {
  std::lock_guard guard(lock_);
  return most_open_;
}

void FakeExitIpServices::reset_most_open() {
  std::lock_guard guard(lock_);
  // Resets to the number open now rather than 0, so requests still in flight count toward the next
  // peak: with two open, most_open() is 2 right after.
  most_open_ = open_;
}

void RecordingHost::emit(const std::string& event, const Json& payload) {
  std::lock_guard guard(lock_);
  names_.push_back(event);
  // Every event name is kept, but only "ip-monitor" payloads are, and those are what wait_for
  // checks.
  if (event == "ip-monitor") monitor_events_.push_back(payload);
  // Wakes wait_for callers, which then re-evaluate their predicate; focus_main_window does the
  // same.
  changed_.notify_all();
}

void RecordingHost::focus_main_window() {
  std::lock_guard guard(lock_);
  ++focus_;
  changed_.notify_all();
}

std::vector<Json> RecordingHost::monitor_events() const {
  std::lock_guard guard(lock_);
  return monitor_events_;
}

std::vector<std::string> RecordingHost::event_names() const {
  std::lock_guard guard(lock_);
  return names_;
}

int RecordingHost::focus_requests() const {
  std::lock_guard guard(lock_);
  return focus_;
}

bool RecordingHost::wait_for(const std::function<bool(const std::vector<Json>&)>& done,
                             std::chrono::milliseconds limit) const {
  std::unique_lock guard(lock_);
  // The predicate runs under the lock; at the time limit the result is its last value, so a
  // condition met just then still counts.
  return changed_.wait_for(guard, limit, [&] { return done(monitor_events_); });
}

bool RecordingHost::wait_for_count(std::size_t count, std::chrono::milliseconds limit) const {
  return wait_for([count](const std::vector<Json>& events) { return events.size() >= count; },
                  limit);
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // done runs before any deadline check, so a condition already true returns at once, and a false
  // one gets checked once more each 5 ms until the limit passes.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace kovra::testing
