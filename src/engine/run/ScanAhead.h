#pragma once
// The names of a folder listed ahead of the entry the scan is at, with the facts of each
// read ahead by a thread of its own: while the run decides on one file (looks at its
// destination, logs, records it), the next entries' statx calls are already made on
// another core. The scan still meets every entry in listing order, one at a time.
//
// Facts read ahead are at most a ring's length of entries older than they would be if
// read in turn, as if the scan had come by a moment earlier; an entry the helper has
// not come to yet is read by the scan itself when it gets there. Without a helper (one
// core) the ring only holds the names listed ahead.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileAttributes.h"
#include "platform/files/FileUtils.h"

namespace qb {

class ScanAhead {
  public:
    // One listed entry as the scan gets it.
    struct Entry {
        std::string name;
        unsigned char type = 0;  // d_type
        bool read = false;       // `facts` or `error` hold the result of the lookup
        FileFacts facts;
        int error = 0;
        // The facts of the entry of the same name in the counterpart folder, when the
        // helper read them, and the storage's change count before it did.
        bool counterpartRead = false;
        EntryFacts counterpart;
        std::uint64_t counterpartChanges = 0;
    };

    // `helper`: read facts on a thread of its own. `archive`: as ReadFileFactsAt.
    // `changes`: the storage's count of its own changes (TCustomStorage::Changes).
    ScanAhead(bool helper, ReadArchive archive, const std::atomic<std::uint64_t>& changes);
    ~ScanAhead();
    ScanAhead(const ScanAhead&) = delete;
    ScanAhead& operator=(const ScanAhead&) = delete;

    // Whether facts are read ahead; the scan then lists as far ahead as the ring holds.
    bool ReadsAhead() const { return helper_.joinable(); }
    std::size_t Capacity() const { return slots_.size(); }
    std::size_t Size() const { return tail_.load(std::memory_order_relaxed) - head_; }
    // The `i`-th entry from the front (0 = the next to be taken); i < Size().
    const std::string& NameAt(std::size_t i) const;
    unsigned char TypeAt(std::size_t i) const;

    // Appends an entry of the open folder `folderFd`; Size() < Capacity(). `read`: its
    // facts are wanted (not for "." and "..", nor for names the scan passes over). The
    // helper also reads the entry of the same name in `counterpartFd` when it is open.
    void Push(int folderFd, int counterpartFd, const char* name, unsigned char type, bool read);
    // Takes the front entry; its facts are read now when nobody has read them yet and
    // they were wanted.
    void Pop(Entry& out);
    // Drops every entry left (a stop ends the folder): the helper is done with the
    // folder once this returns, so that its descriptor may be closed.
    void Clear();

  private:
    enum State : int { kEmpty, kQueued, kReading, kDone, kTaken };
    struct Slot {
        std::atomic<int> state{kEmpty};
        int folderFd = -1;
        int counterpartFd = -1;
        Entry entry;
    };

    void Work();
    // Whether the counterpart is read too: not, or ahead of the scan (as long as what is
    // read ahead serves).
    enum class Counterpart { None, Ahead };
    void ReadInto(Slot& slot, Counterpart counterpart);
    // The scan's thread claims and reads one entry the helper has not come to; false
    // when there is none.
    bool ReadOneFurtherOn();

    const ReadArchive archive_;
    const std::atomic<std::uint64_t>& changes_;
    // Whether the last counterpart read ahead was still good when the scan took it, and
    // how many entries were read since (for an occasional read while it was not).
    std::atomic<bool> counterpartsServe_{true};
    std::atomic<std::uint32_t> probes_{0};
    std::vector<Slot> slots_;
    // Written by the scan's thread only: the next entry to take, and one past the last
    // pushed (read by the helper).
    std::size_t head_ = 0;
    std::atomic<std::size_t> tail_{0};

    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::atomic<bool> sleeping_{false};
    std::thread helper_;
};

}  // namespace qb
