// velcor-line's HTTP side: the page, its script and style from the program's
// resources, Chart.js from the Debian package, and the JSON API. Database
// questions run on a small pool of worker threads with their own read-only
// connections; the HTTP thread answers every request within a time limit,
// with an error object when the database is slow or away.
#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHttpServer>
#include <QTcpServer>
#include <QThreadPool>

#include <atomic>
#include <memory>

#include "line/line_store.h"

namespace velcor::line {

// A TCP server that keeps its connections within bounds: at most
// kMaxConnections at once, a connection that sends more than kMaxBurst bytes
// in ten seconds is cut (requests are small GETs), an idle one is closed.
class BoundedTcpServer : public QTcpServer {
public:
    static constexpr int kMaxConnections = 64;
    static constexpr qint64 kMaxBurst = 256 * 1024;
    static constexpr int kIdleMs = 120000;
    explicit BoundedTcpServer(QObject* parent = nullptr) : QTcpServer(parent) {}
    int openConnections() const { return open_; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    int open_ = 0;
};

struct LineOptions {
    StoreConfig store;
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8280;
    QString lang = QStringLiteral("en");
    QString chartJs = QStringLiteral("/usr/share/javascript/chart.js/chart.min.js");
    int answerMs = 5000;  // a question not answered by then gets an error object
};

class LineServer : public QObject {
public:
    static constexpr int kWorkers = 2;
    static constexpr int kMaxWaiting = 16;  // questions running or queued
    static constexpr int kMaxUrl = 2048;

    explicit LineServer(LineOptions options, QObject* parent = nullptr);
    ~LineServer() override;
    // Listens; false with `error` set when the address cannot be taken.
    bool listen(QString& error);
    quint16 port() const { return port_; }
    // Waits up to `ms` for the workers (a hung database may keep one).
    bool drain(int ms) { return pool_.waitForDone(ms); }

private:
    void routes();
    QFuture<QHttpServerResponse> ask(const Question& question);

    LineOptions options_;
    QHttpServer http_;
    BoundedTcpServer* tcp_ = nullptr;
    QThreadPool pool_;
    std::shared_ptr<std::atomic<int>> waiting_ = std::make_shared<std::atomic<int>>(0);
    QByteArray chartJs_;
    quint16 port_ = 0;
};

}  // namespace velcor::line
