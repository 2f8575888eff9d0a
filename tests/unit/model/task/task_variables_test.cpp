// Variables in task paths: task values, the moment's date and time parts, numbered
// sources, the environment, the user's special folders, and the guard against values
// that refer to each other.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/Utils.h"
#include "model/task/Task.h"
#include "model/task/TaskSpecialFolders.h"
#include "model/task/TaskVariables.h"

namespace qb {
namespace {

// Appends a source entry whose folder is the given path, leaving its other fields at their
// defaults.
void AddSource(TTask& task, const std::string& folder) {
    task.SourceFolders.push_back({});
    task.SourceFolders.back().Folder = folder;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    // Saves the previous value, if any, before overwriting it; name_ keeps only the pointer, so
    // the name must outlive this object, as string literals do.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // Puts the saved value back, or removes the variable when it had none before.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(TaskVariables, DateAndTimePartsOfTheMoment) {
    // Thursday, 7 March 2024, 14:05:09 (a leap year: day 67).
    const TDateTime moment = EncodeDateTime(2024, 3, 7, 14, 5, 9);
    // Days and weeks count from Monday: day 67 is 31 + 29 + 7, HourOfYear is 66 × 24 + 14 = 1598,
    // HourOfWeek is 3 × 24 + 14 = 86 with Thursday the fourth day, MinuteOfWeek is 86 × 60 + 5 =
    // 5165 and SecondOfDay is 845 × 60 + 9 = 50709.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"%DateTime%", "20240307140509"},
        {"%Date%", "20240307"},
        {"%Year%", "2024"},
        {"%Month%", "03"},
        {"%Day%", "07"},
        {"%Time%", "140509"},
        {"%Hour%", "14"},
        {"%Min%", "05"},
        {"%Sec%", "09"},
        {"%MonthOfYearStr%", "Mar"},
        {"%MonthOfYearString%", "March"},
        {"%WeekOfYear%", "10"},
        {"%WeekOfMonth%", "1"},
        {"%WeekDayStr%", "Thu"},
        {"%WeekDayString%", "Thursday"},
        {"%WeekDayNum%", "4"},
        {"%DayOfWeek%", "4"},
        {"%DayOfYear%", "67"},
        {"%HourOfYear%", "1598"},
        {"%HourOfWeek%", "86"},
        {"%HourOfMonth%", "158"},
        {"%MinuteOfYear%", "95885"},
        {"%MinuteOfMonth%", "9485"},
        {"%MinuteOfWeek%", "5165"},
        {"%MinuteOfDay%", "845"},
        {"%SecondOfYear%", "5753109"},
        {"%SecondOfMonth%", "569109"},
        {"%SecondOfWeek%", "309909"},
        {"%SecondOfDay%", "50709"},
    };
    TTask task;
    // The expansions below take their date and time parts from moment while this object is in
    // scope, so the expected values do not depend on the clock.
    ExpansionMoment now(moment);
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ExpandTaskVariables(task, text), expected) << text;
    // ISO weeks: 1 January 2021 (a Friday) is in week 53 of 2020.
    EXPECT_EQ(DateVariableValue(TaskVariable::WeekOfYear, EncodeDate(2021, 1, 1)), "53");
}

TEST(TaskVariables, TaskValuesFirstOccurrenceAndLetterCase) {
    TTask task;
    task.Name = "Nightly";
    task.DestLocal = "/media/bak";
    AddSource(task, "/home/ann/Mail");
    ExpansionMoment now(EncodeDateTime(2024, 3, 7, 0, 0, 0));
    // Task variable names ignore letter case, folder values end with a slash, and only the first
    // occurrence of a name is replaced; a numbered source past the last one, a lone percent sign
    // and blank text stay as written.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/media/backup/%Date%/", "/media/backup/20240307/"},
        {"%destination%File Versions Archive", "/media/bak/File Versions Archive"},
        {"%Year%-%Year%", "2024-%Year%"},
        {"%SOURCETOP%", "Mail/"},
        {"%Source%", "/home/ann/Mail/"},
        {"%SourceExcludeRoot%", "home/ann/Mail/"},
        {"%SourceRoot%", "/"},
        {"%Source1%|%SourceTop1%", "/home/ann/Mail/|Mail/"},
        {"%Source2%", "%Source2%"},
        {"%DestinationTop%|%DestinationRoot%", "bak/|/"},
        {"%DestinationExcludeRoot%", "media/bak/"},
        {"%ProjectName%-%ProjectId%", "Nightly-" + task.ID},
        {"%VersionsArchive%", "n/a"},
        {"%UserName%", UserName()},
        {"100% sure %", "100% sure %"},
        {"   ", "   "},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ExpandTaskVariables(task, text), expected) << text;
}

TEST(TaskVariables, DestinationVariablesDependOnTheDestinationType) {
    TTask task;
    task.DestFTP_Address = "ftp://files.example.org/backup";
    task.DestType = dtFtp;
    // For FTP the destination is the path part of the address with a trailing slash, and
    // DestinationTop has no value there, so it yields kTaskVariableErrorMarker.
    EXPECT_EQ(ExpandTaskVariables(task, "%Destination%"), "/backup/");
    EXPECT_EQ(ExpandTaskVariables(task, "%DestinationTop%"), kTaskVariableErrorMarker);
    // A CD/DVD destination expands to the fixed text in the literal compared below.
    task.DestType = dtCdDvd;
    EXPECT_EQ(ExpandTaskVariables(task, "%Destination%"), "\\\\\\ERROR!\\\\\\");
}

TEST(TaskVariables, ValuesThatReferToEachOtherEndInTheMarker) {
    TTask task;
    // The destination refers to the source and the source back to the destination, so expansion
    // can only end through the guard, which leaves the marker in the result.
    task.DestLocal = "/x/%Source%X";
    AddSource(task, "/y/%Destination%Y");
    std::string result;
    std::thread worker([&] { result = task.DestinationFolder(-1); });
    worker.join();
    EXPECT_NE(result.find(kTaskVariableErrorMarker), std::string::npos) << result;
    // The guard counts per chain: a fresh expansion afterwards is not cut short.
    TTask plain;
    plain.DestLocal = "/plain";
    EXPECT_EQ(plain.DestinationFolder(-1), "/plain/");
}

TEST(TaskVariables, EnvironmentVariablesBySpellingAndSpecialFoldersBelowThem) {
    ScopedEnv windir("windir", "/opt/win");
    ScopedEnv nested("QB_TEST_NESTED", "%WindowsAppData%/app");
    ScopedEnv config("XDG_CONFIG_HOME", "/home/test/.config");
    TTask task;
    // Environment variables match only their exact spelling, unlike task variables, and a value
    // that itself names a special folder is expanded again, here to XDG_CONFIG_HOME.
    EXPECT_EQ(ExpandTaskVariables(task, "%windir%/x"), "/opt/win/x");
    EXPECT_EQ(ExpandTaskVariables(task, "%WINDIR%"), "%WINDIR%");
    EXPECT_EQ(ExpandTaskVariables(task, "%QB_TEST_NESTED%"), "/home/test/.config/app");
}

TEST(TaskVariables, SpecialFoldersComeFromTheXdgUserDirs) {
    namespace fs = std::filesystem;
    // The user-dirs file is written under QUILLBARROW_HOME and found through XDG_CONFIG_HOME, set
    // below.
    const fs::path config = fs::path(std::getenv("QUILLBARROW_HOME")) / "xdg-config";
    fs::create_directories(config);
    {
        std::ofstream dirs(config / "user-dirs.dirs");
        dirs << "# written by xdg-user-dirs-update\n"
                "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                "XDG_DOCUMENTS_DIR=\"/data/docs/\"\n"
                "XDG_TEMPLATES_DIR=\"relative/ignored\"\n";
    }
    ScopedEnv home("HOME", "/home/ann");
    ScopedEnv configHome("XDG_CONFIG_HOME", config.string());
    ScopedEnv dataHome("XDG_DATA_HOME", "");
    ScopedEnv cacheHome("XDG_CACHE_HOME", "/var/cache/ann");
    // $HOME inside a value becomes HOME, a trailing slash is dropped and a relative path gives an
    // empty result; AppData, InternetCache and Startup follow the XDG variables, with
    // XDG_DATA_HOME set empty fonts sit under HOME/.local/share/fonts, and Drives and Bitbucket
    // have no value.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"WindowsDesktop", "/home/ann/Schreibtisch"},
        {"WindowsDesktopDirectory", "/home/ann/Schreibtisch"},
        {"WindowsPersonal", "/data/docs"},
        {"WindowsTemplates", ""},
        {"WindowsAppData", config.string()},
        {"WindowsInternetCache", "/var/cache/ann"},
        {"WindowsFonts", "/home/ann/.local/share/fonts"},
        {"WindowsStartup", config.string() + "/autostart"},
        {"WindowsDrives", ""},
        {"WindowsBitbucket", ""},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(SpecialFolderPath(name), expected) << name;
    TTask task;
    // Special folder names in task text match regardless of letter case.
    EXPECT_EQ(ExpandTaskVariables(task, "%windowspersonal%/x"), "/data/docs/x");

    // Without a user-dirs file the desktop is the home's Desktop folder.
    fs::remove(config / "user-dirs.dirs");
    // Once the file is removed, the desktop falls back to HOME/Desktop and the documents folder
    // has no value.
    EXPECT_EQ(SpecialFolderPath("WindowsDesktop"), "/home/ann/Desktop");
    EXPECT_EQ(SpecialFolderPath("WindowsPersonal"), "");
}

}  // namespace
}  // namespace qb
