#include "engine/run/ScanAhead.h"

#include <system_error>
#include <utility>

namespace qb {
namespace {

// Entries listed ahead: enough that the helper is rarely caught up with, few enough
// that the facts read ahead are only a moment old.
constexpr std::size_t kRingWithHelper = 64;
constexpr std::size_t kRingWithoutHelper = 16;
// While counterparts read ahead turn out stale, one in this many is read all the same.
constexpr std::uint32_t kProbeEvery = 64;

}  // namespace

ScanAhead::ScanAhead(bool helper, ReadArchive archive, const std::atomic<std::uint64_t>& changes)
    : archive_(archive), changes_(changes), slots_(helper ? kRingWithHelper : kRingWithoutHelper) {
    if (!helper) return;
    try {
        helper_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
        // No thread to be had: the scan reads every entry itself.
    }
}

ScanAhead::~ScanAhead() {
    if (!helper_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    helper_.join();
}

const std::string& ScanAhead::NameAt(std::size_t i) const {
    return slots_[(head_ + i) % slots_.size()].entry.name;
}

unsigned char ScanAhead::TypeAt(std::size_t i) const {
    return slots_[(head_ + i) % slots_.size()].entry.type;
}

void ScanAhead::Push(int folderFd, int counterpartFd, const char* name, unsigned char type,
                     bool read) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    Slot& slot = slots_[tail % slots_.size()];
    slot.folderFd = folderFd;
    slot.counterpartFd = counterpartFd;
    slot.entry.counterpartRead = false;
    slot.entry.name.assign(name);
    slot.entry.type = type;
    slot.entry.read = false;
    slot.entry.error = 0;
    slot.state.store(read ? kQueued : kDone, std::memory_order_release);
    tail_.store(tail + 1);
    // Woken once per refill rather than once per entry: the scan lists in bursts.
    if (sleeping_.load() && Size() * 2 >= slots_.size()) {
        std::lock_guard lock(mutex_);
        wake_.notify_one();
    }
}

void ScanAhead::Pop(Entry& out) {
    Slot& slot = slots_[head_ % slots_.size()];
    int state = slot.state.load(std::memory_order_acquire);
    if (state == kQueued &&
        slot.state.compare_exchange_strong(state, kTaken, std::memory_order_acq_rel)) {
        // The helper has not come to it: the storage looks at the counterpart itself.
        ReadInto(slot, Counterpart::None);
    } else {
        // Being read by the helper this very moment: rather than wait idle, the scan reads
        // an entry further on that the helper has not come to.
        while (slot.state.load(std::memory_order_acquire) == kReading)
            if (!ReadOneFurtherOn()) std::this_thread::yield();
    }
    std::swap(out, slot.entry);
    slot.state.store(kEmpty, std::memory_order_relaxed);
    if (out.counterpartRead)
        counterpartsServe_.store(out.counterpartChanges == changes_.load(std::memory_order_acquire),
                                 std::memory_order_relaxed);
    ++head_;
}

void ScanAhead::Clear() {
    Entry dropped;
    while (Size() > 0) Pop(dropped);
    // Push wakes the helper only for a burst; a few entries left unwoken are read by Pop.
}

bool ScanAhead::ReadOneFurtherOn() {
    // From the far end, where the helper comes last.
    for (std::size_t at = tail_.load(std::memory_order_relaxed); at > head_ + 1; --at) {
        Slot& slot = slots_[(at - 1) % slots_.size()];
        int state = kQueued;
        if (slot.state.compare_exchange_strong(state, kReading, std::memory_order_acq_rel)) {
            ReadInto(slot, Counterpart::Ahead);
            slot.state.store(kDone, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void ScanAhead::ReadInto(Slot& slot, Counterpart counterpart) {
    Entry& entry = slot.entry;
    // While the storage is changing files (a first backup), what is read ahead is stale
    // by the time it is used: then only every so often an entry's counterpart is read,
    // to find out whether that is still so.
    if (counterpart == Counterpart::Ahead && slot.counterpartFd >= 0 &&
        (counterpartsServe_.load(std::memory_order_relaxed) ||
         probes_.fetch_add(1, std::memory_order_relaxed) % kProbeEvery == 0)) {
        // The change count before the look: a change the storage makes after it makes
        // the fact stale, and the storage then looks itself.
        entry.counterpartChanges = changes_.load(std::memory_order_acquire);
        entry.counterpart = ReadEntryFactsAt(slot.counterpartFd, entry.name);
        entry.counterpartRead = true;
    }
    entry.read = true;
    entry.error = 0;
    if (!ReadFileFactsAt(slot.folderFd, entry.name.c_str(), entry.facts, &entry.error, archive_) &&
        entry.error == 0)
        entry.error = EIO;
}

void ScanAhead::Work() {
    std::size_t next = 0;
    for (;;) {
        const std::size_t tail = tail_.load();
        if (next + slots_.size() < tail) next = tail - slots_.size();
        if (next < tail) {
            // A slot may hold a later entry than `next` by now (the scan took the earlier
            // one itself): whatever it holds, it is read once, by whoever claims it.
            Slot& slot = slots_[next % slots_.size()];
            int state = kQueued;
            if (slot.state.compare_exchange_strong(state, kReading, std::memory_order_acq_rel)) {
                ReadInto(slot, Counterpart::Ahead);
                slot.state.store(kDone, std::memory_order_release);
            }
            ++next;
            continue;
        }
        std::unique_lock lock(mutex_);
        sleeping_ = true;
        wake_.wait(lock, [&] { return ending_ || tail_.load() > next; });
        sleeping_ = false;
        if (ending_) return;
    }
}

}  // namespace qb
