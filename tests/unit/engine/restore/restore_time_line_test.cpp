// The time line of a destination and the tree at each of its moments, read from a real
// folder: a file changed twice, a file deleted, a file created after the last change;
// and a stored state copied out for the desktop's viewer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "engine/restore/RestoreTimeLine.h"
#include "engine/restore/ViewingCopy.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

TDateTime At(int hour, int minute) {
    return EncodeDateTime(2024, 3, 10, hour, minute, 0, 0);
}

void Put(const std::string& path, const std::string& text, TDateTime modified) {
    std::ofstream(path) << text;
    const std::int64_t unix = DateTimeToUnix(modified);
    const timespec times[2] = {{unix, 0}, {unix, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class RestoreTimeLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qb-timeline-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern + "/";
        // a.txt: v1 (09:00) replaced at 10:00 by v2 (09:30), replaced at 11:00 by v3.
        Put(root_ + "a (Version 2024-03-10 10-00-00).txt", "v1", At(9, 0));
        Put(root_ + "a (Version 2024-03-10 11-00-00).txt", "v2", At(9, 30));
        Put(root_ + "a.txt", "v3", At(10, 45));
        // gone.txt: deleted at 10:00. late.txt: made after the last change.
        Put(root_ + "gone (Obsolete 2024-03-10 10-00-00).txt", "old", At(8, 0));
        Put(root_ + "late.txt", "new", At(11, 30));
        RestoreLayout layout;
        layout.DestinationRoot = root_;
        layout.IndexFileName = "index.qbi";
        auto reader = MakeLocalDestinationReader();
        std::string error;
        ASSERT_TRUE(catalogue_.Build(*reader, layout, error)) << error;
    }
    void TearDown() override { fs::remove_all(root_); }

    std::map<std::string, std::int64_t> Tree(const std::optional<TDateTime>& asOf) {
        std::map<std::string, std::int64_t> tree;
        for (const auto& [path, state] : TreeAsOf(catalogue_, asOf)) tree[path] = state->Size;
        return tree;
    }

    std::string root_;
    RestoreCatalogue catalogue_;
};

TEST_F(RestoreTimeLineTest, MomentsAreJustBeforeEachChange) {
    const std::vector<TimeLineMoment> moments = TimeLineOf(catalogue_);
    ASSERT_EQ(moments.size(), 2u);
    EXPECT_TRUE(SameDateTime(moments[0].Change, At(11, 0)));
    EXPECT_TRUE(SameDateTime(moments[1].Change, At(10, 0)));
    for (const TimeLineMoment& moment : moments) {
        EXPECT_LT(moment.AsOf, moment.Change);
        EXPECT_GT(moment.AsOf, moment.Change - 1.0 / 86400);
    }
}

TEST_F(RestoreTimeLineTest, TreeAtEachMoment) {
    const std::vector<TimeLineMoment> moments = TimeLineOf(catalogue_);
    using Files = std::map<std::string, std::int64_t>;
    // Sizes tell the contents apart: "v1"/"v2"/"v3" are 2 bytes, so the stored path tells.
    EXPECT_EQ(Tree(std::nullopt), (Files{{"a.txt", 2}, {"late.txt", 3}}));
    EXPECT_EQ(Tree(moments[0].AsOf), (Files{{"a.txt", 2}}));
    EXPECT_EQ(Tree(moments[1].AsOf), (Files{{"a.txt", 2}, {"gone.txt", 3}}));
    const auto stored = [&](const std::optional<TDateTime>& asOf) {
        for (const auto& [path, state] : TreeAsOf(catalogue_, asOf))
            if (path == "a.txt") return fs::path(state->StoredAt).filename().string();
        return std::string();
    };
    EXPECT_EQ(stored(moments[1].AsOf), "a (Version 2024-03-10 10-00-00).txt");
    EXPECT_EQ(stored(moments[0].AsOf), "a (Version 2024-03-10 11-00-00).txt");
    EXPECT_EQ(stored(std::nullopt), "a.txt");
}

std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(RestoreTimeLineTest, ViewingCopyIsPrivateAndWhole) {
    // The temporary folder of this test only.
    std::string oldHome;
    if (const char* home = ::getenv("QUILLBARROW_HOME")) oldHome = home;
    ::setenv("QUILLBARROW_HOME", (root_ + "home").c_str(), 1);
    auto reader = MakeLocalDestinationReader();
    const RestoreLayout layout;

    const FileState& first = catalogue_.StatesOf("a.txt")->front();
    ViewingCopy copy;
    std::string error;
    ASSERT_TRUE(MakeViewingCopy(*reader, first, "a.txt", layout, nullptr, copy, error)) << error;
    EXPECT_EQ(fs::path(copy.Path).filename(), "a.txt");
    EXPECT_EQ(Read(copy.Path), "v1");
    struct stat folder {};
    ASSERT_EQ(::stat(copy.Folder.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(copy.Folder.rfind(root_ + "home/tmp/", 0), 0u) << copy.Folder;

    // A name from the destination never leads out of the private folder.
    ViewingCopy climbed;
    ASSERT_TRUE(
        MakeViewingCopy(*reader, first, "../../x/evil.txt", layout, nullptr, climbed, error));
    EXPECT_EQ(fs::path(climbed.Path).parent_path().string() + "/", climbed.Folder);

    // A state that cannot be read: an error, and no folder left behind.
    FileState missing = first;
    missing.StoredAt = root_ + "not-there.txt";
    ViewingCopy none;
    error.clear();
    EXPECT_FALSE(MakeViewingCopy(*reader, missing, "a.txt", layout, nullptr, none, error));
    EXPECT_FALSE(error.empty());
    std::size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(root_ + "home/tmp/")) {
        (void)entry;
        ++folders;
    }
    EXPECT_EQ(folders, 2u);

    if (oldHome.empty())
        ::unsetenv("QUILLBARROW_HOME");
    else
        ::setenv("QUILLBARROW_HOME", oldHome.c_str(), 1);
}

}  // namespace
}  // namespace qb
