#include "filedialognames.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

namespace quentry {
namespace {

// Icons and types from the name alone; used from the dialog's thread and its helper thread.
class TNameOnlyIconProvider final : public QFileIconProvider
{
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override { return QFileIconProvider::icon(info.isDir() ? Folder : File); }
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir()) return QStringLiteral("Folder");
        const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(info.fileName());
        return types.isEmpty() ? QStringLiteral("File") : types.constFirst().comment();
    }
};

} // namespace

void ShowFilesByNameOnly(QFileDialog& dialog)
{
#ifndef Q_OS_WIN
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Never destroyed: a dialog's helper thread may still ask it while the dialog goes.
    static auto* const provider = new TNameOnlyIconProvider;
    dialog.setIconProvider(provider);
#else
    Q_UNUSED(dialog); // a lock on Windows belongs to its handle, not to the process
#endif
}

} // namespace quentry
