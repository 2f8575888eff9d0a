/*
 * Checks the queue that a folder walk fills with listed entries and drains in listing order, while
 * a helper may read each entry's facts ahead of the consumer. The helper may also read the facts
 * of a same-named entry in a counterpart folder. The fixture builds a temporary tree of sized
 * files, counterparts, a subfolder and a symlink. Walk drives the queue the way the scan does and
 * checks each popped entry against lstat. The second test checks that Clear leaves no helper work
 * on folder descriptors that are closed right after it returns.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/run/ScanAhead.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

class ScanAheadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX inside the string's own buffer, so tmpl becomes the
        // created folder's path; a null return fails the setup.
        std::string tmpl = (fs::temp_directory_path() / "qb-scanahead-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl + "/";
        fs::create_directories(root_ + "src/sub");
        fs::create_directories(root_ + "dst");
        // Files of many sizes, a folder and a link; every third file has a counterpart
        // of another size.
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i);
            // File fi holds exactly i bytes, so f0 is empty and sizes run from 0 to 599, letting
            // the size check tell every entry apart.
            std::ofstream(root_ + "src/" + name) << std::string(std::size_t(i), 'x');
            // A counterpart is 1000 + i bytes, never equal to its source's i bytes (dst/f3 has
            // 1003, src/f3 has 3), so mixing up the two facts would show.
            if (i % 3 == 0) std::ofstream(root_ + "dst/" + name) << std::string(1000 + i, 'y');
        }
        // The link's target is relative; Walk compares against lstat, so the entry must carry the
        // link's own mode, not that of f1.
        fs::create_symlink("f1", root_ + "src/link");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Walks src as the scan does, listing in bursts; `pause` makes the consumer slow at
    // times, so that the helper is sometimes ahead and sometimes caught up with.
    void Walk(ScanAhead& ahead, std::atomic<std::uint64_t>& changes, bool pause) {
        DIR* dir = ::opendir((root_ + "src").c_str());
        ASSERT_NE(dir, nullptr);
        const int counterpart = ::open((root_ + "dst").c_str(), O_PATH | O_DIRECTORY);
        std::vector<std::string> listed;
        ScanAhead::Entry entry;
        bool ended = false;
        std::size_t taken = 0;
        for (;;) {
            // The queue is refilled only when it is at most half full, and then up to capacity or
            // the end of the listing; with a capacity of 8, a refill starts at 4 entries left.
            if (ahead.Size() * 2 <= ahead.Capacity())
                while (!ended && ahead.Size() < ahead.Capacity()) {
                    const dirent* item = ::readdir(dir);
                    if (!item) {
                        ended = true;
                        break;
                    }
                    const std::string name = item->d_name;
                    listed.push_back(name);
                    // The last argument is false for "." and "..", so those entries are queued
                    // without being read, which the check below expects.
                    ahead.Push(::dirfd(dir), counterpart, item->d_name, item->d_type,
                               name != "." && name != "..");
                }
            // An empty queue right after a refill attempt means the listing has ended and every
            // entry has been taken.
            if (ahead.Size() == 0) break;
            ahead.Pop(entry);
            ASSERT_LT(taken, listed.size());
            // The nth popped entry must be the nth name readdir returned, whatever the helper did
            // in between.
            EXPECT_EQ(entry.name, listed[taken++]);
            if (entry.name == "." || entry.name == "..") {
                EXPECT_FALSE(entry.read);
                continue;
            }
            ASSERT_TRUE(entry.read) << entry.name;
            EXPECT_EQ(entry.error, 0) << entry.name;
            struct stat st {};
            ASSERT_EQ(::lstat((root_ + "src/" + entry.name).c_str(), &st), 0);
            EXPECT_EQ(entry.facts.mode, st.st_mode) << entry.name;
            EXPECT_EQ(entry.facts.size, st.st_size) << entry.name;
            // counterpartRead is set only for entries the helper reached first, so counting them
            // shows whether it ran ahead at all.
            if (entry.counterpartRead) {
                ++counterpartsRead_;
                const EntryFacts there = ReadEntryFacts(root_ + "dst/" + entry.name);
                EXPECT_EQ(entry.counterpart.exists, there.exists) << entry.name;
                EXPECT_EQ(entry.counterpart.size, there.size) << entry.name;
                // The change count recorded with the counterpart can't be newer than the counter
                // now, which the consumer raises as it goes.
                EXPECT_LE(entry.counterpartChanges, changes.load());
            }
            // Raising the counter every 50 entries gives counterpart reads made at different
            // moments different values to compare.
            if (taken % 50 == 0) changes.fetch_add(1);
            if (pause && taken % 7 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_EQ(taken, listed.size());
        // 600 files plus ".", "..", sub and link make 604 entries.
        EXPECT_EQ(listed.size(), std::size_t(kFiles) + 4);  // ".", "..", sub, link
        ::close(counterpart);
        ::closedir(dir);
    }

    static constexpr int kFiles = 600;
    std::string root_;
    // Counts counterpart reads across every Walk of one test, until reset by hand.
    int counterpartsRead_ = 0;
};

TEST_F(ScanAheadTest, EveryEntryComesInListingOrderWithTheFactsOfItsFolderAndCounterpart) {
    std::atomic<std::uint64_t> changes{0};
    {
        ScanAhead ahead(true, ReadArchive::Skip, changes);
        ASSERT_TRUE(ahead.ReadsAhead());
        Walk(ahead, changes, true);
        // Reusing the object needs the first walk to have left the queue empty.
        Walk(ahead, changes, false);  // the same object serves the next folder
    }
    // Guards against a pass in which the helper never got ahead, so no counterpart check ran.
    EXPECT_GT(counterpartsRead_, 0) << "the helper never got ahead: nothing was tested";

    // Without a helper the scan reads every entry itself, and no counterpart.
    counterpartsRead_ = 0;
    // With false as the first argument there is no helper, and ReadsAhead reports it.
    ScanAhead alone(false, ReadArchive::Skip, changes);
    EXPECT_FALSE(alone.ReadsAhead());
    Walk(alone, changes, false);
    EXPECT_EQ(counterpartsRead_, 0);
}

TEST_F(ScanAheadTest, ClearedEntriesAreLeftByTheHelperBeforeTheFolderCloses) {
    std::atomic<std::uint64_t> changes{0};
    ScanAhead ahead(true, ReadArchive::Skip, changes);
    for (int round = 0; round < 50; ++round) {
        const int folder = ::open((root_ + "src").c_str(), O_PATH | O_DIRECTORY);
        const int counterpart = ::open((root_ + "dst").c_str(), O_PATH | O_DIRECTORY);
        // Queues 64 entries for the helper to work on before the first one is taken.
        for (int i = 0; i < 64; ++i)
            ahead.Push(folder, counterpart, ("f" + std::to_string(i)).c_str(), DT_REG, true);
        ScanAhead::Entry entry;
        ahead.Pop(entry);
        EXPECT_EQ(entry.name, "f0");
        // f0 is the empty file, so its facts must show size 0.
        EXPECT_EQ(entry.facts.size, 0);
        ahead.Clear();
        EXPECT_EQ(ahead.Size(), 0u);
        // Closed at once: a helper still reading through these would read another
        // folder (or fail) and the next round's facts would be wrong.
        ::close(folder);
        ::close(counterpart);
    }
    const int folder = ::open((root_ + "src").c_str(), O_PATH | O_DIRECTORY);
    // A counterpart of -1 means none, so no counterpart facts may be read; f5 must still show its
    // 5 bytes from the newly opened folder.
    ahead.Push(folder, -1, "f5", DT_REG, true);
    ScanAhead::Entry entry;
    ahead.Pop(entry);
    EXPECT_EQ(entry.facts.size, 5);
    EXPECT_FALSE(entry.counterpartRead);
    ::close(folder);
}

}  // namespace
}  // namespace qb
