// The persistence part's side of the save service that the lower layers call.
#pragma once

#include "core/services.h"

class PersistSaves final : public SaveService {
public:
    bool menusAvailable() override { return true; }
    bool saveLoadMenu(bool save) override;
    void saveLoadDialog(bool save, const std::string& argument) override;
    void writePersistentFiles() override;
    bool positionUnread() override;
    void noteFileOpened(const std::string& name) override;
    bool logged(bool label, const std::string& name) override;
    void noteLabel(const std::string& name) override;
    void beforeErrorBox() override;
    void takeSavepoint() override;

private:
    bool inErrorSave_ = false;
};
