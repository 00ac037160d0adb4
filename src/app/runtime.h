// The asynchronous runtime: a fixed pool of workers for the asynchronous commands and a separate pool for
// their blocking work (file reading, client probing), so that blocking work never starves the workers.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/result.h"
#include "gateway/http_client.h"

namespace quillmark::app {

class ThreadPool {
 public:
  explicit ThreadPool(std::size_t threads);
  // Drops the tasks that have not started (their captured state is destroyed, so guards release) and
  // waits for the running ones.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> task);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

class Runtime {
 public:
  // Throws std::system_error when a thread cannot be started (after stopping those that were).
  explicit Runtime(std::size_t workers = 4, std::size_t blocking_threads = 8);

  // The same, with the system's reason as the error when the threads cannot all be started.
  static Result<std::unique_ptr<Runtime>> start(std::size_t workers = 4, std::size_t blocking_threads = 8);

  // Starts a task on a worker and returns at once.
  void spawn(std::function<void()> task) { workers_.post(std::move(task)); }

  // Runs `work` on the blocking pool; the future holds its value or the exception it threw.
  template <typename F>
  auto run_blocking(F work) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
    auto future = task->get_future();
    blocking_.post([task] { (*task)(); });
    return future;
  }

  // How the discovery builds its HTTP client. Set before any task is started; the program keeps the
  // defaults, tests and qmdev point it at their own station.
  void set_http_options(gateway::HttpClientOptions options) { http_options_ = std::move(options); }
  const gateway::HttpClientOptions& http_options() const { return http_options_; }

 private:
  // Outlives both pools, since running tasks read it.
  gateway::HttpClientOptions http_options_;
  // Declared before the workers so that it is destroyed last: worker tasks may still wait on blocking work.
  ThreadPool blocking_;
  ThreadPool workers_;
};

}  // namespace quillmark::app
