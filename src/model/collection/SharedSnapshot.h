#pragma once
// Process-wide state that task threads read while the user-interface thread replaces
// it: readers take an immutable snapshot (a shared pointer, cheap to copy) and keep it
// as long as they need consistent values; writers build a changed copy and publish it
// in one step. A reader therefore never sees a string half replaced or a set of
// options half loaded.

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace qb {

template <class T>
class TSharedSnapshot {
  public:
    explicit TSharedSnapshot(T initial = T())
        : current_(std::make_shared<const T>(std::move(initial))) {}

    std::shared_ptr<const T> Get() const {
        std::lock_guard<std::mutex> lock(pointerMutex_);
        return current_;
    }

    void Set(T value) {
        std::lock_guard<std::mutex> writer(writerMutex_);
        Publish(std::make_shared<const T>(std::move(value)));
    }

    // Copies the current value, lets `change` edit the copy and publishes it. Writers
    // are serialised, so two updates never lose each other's changes.
    template <class Change>
    auto Update(Change&& change) {
        std::lock_guard<std::mutex> writer(writerMutex_);
        auto copy = std::make_shared<T>(*Get());
        if constexpr (std::is_void_v<std::invoke_result_t<Change, T&>>) {
            std::forward<Change>(change)(*copy);
            Publish(std::move(copy));
        } else {
            auto result = std::forward<Change>(change)(*copy);
            Publish(std::move(copy));
            return result;
        }
    }

  private:
    void Publish(std::shared_ptr<const T> next) {
        {
            std::lock_guard<std::mutex> lock(pointerMutex_);
            current_.swap(next);
        }
        // `next` now holds the old value: it is freed here, outside the readers' lock.
    }

    mutable std::mutex pointerMutex_;
    std::mutex writerMutex_;
    std::shared_ptr<const T> current_;
};

}  // namespace qb
