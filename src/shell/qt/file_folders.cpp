#include "file_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace qb {

namespace {

QString& last_folder() {
    static QString folder; // window thread only
    return folder;
}

} // namespace

QString dialog_start_folder() {
    if (!last_folder().isEmpty() && QFileInfo(last_folder()).isDir()) return last_folder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

void remember_dialog_folder(const QString& chosen, bool is_folder) {
    if (chosen.isEmpty()) return;
    const QFileInfo info(chosen);
    last_folder() = is_folder ? info.absoluteFilePath() : info.absolutePath();
}

} // namespace qb
