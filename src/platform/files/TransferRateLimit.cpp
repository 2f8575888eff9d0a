/*
 * Paces transfers against one shared schedule. Each Take adds the cost of its bytes, in
 * microseconds, to a due time under the mutex, then waits outside the lock in steps of at most 100
 * ms until the clock reaches that time, asking the stop callback between steps. A missing clock is
 * replaced by an owned steady clock, and BlockSize caps a block at one second's worth of bytes.
 */
#include "platform/files/TransferRateLimit.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qb {

namespace {

// The longest single wait, so that a stop is noticed promptly.
constexpr std::int64_t kLongestWaitMs = 100;

class SteadyClock final : public CopyClock {
  public:
    std::int64_t NowMilliseconds() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void Wait(std::int64_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

}  // namespace

TransferRateLimit::TransferRateLimit(std::int64_t bytesPerSecond, CopyClock* clock)
    : rate_(std::max<std::int64_t>(bytesPerSecond, 1)), clock_(clock) {
    if (!clock_) {
        ownClock_ = std::make_unique<SteadyClock>();
        clock_ = ownClock_.get();
    }
}

TransferRateLimit::~TransferRateLimit() = default;

std::size_t TransferRateLimit::BlockSize(std::size_t largest) const {
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(rate_, 1, static_cast<std::int64_t>(largest)));
}

bool TransferRateLimit::Take(std::int64_t bytes, const std::function<bool()>& stopRequested) {
    std::int64_t dueUs = 0;
    {
        std::lock_guard lock(mutex_);
        const std::int64_t nowUs = clock_->NowMilliseconds() * 1000;
        // A due time already in the past is moved up to now, so idle time gives no credit toward a
        // later burst.
        if (!started_ || dueUs_ < nowUs) dueUs_ = nowUs;
        started_ = true;
        // Whole microseconds rounded up: many tiny transfers must not round to nothing.
        const std::int64_t costUs =
            (std::max<std::int64_t>(bytes, 0) * 1000000 + rate_ - 1) / rate_;
        dueUs_ += costUs;
        dueUs = dueUs_;
    }
    for (;;) {
        const std::int64_t nowUs = clock_->NowMilliseconds() * 1000;
        if (nowUs >= dueUs) return true;
        if (stopRequested && stopRequested()) return false;
        const std::int64_t leftMs = (dueUs - nowUs + 999) / 1000;
        clock_->Wait(std::min(kLongestWaitMs, leftMs));
    }
}

}  // namespace qb
