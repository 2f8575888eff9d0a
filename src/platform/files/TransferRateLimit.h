#pragma once
// The bandwidth limit of a run: one budget that every transfer of the run draws from,
// so a run of many small files keeps to the limit as well as one of a few big ones.
// Bytes moved put the run in debt by bytes / rate seconds; a transfer that finds the run
// ahead of its rate waits until the clock has caught up. Time left unused (a slow disk,
// a scan between files) is not saved up for a later burst.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/files/FileUtils.h"

namespace qb {

class TransferRateLimit {
  public:
    // `bytesPerSecond` > 0. `clock` null: the steady clock.
    explicit TransferRateLimit(std::int64_t bytesPerSecond, CopyClock* clock = nullptr);
    ~TransferRateLimit();
    TransferRateLimit(const TransferRateLimit&) = delete;
    TransferRateLimit& operator=(const TransferRateLimit&) = delete;

    std::int64_t BytesPerSecond() const { return rate_; }
    // The largest block worth moving between two calls of Take: one second's quota, at
    // most `largest`.
    std::size_t BlockSize(std::size_t largest) const;

    // Counts `bytes` as moved and waits until the run is within its rate again. The wait
    // goes in short steps that ask `stopRequested` (when given) in between: false when it
    // said stop.
    bool Take(std::int64_t bytes, const std::function<bool()>& stopRequested = {});

  private:
    std::int64_t rate_;
    CopyClock* clock_;
    std::unique_ptr<CopyClock> ownClock_;
    std::mutex mutex_;
    // When, in microseconds of the clock, the bytes taken so far are paid for.
    std::int64_t dueUs_ = 0;
    bool started_ = false;
};

}  // namespace qb
