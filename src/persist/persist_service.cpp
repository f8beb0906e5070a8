/*
 * Joins the lower layers' save service to the persistence code. saveLoadMenu loops until the
 * player confirms a slot or leaves, the log calls add to or ask the session's two name logs, and
 * writing files and taking savepoints are handed straight on. The one thing kept between calls is
 * inErrorSave_, which stops the save made before an error box from starting itself again.
 */
#include "persist/persist_service.h"

#include <cstdio>

#include "interaction/right_click.h"
#include "persist/persist_state.h"
#include "persist/persistent_files.h"
#include "persist/savepoint.h"
#include "platform/platform.h"

bool PersistSaves::saveLoadMenu(bool save) {
    for (;;) {
        std::string label;
        const int32_t index = ::saveLoadMenu(save, label);
        if (index < 0) return false;
        char question[600];
        std::snprintf(question, sizeof question, save ? "确定要储存在%s？" : "确定要读取%s？", label.c_str());
        if (yesNoBox(question) != 1) {
            // A refusal brings the menu back, except when a quit is under way, where reopening it
            // would hold the quit up.
            if (scriptProcess().executor.quitRequested) return false;
            continue;
        }
        // The menu counts from 0 and the slots from 1, so index 0 is slot 1.
        return save ? saveGame(index + 1) : loadGame(index + 1);
    }
}

void PersistSaves::saveLoadDialog(bool save, const std::string& argument) {
    plat::Dialog dialog;
    dialog.title = save ? "存档选单" : "读取选单";
    plat::DialogControl list;
    list.kind = plat::DialogControl::Choice;
    list.label = save ? "存档" : "读取";
    list.choices.push_back(argument);
    dialog.controls.push_back(list);
    plat::runDialog(dialog);
}

void PersistSaves::writePersistentFiles() { savePersistentFiles(); }

bool PersistSaves::positionUnread() {
    const ReadTextRecord& r = scriptSession().readText;
    return r.present && !r.isRead(scriptSession().source.scriptCursor);
}

void PersistSaves::noteFileOpened(const std::string& name) {
    NameLog& log = persistSession().persistent.fileLog;
    if (log.on) log.add(name);
}

bool PersistSaves::logged(bool label, const std::string& name) {
    const PersistentSettings& p = persistSession().persistent;
    return (label ? p.labelLog : p.fileLog).contains(name);
}

void PersistSaves::noteLabel(const std::string& name) {
    NameLog& log = persistSession().persistent.labelLog;
    if (log.on) log.add(name);
}

void PersistSaves::beforeErrorBox() {
    if (inErrorSave_ || !coreProcess().switches.errorSave || coreProcess().inDefinePhase) return;
    inErrorSave_ = true;
    saveGame(kErrorSaveSlot);
    inErrorSave_ = false;
}

void PersistSaves::takeSavepoint() { takeSavepointNow(); }
