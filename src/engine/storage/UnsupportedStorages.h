#pragma once
// Destinations a task can name but this system cannot write to: a CD or DVD disc
// (destination type 2, which only imported tasks carry) and
// e-mail (type 3). Rather than leave such a run without defined behaviour, Open writes
// one error line that says what is wrong and stops the run. The run tests for the stop
// right after Open, so nothing else is reached; should anything else be called anyway,
// it does nothing and reports failure.

#include <string>

#include "engine/storage/Storage.h"

namespace qb {

class TUnsupportedStorage : public TCustomStorage {
  public:
    TUnsupportedStorage(TTask& task, TaskRunServices& run, std::string reason);

    void Open() override;
    void Close() override {}
    bool PutFolder(const std::string&) override { return false; }
    bool GetFolder(const std::string&) override { return false; }
    bool PutFile(const std::string&) override { return false; }
    bool GetFile(const std::string&) override { return false; }
    bool PutEncryptedFile(const std::string&, std::string&) override { return false; }
    bool StoreIndexFile(const std::string&, TDirection) override { return false; }
    bool PutArchive(std::string&) override { return false; }
    bool PutCompressedFile(const std::string&, std::string&) override { return false; }
    bool PutEncryptedArchive(std::string&) override { return false; }
    bool LocateIndexForLoad(const std::string&, std::string&, TDirection) override { return false; }
    bool PrepareIndexSave(const std::string&, std::string&, TDirection) override { return false; }
    bool DiscardIndex(TDirection) override { return false; }
    void SaveVersion(const std::string&) override {}
    void ProcessObsolete(TDirection) override {}
    bool MayTransfer(const std::string&, TDirection) override { return false; }

    // The error line Open writes.
    const std::string& Reason() const { return reason_; }

  private:
    std::string reason_;
};

class TCdDvdStorage final : public TUnsupportedStorage {
  public:
    TCdDvdStorage(TTask& task, TaskRunServices& run);
};

class TEmailStorage final : public TUnsupportedStorage {
  public:
    TEmailStorage(TTask& task, TaskRunServices& run);
};

}  // namespace qb
