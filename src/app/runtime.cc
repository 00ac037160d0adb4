#include "app/runtime.h"

#include <exception>

namespace quillmark::app {

ThreadPool::ThreadPool(std::size_t threads) {
  threads_.reserve(threads);
  try {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
  } catch (...) {
    // The threads already running are stopped and joined: a joinable thread destroyed with the half-built
    // pool would end the process on the spot.
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
    throw;
  }
}

ThreadPool::~ThreadPool() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  ready_.notify_all();
  dropped.clear();
  for (auto& thread : threads_) thread.join();
}

void ThreadPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void ThreadPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

Runtime::Runtime(std::size_t workers, std::size_t blocking_threads)
    : blocking_(blocking_threads), workers_(workers) {}

Result<std::unique_ptr<Runtime>> Runtime::start(std::size_t workers, std::size_t blocking_threads) {
  try {
    return std::make_unique<Runtime>(workers, blocking_threads);
  } catch (const std::exception& error) {  // a thread the system refuses, or memory for the pools
    return fail(error.what());
  }
}

}  // namespace quillmark::app
