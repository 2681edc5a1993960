#include "historyroom.h"

#include "filereplacement.h"
#include "historyserver.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

namespace quentry::collect {

THistoryRoom::~THistoryRoom()
{
    if (!FPath.isEmpty()) QFile::remove(FPath);
}

bool THistoryRoom::Keep(const QString& history)
{
    if (THistoryServer::IsUrl(history)) return false;
    FPath = PathBeside(QFileInfo(history).absoluteFilePath());
    QFile room(FPath);
    // Written out, not only sized: a file system hands out the blocks of a hole only when
    // they are written, which is just when there are none left.
    const QByteArray zeros(int(kBytes), '\0');
    const bool kept = room.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) &&
                      WriteWhole(room, zeros.constData(), zeros.size(), nullptr) && room.flush();
    room.close();
    if (!kept) {
        QFile::remove(FPath);
        FPath.clear();
    }
    FKept = kept;
    return kept;
}

bool THistoryRoom::GiveBack()
{
    if (!FKept) return false;
    QFile::remove(FPath);
    return true;
}

} // namespace quentry::collect
