#pragma once
// A fresh settings store in a temporary folder as the process-wide store, and the
// process-wide options and definition lists back at their initial state.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "model/settings/Settings.h"
#include "model/settings/SettingsCompressors.h"
#include "model/settings/SettingsEncryptors.h"
#include "platform/SettingsStore.h"

namespace qb {

class SettingsFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qbsettings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        OpenStore(dir_ + "/settings.db");
        ResetProcessState();
    }

    void TearDown() override {
        SettingsStore::SetInstance(nullptr);
        ResetProcessState();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void OpenStore(const std::string& path) {
        auto store = std::make_unique<SettingsStore>(path);
        ASSERT_TRUE(store->IsOpen()) << store->OpenProblem();
        SettingsStore::SetInstance(std::move(store));
    }

    static void ResetProcessState() {
        SetOptions(TOptions{});
        SetExternalCompressors(TExternalCompressors::Predefined());
        SetExternalEncryptors(TExternalEncryptors::Predefined());
    }

    static SettingsStore& Store() { return SettingsStore::Instance(); }
    // A key below the settings root as the store names it: Root("\\Main").
    static std::string Root(const std::string& key) {
        return "Software\\Brindlemoor\\Quillbarrow\\1.0" + key;
    }

    std::string dir_;
};

}  // namespace qb
