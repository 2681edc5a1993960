#pragma once
// quentry-web's site served in the test's own process, on a free loopback port: a history
// file with a fleet the test makes, the site reading it for reading only, and the server
// with the bounds and access policy the test gives. Stopped and joined when it goes.
#include "fleetbuild.h"
#include "sqlhistorystore.h"
#include "webserver.h"
#include "website.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <thread>

namespace quentry::test {

class TServedSite
{
public:
    TServedSite()
    {
        path = dir.filePath("history.sqlite");
        QString error;
        writer = TSqlHistoryStore::OpenFile(path, error);
        EXPECT_TRUE(writer) << qPrintable(error);
    }
    ~TServedSite() { Stop(); }

    // Serves `history` (default: this site's own file).
    void Start(web::TServerLimits limits = {}, web::TAccessPolicy access = web::TAccessPolicy(std::nullopt, true),
               const QString& history = {})
    {
        readers = std::make_unique<web::THistoryReaders>(history.isEmpty() ? path : history, std::chrono::milliseconds(0));
        // Every request reads the history anew: what a test wrote is what the next request sees.
        fleet = std::make_unique<web::TFleetSource>(*readers, collect::TFleetThresholds{},
                                                    web::TFleetFreshness{std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
        site = std::make_unique<web::TWebSite>(*readers, *fleet, nullptr);
        server = std::make_unique<web::TWebServer>(
            limits, std::move(access), [this](const httplib::Request& req, httplib::Response& res) { site->Handle(req, res); });
        server->WorkerEnds = [this] { readers->ThreadEnds(); };
        QString error;
        ASSERT_TRUE(server->Bind("127.0.0.1", 0, error)) << qPrintable(error);
        serving = std::thread([this] { server->Serve(); });
    }
    void Stop()
    {
        if (!server) return;
        server->Stop();
        if (serving.joinable()) serving.join();
        server.reset();
        site.reset();
        fleet.reset();
    }
    int Port() const { return server->Port(); }
    httplib::Client Client() const
    {
        httplib::Client c("127.0.0.1", Port());
        c.set_read_timeout(30, 0);
        return c;
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<THistoryStore> writer;
    std::unique_ptr<web::THistoryReaders> readers;
    std::unique_ptr<web::TFleetSource> fleet;
    std::unique_ptr<web::TWebSite> site;
    std::unique_ptr<web::TWebServer> server;
    std::thread serving;
};

} // namespace quentry::test
