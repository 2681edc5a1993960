/*
 * Opens a history by path or URL through openAt, which also fills in the store's notices, and
 * builds the path a read takes. Without a server that is the local file; with an unreachable
 * server, the local file plus a notice; otherwise a TFallbackHistoryStore wraps the server, with a
 * lambda that opens the local file only when it is needed.
 */
#include "historyopen.h"

#include "historyfallback.h"
#include "historyserver.h"
#include "sqlhistorystore.h"

namespace quentry {

namespace {

THistoryOpening openAt(const QString& target, const THistoryOpenOptions& options)
{
    THistoryOpening o;
    std::unique_ptr<TSqlHistoryStore> store;
    if (!THistoryServer::IsUrl(target)) {
        store = TSqlHistoryStore::OpenFile(target, o.error, options);
        // Only a file store reports a moved-aside write-ahead log, and only a server store sets
        // onServer.
        if (store) o.aside = store->OpeningNotice();
    } else {
        const auto server = THistoryServer::Parse(target, o.error);
        if (!server) return o;
        store = TSqlHistoryStore::OpenServer(*server, o.error, options);
        o.onServer = bool(store);
    }
    if (store) o.upgraded = store->UpgradeNotes();
    o.store = std::move(store);
    return o;
}

} // namespace

THistoryOpening OpenHistoryAt(const QString& target, bool mayCreate)
{
    THistoryOpenOptions options;
    options.mayCreate = mayCreate;
    return openAt(target, options);
}

THistoryOpening OpenHistoryReadOnly(const QString& target)
{
    THistoryOpenOptions options;
    options.mayCreate = false;
    options.readOnly = true;
    return openAt(target, options);
}

THistoryOpening OpenHistoryForRead(const THistoryLocation& where, std::function<void(const QString&)> onLost)
{
    const QString local = where.LocalPath();
    if (!where.NamesServer()) return OpenHistoryAt(local, true);
    THistoryOpening o;
    const auto server = THistoryServer::Parse(where.Target(), o.error);
    // A URL that does not parse fails outright, without trying the local file.
    if (!server) return o;
    QString why;
    auto store = TSqlHistoryStore::OpenServer(*server, why);
    // The server's reason (why) goes into the notice, or is joined with the file's error when both
    // fail.
    if (!store) {
        o = OpenHistoryAt(local, true);
        if (o.store)
            o.notice = QStringLiteral("%1; this read goes into this laptop's own history %2").arg(why, o.store->Where());
        else
            o.error = why + QStringLiteral("; this laptop's own history could not be opened either: ") + o.error;
        return o;
    }
    o.upgraded = store->UpgradeNotes();
    o.store = std::make_unique<TFallbackHistoryStore>(
        std::move(store),
        [local](QString& error) {
            THistoryOpening file = OpenHistoryAt(local, true);
            error = file.error;
            return std::move(file.store);
        },
        std::move(onLost));
    o.onServer = true;
    return o;
}

} // namespace quentry
