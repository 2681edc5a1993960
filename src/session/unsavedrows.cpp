#include "unsavedrows.h"

#include "imagefile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quentry {

QString KeepUnsavedRows(const TLogStore& store, const QString& historyFile, const std::optional<TDeviceKey>& key,
                        QStringList& why)
{
    const QString name = QStringLiteral("unsaved-%1-%2.img")
                             .arg(key ? key->text() : QStringLiteral("read"),
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QStringList folders;
    if (!historyFile.isEmpty()) {
        const QDir beside = QFileInfo(historyFile).absoluteDir();
        beside.mkpath(QStringLiteral(".")); // with the history on a server the laptop's may not exist yet
        folders << beside.absolutePath();
    }
    folders << QDir::currentPath() << QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
            << QDir::tempPath();
    folders.removeAll(QString());
    folders.removeDuplicates();
    for (const QString& folder : folders) {
        const TFileResult r = SaveImage(QDir(folder).filePath(name), store, {});
        if (r.ok) return QDir(folder).filePath(name);
        // "Error writing x.img!\rNo space left on device": the reason is what the folder says.
        why << QStringLiteral("%1: %2").arg(folder, r.error.section(QLatin1Char('\r'), 1).simplified());
    }
    return {};
}

} // namespace quentry
