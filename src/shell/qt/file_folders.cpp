// Where the file dialogs open, and a page's file chooser (Qt's own dialog, in the system's
// language), which opens there too.

#include "file_folders.h"
#include "web_page.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace qb {

namespace {

// Shared by dialog_start_folder and remember_dialog_folder; empty until the first choice and
// forgotten when the program ends.
QString& last_folder() {
    static QString folder; // window thread only
    return folder;
}

// The dialog's filter for what the page accepts: ".csv", "text/csv", "image/*".
QString file_filter(const QStringList& accepted) {
    QStringList patterns;
    const QMimeDatabase mime_types;
    for (const QString& type : accepted) {
        // An extension becomes a pattern by a star in front: ".csv" gives "*.csv".
        if (type.startsWith(QLatin1Char('.'))) {
            patterns << QLatin1Char('*') + type;
        } else if (type.endsWith(QLatin1String("/*"))) {
            const QString kind = type.chopped(1);
            for (const QMimeType& known : mime_types.allMimeTypes())
                if (known.name().startsWith(kind)) patterns << known.globPatterns();
        } else {
            // A type the database doesn't know has no patterns and adds nothing.
            patterns << mime_types.mimeTypeForName(type).globPatterns();
        }
    }
    // ".png" and "image/png" together would list "*.png" twice.
    patterns.removeDuplicates();
    const QString everything = QStringLiteral("所有文件 (*)");
    if (patterns.isEmpty()) return everything;
    return QStringLiteral("网页接受的文件 (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(");;") + everything;
}

} // namespace

// The remembered folder is tested at each call, since it may have been deleted or unmounted since
// the last choice.
QString dialog_start_folder() {
    if (!last_folder().isEmpty() && QFileInfo(last_folder()).isDir()) return last_folder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

void remember_dialog_folder(const QString& chosen, bool is_folder) {
    // A cancelled dialog gives an empty path, which must not replace the folder remembered before.
    if (chosen.isEmpty()) return;
    const QFileInfo info(chosen);
    last_folder() = is_folder ? info.absoluteFilePath() : info.absolutePath();
}

QStringList WebPage::chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                                 const QStringList& accepted_types) {
    QString folder = dialog_start_folder();
    // Starts the dialog on the file chosen earlier: "a.txt" is taken inside the start folder,
    // while an absolute path stays as it is. A folder upload needs a folder to start in, so it
    // skips this.
    if (!old_files.isEmpty() && mode != FileSelectUploadFolder)
        folder = QFileInfo(QDir(folder), old_files.first()).absoluteFilePath();
    auto* parent = qobject_cast<QWidget*>(this->parent());
    QStringList chosen;
    switch (mode) {
    case FileSelectOpen:
        chosen << QFileDialog::getOpenFileName(parent, QString(), folder, file_filter(accepted_types));
        break;
    case FileSelectOpenMultiple:
        chosen = QFileDialog::getOpenFileNames(parent, QString(), folder, file_filter(accepted_types));
        break;
    case FileSelectUploadFolder:
        chosen << QFileDialog::getExistingDirectory(parent, QString(), folder);
        break;
    case FileSelectSave:
        chosen << QFileDialog::getSaveFileName(parent, QString(), folder, file_filter(accepted_types));
        break;
    }
    // Cancelling a single-choice dialog appends an empty string; without this the page would be
    // given one file with no name.
    chosen.removeAll(QString());
    // Files picked together come from one folder, so the first is enough.
    if (!chosen.isEmpty()) remember_dialog_folder(chosen.first(), mode == FileSelectUploadFolder);
    return chosen;
}

} // namespace qb
