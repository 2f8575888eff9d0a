#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Every test program runs with its own QUILLBARROW_HOME so that nothing touches the
// settings or state of the user running the tests.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::string tmpl = (std::filesystem::temp_directory_path() / "qbtest-XXXXXX").string();
    if (char* dir = ::mkdtemp(tmpl.data())) {
        ::setenv("QUILLBARROW_HOME", dir, 1);
        // Nothing a test does (trash, XDG folders) may reach the real home.
        const std::string base(dir);
        std::error_code ignored;
        for (const char* name :
             {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            std::string sub = base + "/xdg/" + (name + 4);
            std::filesystem::create_directories(sub, ignored);
            ::setenv(name, sub.c_str(), 1);
        }
        ::setenv("TZ", "Europe/Berlin", 0);
    }
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return rc;
}
