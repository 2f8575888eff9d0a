#pragma once
// The encryptor of a run: the outside program of the definition named by the task's
// "CryptType" (copied when the run starts), given the task's "CryptPassword".

#include <string>

#include "engine/process/ExternalLauncher.h"
#include "engine/run/TaskThreadRunParts.h"
#include "model/settings/SettingsEncryptors.h"

namespace qb {

class TExternalEncryptor : public TCustomEncryptor, public TCustomExternalLauncher {
  public:
    TExternalEncryptor(TTask& task, TaskRunServices& run);

    bool EncryptFile(const std::string& input, const std::string& output) override;

    const TExternalEncryptorCommands& Commands() const { return commands_; }

  private:
    TExternalEncryptorCommands commands_;
    std::string password_;
};

}  // namespace qb
