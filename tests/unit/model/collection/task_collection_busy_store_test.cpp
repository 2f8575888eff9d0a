// Loading the collection while another process (the CLI beside the GUI) holds the
// settings file's write lock: loading only reads, so every task loads as stored.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/collection/TaskCollection.h"
#include "model/settings/SafeRegistry.h"
#include "platform/SettingsStore.h"
#include "settings_fixture.h"

namespace qb {
namespace {

using TaskCollectionBusyStoreTest = SettingsFixture;

TEST_F(TaskCollectionBusyStoreTest, LoadingReadsEveryGroupWhileAnotherProcessWrites) {
    TMainData saved;
    saved.Groups = {"Office"};
    TTask& task = saved.AddTask(TMainData::NewTask());
    task.Name = "Photos";
    task.EmailSettings.UseDefault = false;
    task.EmailSettings.SmtpServer = "mail.own";
    task.EmailSettings.SmtpServerPort = 2525;
    task.DestLocal = "/media/backup/";
    std::string error;
    ASSERT_TRUE(saved.SaveAll(&error)) << error;

    SettingsStore writer(dir_ + "/settings.db");
    ASSERT_TRUE(writer.Begin());
    ASSERT_TRUE(writer.WriteValue("Elsewhere", "V", RegValue::String("not yet committed")));

    TMainData loaded;
    ASSERT_TRUE(loaded.LoadAll());
    ASSERT_EQ(loaded.Tasks.size(), 1u);
    const TTask& got = *loaded.Tasks.front();
    EXPECT_EQ(got.Name, "Photos");
    EXPECT_EQ(got.DestLocal, "/media/backup/");
    EXPECT_FALSE(got.EmailSettings.UseDefault);
    EXPECT_EQ(got.EmailSettings.SmtpServer, "mail.own");
    EXPECT_EQ(got.EmailSettings.SmtpServerPort, 2525);
    EXPECT_EQ(loaded.Groups, (std::vector<std::string>{"Office"}));

    // One task on its own, outside any batch of the collection.
    TTask single;
    single.LoadFromRegistry(std::string(kSettingsRoot) + "\\Tasks\\" + task.ID);
    EXPECT_FALSE(single.EmailSettings.UseDefault);
    EXPECT_EQ(single.EmailSettings.SmtpServer, "mail.own");

    // Loading left the file unlocked for the writer.
    EXPECT_TRUE(writer.Commit());
}

}  // namespace
}  // namespace qb
