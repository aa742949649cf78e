#pragma once

// Where the file dialogs open: the folder the person last chose from, else their documents
// folder, else home; never the program's working folder.

#include <QString>

namespace qb {

QString dialog_start_folder();
// After a choice: the folder of `chosen` (a file, or a folder itself when `is_folder`).
void remember_dialog_folder(const QString& chosen, bool is_folder);

} // namespace qb
