// Importing tasks from a settings backup made by another user: the file's tasks are read
// without a trace in this store, colliding IDs and names in use are replaced, missing
// groups are created, and an import that cannot be saved changes nothing.

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/collection/TaskCollection.h"
#include "model/collection/TaskImport.h"
#include "model/settings/SafeRegistry.h"
#include "model/settings/SettingsMaintenance.h"
#include "platform/SettingsStore.h"
#include "settings_fixture.h"

namespace qb {
namespace {

class TaskImportTest : public SettingsFixture {
  protected:
    // The other user's store with three tasks (one in the group "Offsite"), exported, and
    // then this user's store with a task named "Photos" that has the ID of theirs.
    void SetUp() override {
        SettingsFixture::SetUp();
        OpenStore(dir_ + "/other.db");
        TMainData other;
        other.Groups = {"Offsite"};
        const char* names[] = {"Photos", "Mail", "Music"};
        for (const char* name : names) {
            TTask& task = other.AddTask(TMainData::NewTask());
            task.Name = name;
            task.DestLocal = std::string("/backup/") + name + "/";
            ids_.push_back(task.ID);
        }
        other.Tasks[1]->BelongToGroup = "Offsite";
        std::string error;
        ASSERT_TRUE(other.SaveAll(&error)) << error;
        backup_ = dir_ + "/other.reg";
        ASSERT_EQ(BackupSettingsToFile(backup_), "");

        OpenStore(dir_ + "/mine.db");
        TTask& mine = data_.AddTask(TMainData::NewTask());
        mine.Name = "Photos";
        mine.ID = ids_[0];
        ASSERT_TRUE(data_.SaveAll(&error)) << error;
    }

    std::vector<std::string> ids_;
    std::string backup_;
    TMainData data_;
};

TEST_F(TaskImportTest, ThreeTasksOneCollidingJoinUnderNewIdAndName) {
    TTaskImportFile file = ReadTasksFromSettingsFile(backup_);
    ASSERT_EQ(file.Error, "");
    ASSERT_EQ(file.Tasks.size(), 3u);
    EXPECT_FALSE(Store().KeyExists(Root("\\Temp\\ImportTasks")));

    TTaskImportResult result = ImportTasks(data_, std::move(file.Tasks));
    ASSERT_TRUE(result.Done) << result.Error;
    EXPECT_EQ(result.CreatedGroups, std::vector<std::string>{"Offsite"});
    ASSERT_EQ(data_.Tasks.size(), 4u);
    EXPECT_EQ(data_.Tasks[0]->ID, ids_[0]);  // this user's task keeps its ID
    ASSERT_EQ(data_.FindByName("Photos (2)").size(), 1u);
    const TTask& theirs = *data_.FindByName("Photos (2)")[0];
    EXPECT_NE(theirs.ID, ids_[0]);
    EXPECT_EQ(theirs.DestLocal, "/backup/Photos/");
    ASSERT_EQ(data_.FindByName("Mail").size(), 1u);
    EXPECT_EQ(data_.FindByName("Mail")[0]->ID, ids_[1]);
    EXPECT_EQ(data_.FindByName("Mail")[0]->BelongToGroup, "Offsite");
    EXPECT_EQ(data_.FindByName("Music").size(), 1u);

    // What was saved is what a fresh load finds.
    TMainData loaded;
    ASSERT_TRUE(loaded.LoadAll());
    EXPECT_EQ(loaded.Tasks.size(), 4u);
    EXPECT_EQ(loaded.FindByName("Photos (2)").size(), 1u);
    EXPECT_EQ(loaded.Groups, std::vector<std::string>{"Offsite"});
}

TEST_F(TaskImportTest, SelectionByNameAndRepeatedNamesCountUp) {
    TTaskImportFile file = ReadTasksFromSettingsFile(backup_);
    std::vector<std::string> unknown;
    auto picked = SelectImportTasks(file, {"Photos", "Nobody"}, &unknown);
    EXPECT_EQ(unknown, std::vector<std::string>{"Nobody"});
    ASSERT_EQ(picked.size(), 1u);
    ASSERT_TRUE(ImportTasks(data_, std::move(picked)).Done);

    file = ReadTasksFromSettingsFile(backup_);
    picked = SelectImportTasks(file, {"Photos"}, nullptr);
    TTaskImportResult again = ImportTasks(data_, std::move(picked));
    ASSERT_TRUE(again.Done);
    EXPECT_EQ(again.ImportedNames, std::vector<std::string>{"Photos (3)"});
}

TEST_F(TaskImportTest, DamagedOrMissingFileNamesTheProblem) {
    const std::string damaged = dir_ + "/damaged.reg";
    std::ofstream(damaged) << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Brindlemoor\\"
                              "Quillbarrow\\1.0\\Tasks\\x]\r\n\"Name\"=unquoted\r\n";
    TTaskImportFile file = ReadTasksFromSettingsFile(damaged);
    EXPECT_NE(file.Error.find("line 4"), std::string::npos) << file.Error;
    EXPECT_TRUE(file.Tasks.empty());

    file = ReadTasksFromSettingsFile(dir_ + "/absent.reg");
    EXPECT_NE(file.Error.find("not found"), std::string::npos) << file.Error;
}

TEST_F(TaskImportTest, ImportThatCannotBeSavedChangesNothing) {
    TTaskImportFile file = ReadTasksFromSettingsFile(backup_);
    ASSERT_EQ(file.Tasks.size(), 3u);
    // Another program holds the settings file's write lock until the save gives up.
    SettingsStore writer(dir_ + "/mine.db");
    ASSERT_TRUE(writer.Begin());
    ASSERT_TRUE(writer.WriteValue("Elsewhere", "V", RegValue::String("held")));

    TTaskImportResult result = ImportTasks(data_, std::move(file.Tasks));
    writer.Rollback();
    EXPECT_FALSE(result.Done);
    EXPECT_FALSE(result.Error.empty());
    ASSERT_EQ(data_.Tasks.size(), 1u);
    EXPECT_TRUE(data_.Groups.empty());
    TMainData loaded;
    ASSERT_TRUE(loaded.LoadAll());
    EXPECT_EQ(loaded.Tasks.size(), 1u);
}

// Imported tasks meet the checks of a task edited here: one that fails them stops the
// whole import, and the others are completed as an editor completes them.
TEST_F(TaskImportTest, ImportedTasksMeetTheTaskChecks) {
    auto named = [](TTaskImportFile& file, const std::string& name) -> TTask& {
        for (auto& task : file.Tasks)
            if (task->Name == name) return *task;
        throw std::runtime_error("no task " + name);
    };
    TTaskImportFile file = ReadTasksFromSettingsFile(backup_);
    ASSERT_EQ(file.Tasks.size(), 3u);
    named(file, "Mail").CompressUse = true;
    named(file, "Music").TaskAction = taSynchronize;
    named(file, "Music").SourceFolders.resize(2);
    TTaskImportResult refused = ImportTasks(data_, std::move(file.Tasks));
    EXPECT_FALSE(refused.Done);
    EXPECT_NE(refused.Error.find("\"Music\""), std::string::npos) << refused.Error;
    ASSERT_EQ(data_.Tasks.size(), 1u);
    EXPECT_TRUE(data_.Groups.empty());

    file = ReadTasksFromSettingsFile(backup_);
    named(file, "Mail").CompressUse = true;
    TTaskImportResult done = ImportTasks(data_, std::move(file.Tasks));
    ASSERT_TRUE(done.Done) << done.Error;
    EXPECT_EQ(data_.FindByName("Mail").front()->CompressFilename, "Mail.zip");
}

}  // namespace
}  // namespace qb
