// The task collection against a real settings database: the stored groups (both forms),
// saving as one transaction, task IDs that could collide, group membership and changes,
// group runs through a fake engine, hot-key slots through a fake shortcut service,
// duplicating and deleting.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FakeHotKeyRegistrar.h"
#include "FakeTaskRunControl.h"
#include "model/collection/TaskCollection.h"
#include "model/settings/SafeRegistry.h"
#include "model/task/TaskFields.h"
#include "settings_fixture.h"

namespace qb {
namespace {

using Names = std::vector<std::string>;

// Runs against the real settings database of SettingsFixture. Add gives each task a fresh ID
// through NewTask and returns a reference that stays valid as more tasks are added, because the
// collection holds tasks by pointer.
class TaskCollectionTest : public SettingsFixture {
  protected:
    TTask& Add(const std::string& name, const std::string& group = "") {
        TTask& task = data_.AddTask(TMainData::NewTask());
        task.Name = name;
        task.BelongToGroup = group;
        return task;
    }
    static Names IdsOf(const std::vector<TTask*>& tasks) {
        Names ids;
        for (const TTask* t : tasks) ids.push_back(t->ID);
        return ids;
    }
    Names NamesInList() const {
        Names names;
        for (const auto& t : data_.Tasks) names.push_back(t->Name);
        return names;
    }
    // Writes raw values under Groups without going through the collection. This builds either
    // stored form: the older one has the group as value name with empty data, the numbered one has
    // an index as value name and the group as data.
    static void WriteGroupValues(const std::vector<std::pair<std::string, std::string>>& values) {
        TSafeRegistry reg;
        ASSERT_TRUE(reg.OpenKey(std::string(kSettingsRoot) + "\\Groups", true));
        for (const auto& [name, data] : values) ASSERT_TRUE(reg.WriteString(name, data));
    }
    // Only the value names are returned, since the names alone show which form is stored.
    static Names StoredGroupValues() { return Store().ValueNames(Root("\\Groups")); }

    TMainData data_;
};

// ---- Stored groups ----

struct GroupFormCase {
    // The fields hold the label for the test name, the raw values, the Groups expected after
    // loading in that order, and whether the values are in the older form.
    const char* name;
    std::vector<std::pair<std::string, std::string>> stored;
    Names groups;
    bool older;
    // Lets gtest print the case's label instead of the raw bytes of the struct.
    friend void PrintTo(const GroupFormCase& c, std::ostream* os) { *os << c.name; }
};

class GroupFormTest : public TaskCollectionTest,
                      public ::testing::WithParamInterface<GroupFormCase> {};

TEST_P(GroupFormTest, LoadsGroupsAndLeavesOnlyTheNumberedForm) {
    WriteGroupValues(GetParam().stored);
    ASSERT_TRUE(data_.LoadAll());
    EXPECT_EQ(data_.Groups, GetParam().groups);
    // The older form is converted at once, so a crash before the next save loses nothing.
    Names numbered;
    // The numbered form names its values "0" to "n-1" in list order; for Work and Home that is
    // {"0", "1"}.
    for (std::size_t i = 0; i < GetParam().groups.size(); ++i)
        numbered.push_back(std::to_string(i));
    // Numbered input is not checked this way, because the gap case stores 0, 2 and 10, and loading
    // alone is not required to renumber them.
    if (GetParam().older) {
        EXPECT_EQ(StoredGroupValues(), numbered);
    }
    TMainData reloaded;
    ASSERT_TRUE(reloaded.LoadAll());
    EXPECT_EQ(reloaded.Groups, GetParam().groups);
}

// "2nd Floor" checks that a value name starting with a digit still counts as the older form. The
// gap case checks numeric order: 10 comes after 2, whereas sorting as text would put "10" first.
INSTANTIATE_TEST_SUITE_P(
    Forms, GroupFormTest,
    ::testing::Values(GroupFormCase{"Older", {{"Work", ""}, {"Home", ""}}, {"Work", "Home"}, true},
                      GroupFormCase{"OlderBeginningWithADigit",
                                    {{"2nd Floor", ""}, {"Home", ""}},
                                    {"2nd Floor", "Home"},
                                    true},
                      GroupFormCase{
                          "Numbered", {{"0", "Work"}, {"1", "Home"}}, {"Work", "Home"}, false},
                      GroupFormCase{"NumberedInNumericOrderWithAGap",
                                    {{"0", "a"}, {"2", "c"}, {"10", "k"}},
                                    {"a", "c", "k"},
                                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TaskCollectionTest, SavingFewerGroupsLeavesExactlyTheirValues) {
    // Five numbered values are replaced by two. Saving must delete values 2 to 4, or a reload
    // would list c, d and e after x and y.
    WriteGroupValues({{"0", "a"}, {"1", "b"}, {"2", "c"}, {"3", "d"}, {"4", "e"}});
    ASSERT_TRUE(data_.LoadAll());
    data_.Groups = {"x", "y"};
    ASSERT_TRUE(data_.SaveAll());
    EXPECT_EQ(StoredGroupValues(), (Names{"0", "1"}));
    TMainData reloaded;
    ASSERT_TRUE(reloaded.LoadAll());
    EXPECT_EQ(reloaded.Groups, (Names{"x", "y"}));
}

// ---- Stored tasks ----

TEST_F(TaskCollectionTest, SaveAndLoadKeepEveryTaskAndDeletingRemovesOnlyItsKey) {
    // A round trip keeps the whole definition, checked with SameTaskDefinition. Deleting a task
    // and saving removes only that task's key, and the remaining key keeps its values.
    TTask& a = Add("A", "Work");
    a.SourceFolders.push_back({"/data/a/", "", true});
    TTask& b = Add("B");
    const std::string aId = a.ID, bId = b.ID;
    data_.Groups = {"Work"};
    ASSERT_TRUE(data_.SaveAll());

    TMainData loaded;
    ASSERT_TRUE(loaded.LoadAll());
    ASSERT_EQ(loaded.Tasks.size(), 2u);
    EXPECT_TRUE(SameTaskDefinition(*loaded.FindById(aId), *data_.FindById(aId)));
    EXPECT_EQ(loaded.FindById(aId)->Filters.size(), 1u);  // the "*.*" rule of a new task

    // The deletion reaches the store only through the next SaveAll.
    ASSERT_TRUE(loaded.DeleteTask(*loaded.FindById(aId)).Done);
    ASSERT_TRUE(loaded.SaveAll());
    EXPECT_EQ(Store().SubKeys(Root("\\Tasks")), (Names{bId}));
    EXPECT_FALSE(Store().ValueNames(Root("\\Tasks\\" + bId)).empty());
}

// The copy gui loads before another program edits one task and deletes another. Its save writes
// its own change, keeps the name edited elsewhere for the task it left alone, and writes the
// vanished task back because gui still holds it.
TEST_F(TaskCollectionTest, SaveWritesChangedTasksAndRestoresVanishedKeysOnly) {
    const std::string changedId = Add("changed").ID;
    const std::string untouchedId = Add("untouched").ID;
    const std::string vanishedId = Add("vanished").ID;
    ASSERT_TRUE(data_.SaveAll());

    TMainData gui;  // another copy of the program, loaded now
    ASSERT_TRUE(gui.LoadAll());
    TSafeRegistry other;  // meanwhile another program edits one task and deletes another
    ASSERT_TRUE(other.OpenKey(std::string(kSettingsRoot) + "\\Tasks\\" + untouchedId, false));
    ASSERT_TRUE(other.WriteString("Name", "edited elsewhere"));
    ASSERT_TRUE(Store().DeleteKey(Root("\\Tasks\\" + vanishedId)));

    // The 250 ms part checks that LastRun survives the trip through the store exactly, since it is
    // compared with ==.
    gui.FindById(changedId)->LastRun = EncodeDateTime(2024, 3, 1, 10, 0, 0, 250);
    ASSERT_TRUE(gui.SaveAll());
    TMainData reloaded;
    ASSERT_TRUE(reloaded.LoadAll());
    ASSERT_EQ(reloaded.Tasks.size(), 3u);
    EXPECT_EQ(reloaded.FindById(changedId)->LastRun, gui.FindById(changedId)->LastRun);
    EXPECT_EQ(reloaded.FindById(untouchedId)->Name, "edited elsewhere");
    EXPECT_EQ(reloaded.FindById(vanishedId)->Name, "vanished");
}

// The daemon loaded before the command line added a task. Its save deletes only the task it
// deleted itself and leaves the key it never loaded alone.
TEST_F(TaskCollectionTest, ATaskAddedElsewhereSurvivesTheSaveOfACopyThatNeverLoadedIt) {
    const std::string deletedId = Add("deleted here").ID;
    const std::string keptId = Add("kept").ID;
    ASSERT_TRUE(data_.SaveAll());

    TMainData daemon;  // a running copy, loaded now
    ASSERT_TRUE(daemon.LoadAll());
    TMainData cli;  // meanwhile the command line adds a task
    ASSERT_TRUE(cli.LoadAll());
    TTask& added = cli.AddTask(TMainData::NewTask());
    added.Name = "added elsewhere";
    ASSERT_TRUE(cli.SaveAll());

    ASSERT_TRUE(daemon.DeleteTask(*daemon.FindById(deletedId)).Done);
    ASSERT_TRUE(daemon.SaveAll());
    TMainData reloaded;
    ASSERT_TRUE(reloaded.LoadAll());
    EXPECT_EQ(reloaded.FindById(deletedId), nullptr);
    ASSERT_NE(reloaded.FindById(keptId), nullptr);
    ASSERT_NE(reloaded.FindById(added.ID), nullptr);
    EXPECT_EQ(reloaded.FindById(added.ID)->Name, "added elsewhere");
}

TEST_F(TaskCollectionTest, LoadedIdsThatWouldShareAKeyAreMadeUnique) {
    // Keys copied by hand or by an import: one without its ID value, two naming the same
    // ID in different letter case, one whose ID is a path.
    auto writeTask = [](const std::string& key, const char* id, const char* name) {
        TSafeRegistry reg;
        ASSERT_TRUE(reg.OpenKey(std::string(kSettingsRoot) + "\\Tasks\\" + key, true));
        if (id) reg.WriteString("ID", id);
        reg.WriteString("Name", name);
    };
    writeTask("KEY1", nullptr, "no id");
    writeTask("KEY2", "SAMEID", "first");
    writeTask("KEY3", "sameid", "second");
    writeTask("KEY4", "../../etc/x", "path");
    ASSERT_TRUE(data_.LoadAll());
    // The tasks come back in key order. Where the stored ID is missing, differs only in letter
    // case from an earlier ID, or is a path, the key name becomes the ID. The first of the SAMEID
    // pair keeps its own ID.
    EXPECT_EQ(IdsOf({data_.Tasks[0].get(), data_.Tasks[1].get(), data_.Tasks[2].get(),
                     data_.Tasks[3].get()}),
              (Names{"KEY1", "SAMEID", "KEY3", "KEY4"}));
    // After the repair, all four tasks save to separate keys and load again.
    ASSERT_TRUE(data_.SaveAll());
    TMainData reloaded;
    ASSERT_TRUE(reloaded.LoadAll());
    EXPECT_EQ(reloaded.Tasks.size(), 4u);
}

// A backslash in an ID makes SaveAll return false with a message naming the reason. The store
// still holds only the key of the earlier good save.
TEST_F(TaskCollectionTest, SaveRefusesAnIdThatIsNoPlainNameAndWritesNothing) {
    TTask& task = Add("A");
    ASSERT_TRUE(data_.SaveAll());
    const std::string goodId = task.ID;
    task.Name = "renamed";
    task.ID = "a\\b";
    std::string error;
    EXPECT_FALSE(data_.SaveAll(&error));
    EXPECT_NE(error.find("cannot be a task ID"), std::string::npos) << error;
    EXPECT_EQ(Store().SubKeys(Root("\\Tasks")), (Names{goodId}));
}

// Needs root to mount a 256 KiB tmpfs for the database, or the test is skipped. A 600 KiB name
// overflows it, so SaveAll fails with an error naming settings.db. data_ keeps both tasks, and the
// store keeps the first save's group and task, because groups and tasks go to the store in one
// transaction.
TEST_F(TaskCollectionTest, AFailedSaveLeavesTheStoreAsItWasAndTheCollectionIntact) {
    const std::string mount = dir_ + "/small";
    std::filesystem::create_directories(mount);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    // Runs on every way out of the test, including a failed ASSERT. It drops the store instance
    // before unmounting so the database on the mount is released.
    struct Unmount {
        std::string path;
        ~Unmount() {
            SettingsStore::SetInstance(nullptr);
            ::umount(path.c_str());
        }
    } unmount{mount};
    // Moves the settings database of the test onto the small mount.
    OpenStore(mount + "/settings.db");
    Add("kept", "Work");
    data_.Groups = {"Work"};
    ASSERT_TRUE(data_.SaveAll());

    data_.Groups = {"Other"};
    Add("huge").Name = std::string(600 * 1024, 'x');
    std::string error;
    EXPECT_FALSE(data_.SaveAll(&error));
    EXPECT_NE(error.find("settings.db"), std::string::npos) << error;
    EXPECT_EQ(data_.Tasks.size(), 2u);

    TMainData stored;
    ASSERT_TRUE(stored.LoadAll());
    EXPECT_EQ(stored.Groups, (Names{"Work"}));
    ASSERT_EQ(stored.Tasks.size(), 1u);
    EXPECT_EQ(stored.Tasks[0]->Name, "kept");
}

// LoadAll returns false while any task runs. The in-memory list, including the unsaved B, stays as
// it was.
TEST_F(TaskCollectionTest, LoadIsRefusedWhileATaskRuns) {
    Add("A");
    ASSERT_TRUE(data_.SaveAll());
    Add("B").Running = true;
    EXPECT_FALSE(data_.LoadAll());
    EXPECT_EQ(data_.Tasks.size(), 2u);
}

// ---- Lookups and membership ----

TEST_F(TaskCollectionTest, FindByIdTakesTheLastMatchAndNeverMatchesEmpty) {
    // With two tasks sharing an ID, the later one in the list is found. An empty ID never matches,
    // whatever the tasks hold.
    TTask& first = Add("first");
    TTask& second = Add("second");
    second.ID = first.ID;  // as a hand-edited store might give before the load repairs it
    EXPECT_EQ(data_.FindById(first.ID), &second);
    EXPECT_EQ(data_.FindById(""), nullptr);
    EXPECT_EQ(data_.FindById("NOPE"), nullptr);
}

// For each group the test checks CountTasks, CountRunning, HasRunning and HasIdleTask. The
// all-tasks name covers all four tasks and "" covers only tasks with no group. Gone is absent from
// Groups yet still counts its member. Matching is case-sensitive, so "work" finds nothing and has
// no idle task.
TEST_F(TaskCollectionTest, MembershipCountsAndOrphanedGroups) {
    data_.Groups = {"Work"};
    Add("w1", "Work").Running = true;
    Add("w2", "Work");
    Add("loose");
    Add("orphan", "Gone");
    struct Case {
        std::string group;
        int tasks, running;
        bool idle;
    };
    for (const Case& c :
         {Case{TMainData::AllTasksName(), 4, 1, true}, Case{"Work", 2, 1, true},
          Case{"", 1, 0, true}, Case{"Gone", 1, 0, true}, Case{"work", 0, 0, false}}) {
        SCOPED_TRACE(c.group);
        EXPECT_EQ(data_.CountTasks(c.group), c.tasks);
        EXPECT_EQ(data_.CountRunning(c.group), c.running);
        EXPECT_EQ(data_.HasRunning(c.group), c.running > 0);
        EXPECT_EQ(data_.HasIdleTask(c.group), c.idle);
    }
}

TEST_F(TaskCollectionTest, ResetExpiredErrorFlagsClearsOnlyExpiredFlags) {
    TTask& expired = Add("expired");
    TTask& fresh = Add("fresh");
    // TDateTime counts days, so 2.0 / 24 is two hours and 0.5 / 24 is thirty minutes, either side
    // of the one-hour reset.
    const TDateTime now = EncodeDateTime(2024, 3, 1, 12, 0, 0);
    expired.ErrorFlag = fresh.ErrorFlag = true;
    expired.ErrorFlagTime = now - 2.0 / 24;  // auto-reset after one hour (the default)
    fresh.ErrorFlagTime = now - 0.5 / 24;
    // The result is true only when a flag was cleared, so the second call, with nothing left to
    // reset, returns false.
    EXPECT_TRUE(data_.ResetExpiredErrorFlags(now));
    EXPECT_FALSE(expired.ErrorFlag);
    EXPECT_TRUE(fresh.ErrorFlag);
    EXPECT_FALSE(data_.ResetExpiredErrorFlags(now));
}

// ---- Changes ----

TEST_F(TaskCollectionTest, GroupChanges) {
    // Creating a group refuses an exact existing name, the all-tasks name, an empty name and a
    // blank name. A name that differs only in letter case is accepted as a new group.
    const std::string all = TMainData::AllTasksName();
    ASSERT_TRUE(data_.CreateGroup("Work").Done);
    EXPECT_TRUE(data_.CreateGroup("work").Done);  // letter case makes another name
    for (const std::string& refused :
         {std::string("Work"), all, std::string(""), std::string("  ")})
        EXPECT_FALSE(data_.CreateGroup(refused).Done) << refused;
    EXPECT_EQ(
        data_.CreateGroup("Work").Message,
        "Cannot create \"Work\": A group with the name you specified already exists. Specify a "
        "different group name.");

    TTask& t1 = Add("t1", "Work");
    TTask& t2 = Add("t2", "work");
    EXPECT_EQ(
        data_.RenameGroup("work", "Work").Message,
        "Cannot rename \"work\": A group with the name you specified already exists. Specify a "
        "different group name.");
    // Renaming keeps the group's place in the list and moves the members of Work to Office. The
    // group work, which differs only in case, keeps its member.
    ASSERT_TRUE(data_.RenameGroup("Work", "Office").Done);
    EXPECT_EQ(data_.Groups, (Names{"Office", "work"}));
    EXPECT_EQ(t1.BelongToGroup, "Office");
    EXPECT_EQ(t2.BelongToGroup, "work");

    // ReorderGroups accepts only the full set of groups, each named once: a list missing Office,
    // or naming work twice, is refused.
    EXPECT_FALSE(data_.ReorderGroups({"work"}).Done);
    EXPECT_FALSE(data_.ReorderGroups({"work", "work"}).Done);
    ASSERT_TRUE(data_.ReorderGroups({"work", "Office"}).Done);

    std::string next;
    // next returns the group to show after the deletion: work remains after Office goes, and once
    // work is deleted only the all-tasks name is left.
    ASSERT_TRUE(data_.DeleteGroup("Office", &next).Done);
    EXPECT_EQ(next, "work");
    EXPECT_EQ(t1.BelongToGroup, "Office");  // kept: now listed under "All Tasks" only
    EXPECT_EQ(IdsOf(data_.Members("Office")), (Names{t1.ID}));
    ASSERT_TRUE(data_.DeleteGroup("work", &next).Done);
    EXPECT_EQ(next, all);
    // The all-tasks group cannot be deleted, and an unknown group can be neither deleted nor
    // renamed.
    EXPECT_FALSE(data_.DeleteGroup(all).Done);
    EXPECT_FALSE(data_.DeleteGroup("nope").Done);
    EXPECT_FALSE(data_.RenameGroup("nope", "x").Done);
}

// The duplicate is appended at the end with a new ID, the name plus " duplicate", no hot key and a
// cleared error flag. Once ID, name and hot key are copied back, SameTaskDefinition matches, so
// every other part of the definition was copied. The scratch key used while copying is gone
// afterwards.
TEST_F(TaskCollectionTest, DuplicateCopiesTheDefinitionUnderANewIdWithoutHotKey) {
    TTask& original = Add("Docs", "Work");
    original.SourceFolders.push_back({"/home/u/docs/", "", false});
    original.HotKey = 0x4041;
    original.CompressUse = true;
    original.ErrorFlag = true;
    const TCollectionChange change = data_.DuplicateTask(original);
    ASSERT_TRUE(change.Done) << change.Message;
    TTask& copy = *change.Task;
    EXPECT_EQ(&copy, data_.Tasks.back().get());
    EXPECT_NE(copy.ID, original.ID);
    EXPECT_EQ(copy.Name, "Docs duplicate");
    EXPECT_EQ(copy.HotKey, 0);
    EXPECT_FALSE(copy.ErrorFlag);
    copy.ID = original.ID;
    copy.Name = original.Name;
    copy.HotKey = original.HotKey;
    std::string difference;
    EXPECT_TRUE(SameTaskDefinition(original, copy, &difference)) << difference;
    EXPECT_FALSE(Store().KeyExists(EditTaskScratchKey().substr(1)));
}

TEST_F(TaskCollectionTest, DeleteIsRefusedWhileTheTaskRuns) {
    // A running task cannot be deleted: the change fails with the message shown and the list keeps
    // the task. The confirmation text names the task.
    TTask& task = Add("busy");
    task.Running = true;
    const TCollectionChange change = data_.DeleteTask(task);
    EXPECT_FALSE(change.Done);
    EXPECT_EQ(
        change.Message,
        "You can't delete running Task. Please wait while Task done working and then try again.");
    EXPECT_EQ(data_.Tasks.size(), 1u);
    EXPECT_EQ(TMainData::DeleteConfirmationText(task),
              "Do you really want to delete this task (busy) from the list?");
}

// ---- Runs ----

TEST_F(TaskCollectionTest, NothingStartsWithoutARunEngine) {
    // No FakeTaskRunControl exists in this test, so every start reports nothing started and the
    // task stays not running.
    TTask& task = Add("A", "Work");
    EXPECT_FALSE(data_.StartById(task.ID, true));
    EXPECT_EQ(data_.StartGroup("Work", true), 0);
    EXPECT_EQ(data_.StartByName("A", false), 0);
    EXPECT_FALSE(task.Running);
}

// The fake records each engine call. StartGroup skips the running member and starts only the idle
// one, as "manual" for true. The stop of Home records nothing, as o is not running. idle is set
// back to not running, so the stop of Work reaches only r, while the suspend reaches both members.
TEST_F(TaskCollectionTest, GroupRequestsReachTheMembersTheyConcern) {
    FakeTaskRunControl engine;
    TTask& running = Add("r", "Work");
    running.Running = true;
    TTask& idle = Add("i", "Work");
    TTask& other = Add("o", "Home");

    EXPECT_EQ(data_.StartGroup("Work", true), 1);
    data_.StopGroup("Home");
    idle.Running = false;
    data_.StopGroup("Work");
    data_.SuspendGroup("Work");
    EXPECT_EQ(engine.Calls, (Names{"Start " + idle.ID + " manual", "Stop " + running.ID,
                                   "Suspend " + running.ID, "Suspend " + idle.ID}));

    engine.Calls.clear();
    // The system-startup run reaches only idle tasks, in every group, while media arrival reaches
    // every task, running or not, with the mount path, label and serial.
    data_.RunAtSystemStartup();
    data_.MediaArrived("/media/usb", "BACKUP", "1A2B3C4D");
    EXPECT_EQ(engine.Calls, (Names{"SystemStartup " + idle.ID, "SystemStartup " + other.ID,
                                   "Media " + running.ID + " /media/usb BACKUP 1A2B3C4D",
                                   "Media " + idle.ID + " /media/usb BACKUP 1A2B3C4D",
                                   "Media " + other.ID + " /media/usb BACKUP 1A2B3C4D"}));

    engine.Calls.clear();
    // With starts refused, StartById returns false and StartByName returns 0, yet both calls still
    // reach the engine.
    engine.AcceptStarts = false;
    EXPECT_FALSE(data_.StartById(other.ID, false));
    EXPECT_EQ(data_.StartByName("o", false), 0);
    EXPECT_EQ(engine.Calls.size(), 2u);
}

// While first starts, the fake deletes second. StartGroup looks each member up again before
// starting it, so it starts only first and returns 1; false marks the start as "triggered".
TEST_F(TaskCollectionTest, ATaskDeletedWhileAStartWaitsIsNotStarted) {
    FakeTaskRunControl engine;
    TTask& first = Add("first", "G");
    TTask& second = Add("second", "G");
    const std::string secondId = second.ID;
    engine.OnStart = [&](TTask&) {
        if (TTask* t = data_.FindById(secondId)) data_.DeleteTask(*t);
    };
    EXPECT_EQ(data_.StartGroup("G", false), 1);
    EXPECT_EQ(engine.Calls, (Names{"Start " + first.ID + " triggered"}));
}

// Each rule is handed over in list order, task by task and then rule by rule; the numbers are each
// Kind as the fake prints it.
TEST_F(TaskCollectionTest, ArmAllSchedulesHandsOverEveryRuleInOrder) {
    FakeTaskRunControl engine;
    TTask& a = Add("a");
    a.Schedule.emplace_back();
    a.Schedule.back().Kind = skDaily;
    a.Schedule.emplace_back();
    a.Schedule.back().Kind = skOnce;
    TTask& b = Add("b");
    b.Schedule.emplace_back();
    b.Schedule.back().Kind = skWeekly;
    data_.ArmAllSchedules();
    EXPECT_EQ(engine.Calls,
              (Names{"Rule " + a.ID + " 2", "Rule " + a.ID + " 8", "Rule " + b.ID + " 3"}));
}

// ---- Hot keys ----

TEST_F(TaskCollectionTest, HotKeysTakeSlotsInListOrderAndTheRestIsReported) {
    // Of 103 tasks, the first has no key and the others get 102 distinct keys for a table of 100
    // slots. The key of k2 (Tasks[3]) is held elsewhere, so it is refused and takes no slot. k3
    // moves up to slot 2, k100 (Tasks[101]) fills slot 99, and k101 (Tasks[102]) is beyond the
    // table. Each failure kind gives one message.
    FakeTaskRunControl engine;
    FakeHotKeyRegistrar keys;
    // k2 is i = 2 in round 0, which makes it Ctrl plus 0x41 + 2.
    keys.HeldElsewhere.insert({0x41 + 2, kHotKeyCtrl});  // the third task's key
    Add("no key");
    for (int i = 0; i < 102; ++i) {
        TTask& task = Add("k" + std::to_string(i));
        // Ctrl + a letter, with Shift and Alt added for each further round of the alphabet.
        const int round = i / 26;
        // 0x4000 is Ctrl, 0x2000 Shift and 0x8000 Alt, as the split test below shows. Rounds 0 to
        // 3 give four modifier sets over 26 letters, enough for 102 distinct keys.
        task.HotKey = static_cast<std::uint16_t>(
            0x4000 | (0x41 + i % 26) | (round & 1 ? 0x2000 : 0) | (round & 2 ? 0x8000 : 0));
        // k3, which is Tasks[4] and ends up in slot 2, asks to bring the window forward.
        task.HotKeyBringToFront = i == 3;
    }
    const THotKeyRegistration result = data_.RegisterHotKeys();
    EXPECT_EQ(result.Registered, 100);
    EXPECT_EQ(result.RefusedTaskIds, (Names{data_.Tasks[3]->ID}));
    EXPECT_EQ(result.BeyondTableTaskIds, (Names{data_.Tasks[102]->ID}));
    ASSERT_EQ(result.Messages.size(), 2u);
    EXPECT_EQ(result.Messages[0], "Hoy key registering failed!");
    EXPECT_NE(result.Messages[1].find("\"k101\""), std::string::npos) << result.Messages[1];
    EXPECT_EQ(data_.HotKeySlots[2].TaskId, data_.Tasks[4]->ID);  // the refused key took no id
    EXPECT_EQ(data_.HotKeySlots[99].TaskId, data_.Tasks[101]->ID);
    EXPECT_EQ(keys.Registered.size(), 100u);

    // Slot 2 starts k3 as a manual run and passes on its bring-to-front request. Slot 100 lies
    // beyond the table and finds nothing.
    const THotKeyDispatch fired = data_.HandleHotKey(2);
    EXPECT_TRUE(fired.TaskFound);
    EXPECT_TRUE(fired.BringToFront);
    EXPECT_EQ(engine.Calls, (Names{"Start " + data_.Tasks[4]->ID + " manual"}));
    EXPECT_FALSE(data_.HandleHotKey(100).TaskFound);

    // A second pass with fewer keys leaves no stale slot behind.
    for (std::size_t i = 2; i < data_.Tasks.size(); ++i) data_.Tasks[i]->HotKey = 0;
    // Only k0 (Tasks[1]) still has a key. It takes slot 0, the other 99 registrations are
    // released, and slot 1 is left empty.
    EXPECT_EQ(data_.RegisterHotKeys().Registered, 1);
    EXPECT_EQ(keys.Registered.size(), 1u);
    EXPECT_TRUE(data_.HotKeySlots[1].TaskId.empty());
    EXPECT_FALSE(data_.HandleHotKey(1).TaskFound);
}

TEST_F(TaskCollectionTest, CanRegisterHotKeyProbesWithoutKeepingTheKey) {
    // CanRegisterHotKey returns false for a free key without a shortcut service, returns true once
    // one exists, and returns false for 0. It also returns false for 0xC051, Ctrl+Alt+0x51, the
    // show-window key the program already holds. Probing leaves only that one registration.
    EXPECT_FALSE(data_.CanRegisterHotKey(0x4041));  // no shortcut service: nothing can be held
    FakeHotKeyRegistrar keys;
    keys.Registered[kShowWindowHotKeyId] = {0x51, kHotKeyCtrl | kHotKeyAlt};
    EXPECT_TRUE(data_.CanRegisterHotKey(0x4041));
    EXPECT_FALSE(data_.CanRegisterHotKey(0xC051));  // the show-window key, held by us
    EXPECT_FALSE(data_.CanRegisterHotKey(0));
    EXPECT_EQ(keys.Registered.size(), 1u);  // the show-window key survives the probes
}

// The low byte is the key. The bits 0x2000, 0x4000 and 0x8000 map to Shift, Ctrl and Alt, so
// 0xE07B gives 0x7B with all three.
TEST(ShortcutSplitTest, ModifiersMapToTheHotKeyFlags) {
    struct Case {
        std::uint16_t shortcut;
        HotKeyChord chord;
    };
    for (const Case& c : {Case{0x0041, {0x41, 0}}, Case{0x2041, {0x41, kHotKeyShift}},
                          Case{0x4070, {0x70, kHotKeyCtrl}}, Case{0x8041, {0x41, kHotKeyAlt}},
                          Case{0xE07B, {0x7B, kHotKeyAlt | kHotKeyCtrl | kHotKeyShift}}})
        EXPECT_EQ(ShortcutToKeyAndModifiers(c.shortcut), c.chord) << c.shortcut;
}

}  // namespace
}  // namespace qb
