#include "base/elastic_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/runtime.h"
#include "support/monitor_fakes.h"

namespace kovra {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// Runs `work` on a thread of its own and waits at most `limit` for it: a deadlock fails the
// test instead of hanging it.
template <class R>
std::optional<R> within(std::chrono::milliseconds limit, std::function<R()> work) {
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  std::thread([promise, work = std::move(work)] { promise->set_value(work()); }).detach();
  if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// The pools of these tests are deleted only when their work is over (a pool waits for its
// threads when it goes): a test that fails early leaves its pool behind instead of hanging.

TEST(ElasticPoolTest, HoldsNoThreadUntilWorkComesGrowsWhileAllAreBusyAndShrinksWhenIdle) {
  auto* owned = new ElasticPool(64, 100ms);
  ElasticPool& pool = *owned;
  EXPECT_EQ(pool.threads(), 0u);

  // Ten jobs that can only finish once all ten run at the same time.
  constexpr int kJobs = 10;
  std::latch all_running(kJobs);
  std::atomic<int> done{0};
  for (int i = 0; i < kJobs; ++i) {
    pool.post([&] {
      all_running.arrive_and_wait();
      ++done;
    });
  }
  ASSERT_TRUE(eventually([&] { return done == kJobs; }, 10s));
  EXPECT_EQ(pool.most_threads(), static_cast<std::size_t>(kJobs));

  // Idle threads end after their keep-alive; new work brings a thread back.
  ASSERT_TRUE(eventually([&] { return pool.threads() == 0; }, 10s));
  pool.post([&] { ++done; });
  ASSERT_TRUE(eventually([&] { return done == kJobs + 1; }, 10s));
  EXPECT_EQ(pool.most_threads(), static_cast<std::size_t>(kJobs));
  delete owned;
}

// A task that waits for pieces it spawned, which wait for pieces of their own.
int tree(ElasticPool& pool, int depth) {
  if (depth == 0) {
    std::this_thread::sleep_for(5ms);
    return 1;
  }
  std::vector<Pending<int>> children;
  for (int i = 0; i < 3; ++i) {
    children.push_back(spawn_on(pool, [&pool, depth] { return tree(pool, depth - 1); }));
  }
  int sum = 0;
  for (auto& child : children) sum += child.get();
  return sum;
}

TEST(ElasticPoolTest, AtItsLimitTasksWaitingForTheirOwnPiecesStillFinish) {
  // Far more waiting tasks than threads: a piece no thread has taken is run by its waiter.
  auto* owned = new ElasticPool(2, 1s);
  ElasticPool& pool = *owned;
  const auto sum = within<int>(30s, [&pool] {
    std::vector<Pending<int>> roots;
    for (int i = 0; i < 4; ++i) roots.push_back(spawn_on(pool, [&pool] { return tree(pool, 3); }));
    int total = 0;
    for (auto& root : roots) total += root.get();
    return total;
  });
  ASSERT_TRUE(sum.has_value()) << "the pool stalled";
  EXPECT_EQ(*sum, 4 * 27);
  EXPECT_LE(pool.most_threads(), 2u);
  delete owned;
}

TEST(ElasticPoolTest, PendingWorkGivesItsResultOrItsException) {
  ElasticPool pool(4, 100ms);
  auto value = spawn_on(pool, [] { return std::string("done"); });
  auto failure = spawn_on(pool, []() -> int { throw std::runtime_error("broken"); });
  EXPECT_EQ(value.get(), "done");
  EXPECT_THROW(failure.get(), std::runtime_error);
}

TEST(ElasticPoolTest, OneThreadRunsJobsOneAtATimeInTheOrderPosted) {
  auto* owned = new ElasticPool(1, 50ms);
  ElasticPool& pool = *owned;
  std::mutex lock;
  std::vector<int> order;
  std::atomic<int> running{0}, most{0};
  constexpr int kJobs = 40;
  for (int i = 0; i < kJobs; ++i) {
    // Some jobs come after the thread went idle and ended.
    if (i == kJobs / 2) {
      ASSERT_TRUE(eventually([&] { return pool.threads() == 0; }, 10s));
    }
    pool.post([&, i] {
      most = std::max(most.load(), ++running);
      std::this_thread::sleep_for(1ms);
      {
        std::lock_guard guard(lock);
        order.push_back(i);
      }
      --running;
    });
  }
  ASSERT_TRUE(eventually(
      [&] {
        std::lock_guard guard(lock);
        return order.size() == kJobs;
      },
      10s));
  std::vector<int> expected(kJobs);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(most, 1);
  EXPECT_EQ(pool.most_threads(), 1u);
  delete owned;
}

TEST(ElasticPoolTest, AJobThatThrowsIsLoggedAndTheThreadGoesOn) {
  auto* owned = new ElasticPool(1, 10s);
  ElasticPool& pool = *owned;
  std::mutex lock;
  std::vector<int> done;
  ::testing::internal::CaptureStderr();
  const std::vector<std::function<void()>> throwers = {
      [] { throw std::bad_alloc(); },
      [] { throw std::runtime_error("broken reply"); },
      [] { throw 7; },
  };
  for (int i = 0; i < static_cast<int>(throwers.size()); ++i) {
    pool.post(throwers[i]);
    pool.post([&, i] {
      std::lock_guard guard(lock);
      done.push_back(i);
    });
  }
  const bool all_ran = eventually(
      [&] {
        std::lock_guard guard(lock);
        return done.size() == throwers.size();
      },
      10s);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(all_ran);
  EXPECT_EQ(done, (std::vector<int>{0, 1, 2}));
  // The one thread took every job: none of them ended it.
  EXPECT_EQ(pool.most_threads(), 1u);
  EXPECT_NE(log.find("broken reply"), std::string::npos) << log;
  EXPECT_NE(log.find("bad_alloc"), std::string::npos) << log;
  ASSERT_TRUE(eventually([&] { return pool.threads() == 1; }, 10s));
  delete owned;
}

}  // namespace
}  // namespace kovra
