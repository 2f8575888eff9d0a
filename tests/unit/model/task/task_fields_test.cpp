// Single stored values of a task by name, as text: what the command line shows and sets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/task/Task.h"
#include "model/task/TaskFields.h"

namespace qb {
namespace {

TEST(TaskFields, AreFoundByQualifiedOrUniqueNameIgnoringCase) {
    struct Case {
        const char* name;
        const char* found;  // its qualified name; null when none
    };
    const std::vector<Case> cases = {
        {"EventAlerts\\UseDefault", "EventAlerts\\UseDefault"},
        {"bandwidth/use", "Bandwidth\\Use"},
        {"AutoRun\\HotKey\\HotKey", "AutoRun\\HotKey\\HotKey"},
        {"CompressLevel", "Compress\\CompressLevel"},
        {"name", "Name"},
        {"ManualErrorSoundFile", "EventAlerts\\ManualErrorSoundFile"},
        {"UseDefault", nullptr},  // every group has one
        {"Compress\\Name", nullptr},
        {"NoSuchValue", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const TaskField* field = FindTaskField(c.name);
        if (!c.found) {
            EXPECT_EQ(field, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(field, nullptr) << c.name;
        EXPECT_EQ(field->QualifiedName(), c.found);
    }
    EXPECT_TRUE(FindTaskField("Protection\\Password")->Secret);
    EXPECT_TRUE(FindTaskField("DestFTP_Password")->Secret);
    EXPECT_FALSE(FindTaskField("DestFTP_Login")->Secret);
}

TEST(TaskFields, TextsSetValuesOnlyWhenTheValueCanTakeThem) {
    struct Case {
        const char* name;
        const char* text;
        bool accepted;
        const char* shownAfter;  // the value's text afterwards
    };
    const std::vector<Case> cases = {
        {"Bandwidth\\Use", "1", true, "1"},
        {"Bandwidth\\Use", "false", true, "0"},
        {"Bandwidth\\Use", "on", true, "1"},
        {"Bandwidth\\Use", "maybe", false, "0"},
        {"CompressLevel", "9", true, "9"},
        {"CompressLevel", "10", false, "7"},
        {"CompressLevel", "7x", false, "7"},
        {"MaxNumberOfRetries", "-3", true, "-3"},
        {"MaxNumberOfRetries", "99999999999", false, "5"},
        {"DestFTP_Port", "65536", false, "21"},
        {"TaskAction", "taMove", true, "taMove"},
        {"TaskAction", "tasynchronize", true, "taSynchronize"},
        {"TaskAction", "ttCopy", false, "taBackup"},
        {"Bandwidth\\MeasureKind", "bmkKBits", true, "bmkKBits"},
        {"DestType", "3", true, "3"},
        {"DestType", "5", true, "5"},
        {"DestType", "6", false, "0"},
        {"Performance\\CpuPerformance", "6", true, "6"},
        {"HotKey", "16449", true, "16449"},
        {"HotKey", "65536", false, "0"},
        {"LastRun", "2024-03-07T10:05:00", true, "2024-03-07T10:05:00"},
        {"LastRun", "2024-03-07 10:05", true, "2024-03-07T10:05:00"},
        {"LastRun", "2024-03-07", true, "2024-03-07T00:00:00"},
        {"LastRun", "2024-02-30", false, "1899-12-30T00:00:00"},
        {"LastRun", "yesterday", false, "1899-12-30T00:00:00"},
        {"Name", "  spaced name ", true, "  spaced name "},
        {"ScheduledStartSoundFile", "/usr/share/sounds/a.oga", true, "/usr/share/sounds/a.oga"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.text);
        TTask task;
        task.LastRun = 0;
        const TaskField* field = FindTaskField(c.name);
        ASSERT_NE(field, nullptr);
        std::string error;
        EXPECT_EQ(SetTaskFieldFromText(task, *field, c.text, error), c.accepted);
        EXPECT_EQ(error.empty(), c.accepted) << error;
        if (!c.accepted) {
            EXPECT_NE(error.find(field->QualifiedName()), std::string::npos) << error;
        }
        EXPECT_EQ(TaskFieldText(task, *field), c.shownAfter);
    }
}

TEST(TaskFields, EveryShownValueSetsBackToTheSameTask) {
    TTask source;
    source.Name = "Nightly";
    source.TaskAction = taMove;
    source.DestType = dtFtp;
    source.HotKey = 0x2000 | 0x4000 | 'B';
    source.Created = EncodeDateTime(2023, 11, 2, 8, 9, 10);
    source.LastRun = EncodeDateTime(2024, 3, 7, 23, 59, 58);
    source.Performance.CpuPerformance = cpIdle;
    source.Bandwidth.UseDefault = false;
    source.EventAlerts.Alerts.Of(TRunKind::Silent, TAlertEvent::Warning).Email = "ops@example.org";
    source.FlagAutoResetUnit = ertuSeconds;
    source.DeleteKind = adkDeleteRecycle;

    TTask copy;
    for (const TaskField& field : TaskFields()) {
        std::string error;
        ASSERT_TRUE(SetTaskFieldFromText(copy, field, TaskFieldText(source, field), error))
            << field.QualifiedName() << ": " << error;
    }
    std::string difference;
    EXPECT_TRUE(SameTaskDefinition(source, copy, &difference)) << difference;
}

TEST(TaskFields, ASetPathIsExpandedAfresh) {
    TTask task;
    task.DestLocal = "/media/old";
    EXPECT_EQ(task.DestinationFolder(-1), "/media/old/");
    std::string error;
    ASSERT_TRUE(SetTaskFieldFromText(task, *FindTaskField("DestLocal"), "/media/new", error));
    EXPECT_EQ(task.DestinationFolder(-1), "/media/new/");
}

TEST(TaskFields, SameTaskDefinitionNamesTheFirstDifference) {
    TTask a, b;
    b.ID = a.ID;
    b.Created = a.Created;
    std::string difference;
    EXPECT_TRUE(SameTaskDefinition(a, b, &difference));

    b.Log.IncludeFtp = false;
    EXPECT_FALSE(SameTaskDefinition(a, b, &difference));
    EXPECT_EQ(difference, "Log\\IncludeFtp");

    b.Log.IncludeFtp = true;
    a.Filters.resize(3);
    b.Filters = a.Filters;
    b.Filters[2].fnWildcard = "*.doc";
    EXPECT_FALSE(SameTaskDefinition(a, b, &difference));
    EXPECT_EQ(difference, "Filters\\3");
}

}  // namespace
}  // namespace qb
