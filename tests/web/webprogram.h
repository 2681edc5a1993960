#pragma once
// quentry-web as its own process for the tests that need the program: started on a free
// loopback port (port 0; its first line names the address), asked over HTTP, and stopped
// by its pid (SIGTERM, then SIGKILL should it not end in time).
#include <QProcess>
#include <QString>
#include <QStringList>
#include <httplib.h>
#include <memory>

namespace quentry::test {

class TWebProgram
{
public:
    ~TWebProgram();

    // Starts it with args and --listen 127.0.0.1:0 unless args name a --listen; false with
    // what it said when it ended or gave no address within 30 s.
    bool Start(const QStringList& args, QString& error);
    int Port() const { return FPort; }
    QString Url() const;
    httplib::Client Client() const;
    qint64 Pid() const;

    // SIGTERM (or another signal) and its exit status; -1 when it had to be killed.
    int Stop(int signal = 15, int waitMs = 30000);
    QString Errors();

private:
    std::unique_ptr<QProcess> FProcess;
    int FPort = 0;
    QString FErrors;
};

// Runs quentry-web to its end (for usage and start-up errors): its exit status and stderr.
struct TProgramEnd
{
    int exit = -1;
    QString err;
};
TProgramEnd RunWebProgram(const QStringList& args, int waitMs = 30000);

} // namespace quentry::test
