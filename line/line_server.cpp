/*
 * Serves an HTTP front end over a record store: static page assets, a status call and seven record
 * queries answered on a thread pool. BoundedTcpServer caps open connections and drops idle
 * sockets. It also aborts sockets that send more than kMaxBurst bytes within a 10 s window. Each
 * query route checks its parameters into a Question and hands it to ask(). ask() runs Answer on a
 * worker and races it against a timer, and whichever settles first answers. The shared waiting
 * counter makes a full queue answer 503 at once.
 */
#include "line/line_server.h"

#include <QDateTime>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QFutureInterface>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include "common/version.h"
#include "platform/iso_time.h"

namespace velcor::line {

void BoundedTcpServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    // A descriptor that cannot be adopted is dropped together with the new socket.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Over the limit the connection is aborted rather than queued; open_ was not raised for it,
    // and no destroyed handler lowers it.
    if (open_ >= kMaxConnections) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++open_;
    // open_ drops when the socket object is destroyed, not when it disconnects, so a socket still
    // awaiting deleteLater still counts.
    connect(socket, &QObject::destroyed, this, [this] { --open_; });
    // The idle timer is a child of the socket and dies with it; every read restarts it, and
    // kIdleMs without data disconnects.
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->start(kIdleMs);
    connect(idle, &QTimer::timeout, socket, [socket] { socket->disconnectFromHost(); });
    // The window and byte count are shared only by this socket's handler, so each connection has
    // its own budget.
    auto window = std::make_shared<QElapsedTimer>();
    window->start();
    auto bytes = std::make_shared<qint64>(0);
    // Connected before the HTTP server's own reader, so it sees each chunk first.
    connect(socket, &QTcpSocket::readyRead, socket, [socket, idle, window, bytes] {
        idle->start(kIdleMs);
        // Bytes are summed per 10 s window; once the sum passes kMaxBurst within one window the
        // socket is aborted, while the first chunk after 10 s starts a new sum.
        if (window->elapsed() > 10000) {
            window->restart();
            *bytes = 0;
        }
        *bytes += socket->bytesAvailable();
        if (*bytes > kMaxBurst) socket->abort();
    });
    addPendingConnection(socket);
}

namespace {

// Reads an embedded Qt resource under ":/line/"; a missing resource gives an empty body.
QByteArray Resource(const QString& name) {
    QFile f(QStringLiteral(":/line/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Applied to every response: no caching, no MIME sniffing and no Referer header.
void Common(QHttpServerResponse& r) {
    r.setHeader("Cache-Control", "no-store");
    r.setHeader("X-Content-Type-Options", "nosniff");
    r.setHeader("Referrer-Policy", "no-referrer");
}

QHttpServerResponse Json(const QJsonObject& o, QHttpServerResponse::StatusCode status) {
    QHttpServerResponse r(QByteArrayLiteral("application/json; charset=utf-8"),
                          QJsonDocument(o).toJson(QJsonDocument::Compact), status);
    Common(r);
    return r;
}

// The status follows the body's "ok" flag: true gives 200, false or missing gives 503.
QHttpServerResponse JsonAnswer(const QJsonObject& o) {
    return Json(o, o.value(QStringLiteral("ok")).toBool() ? QHttpServerResponse::StatusCode::Ok
                                                          : QHttpServerResponse::StatusCode::ServiceUnavailable);
}

// Futures are made from QFutureInterface rather than QPromise: Qt 6.4's
// QPromise runs the continuations again when it is destroyed unfinished,
// which the HTTP server's continuation does not survive.
QFuture<QHttpServerResponse> Ready(QHttpServerResponse&& r) {
    // The future is started, given its result and finished before it is returned, so the HTTP
    // server sees it ready at once.
    QFutureInterface<QHttpServerResponse> f;
    f.reportStarted();
    f.reportAndMoveResult(std::move(r));
    f.reportFinished();
    return f.future();
}

QFuture<QHttpServerResponse> Refuse(const QString& error,
                                    QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::BadRequest) {
    // Refusals default to 400 and carry ok false with the error text.
    return Ready(Json(QJsonObject{{"ok", false}, {"error", error}}, status));
}

// The time range of a request: `since` and `until` (ISO 8601) or the last 24
// hours; never longer than kMaxRangeDays.
bool Range(const QUrlQuery& q, Question& w, QString& error) {
    // Default range: since is 24 hours ago and until one hour after now.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    w.since = now.addDays(-1).toString(Qt::ISODateWithMs);
    w.until = now.addSecs(3600).toString(Qt::ISODateWithMs);
    // A non-empty value is written into its field by ParseIsoTime; an empty one keeps the default.
    for (const auto& [name, field] : {std::pair{"since", &w.since}, std::pair{"until", &w.until}}) {
        const QString v = q.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
        if (v.isEmpty()) continue;
        if (!ParseIsoTime(v, *field)) {
            error = QStringLiteral("%1 takes an ISO 8601 time").arg(QLatin1String(name));
            return false;
        }
    }
    const QDateTime a = QDateTime::fromString(w.since, Qt::ISODateWithMs);
    const QDateTime b = QDateTime::fromString(w.until, Qt::ISODateWithMs);
    // Equal bounds are refused as well as reversed ones.
    if (b <= a) {
        error = QStringLiteral("until must come after since");
        return false;
    }
    // The limit is kMaxRangeDays times 86,400,000 ms, and a range of exactly that length passes.
    if (a.msecsTo(b) > kMaxRangeDays * 86400000LL) {
        error = QStringLiteral("a range covers at most %1 days").arg(kMaxRangeDays);
        return false;
    }
    return true;
}

// A whole number in [lo, hi] or the default when absent.
bool Bounded(const QUrlQuery& q, const char* name, int lo, int hi, int& out, QString& error) {
    // Unlike since and until, this value is read without full decoding. toInt rejects non-numeric
    // text, and out is left untouched on failure or absence, so it keeps the caller's default.
    const QString v = q.queryItemValue(QLatin1String(name));
    if (v.isEmpty()) return true;
    bool ok = false;
    const int n = v.toInt(&ok);
    if (!ok || n < lo || n > hi) {
        error = QStringLiteral("%1 takes a number from %2 to %3").arg(QLatin1String(name)).arg(lo).arg(hi);
        return false;
    }
    out = n;
    return true;
}

// A question's answer: the worker's or the time limit's, whichever comes first.
struct Pending {
    QFutureInterface<QHttpServerResponse> future;
    std::atomic<bool> done{false};
    void settle(QHttpServerResponse&& r) {
        // settle can be reached from a worker thread and from the timer; exchange lets only the
        // first caller report a result.
        if (done.exchange(true)) return;
        future.reportAndMoveResult(std::move(r));
        future.reportFinished();
    }
};

}  // namespace

LineServer::LineServer(LineOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    // The worker count bounds concurrent store queries, and an expiry of -1 keeps idle threads
    // alive.
    pool_.setMaxThreadCount(kWorkers);
    pool_.setExpiryTimeout(-1);  // a worker keeps its connection
    QFile chart(options_.chartJs);
    if (chart.open(QIODevice::ReadOnly)) chartJs_ = chart.read(4 * 1024 * 1024);
    routes();
}

LineServer::~LineServer() = default;

bool LineServer::listen(QString& error) {
    tcp_ = new BoundedTcpServer(this);
    if (!tcp_->listen(options_.address, options_.port)) {
        error = QStringLiteral("cannot listen on %1:%2: %3")
                    .arg(options_.address.toString())
                    .arg(options_.port)
                    .arg(tcp_->errorString());
        return false;
    }
    // The HTTP server is bound only after a successful listen. port_ holds the port actually
    // bound, which differs from options_.port when that is 0.
    http_.bind(tcp_);
    port_ = tcp_->serverPort();
    return true;
}

QFuture<QHttpServerResponse> LineServer::ask(const Question& question) {
    // A question is refused with 503 before any work when kMaxWaiting questions are already queued
    // or running.
    if (waiting_->load() >= kMaxWaiting)
        return Refuse(QStringLiteral("records: the database is busy (%1 questions waiting)").arg(kMaxWaiting),
                      QHttpServerResponse::StatusCode::ServiceUnavailable);
    // The Pending is shared by the worker and the timer, so it lives until both have run.
    auto pending = std::make_shared<Pending>();
    pending->future.reportStarted();
    QFuture<QHttpServerResponse> future = pending->future.future();
    // The counter goes down only when the worker finishes, so a question that timed out still
    // counts until its query ends.
    waiting_->fetch_add(1);
    // The store settings and the question are captured by value, so the worker never reads this
    // object's members.
    const StoreConfig store = options_.store;
    pool_.start([pending, store, question, waiting = waiting_] {
        // A worker that starts after the time-out skips the query but still lowers the counter.
        if (!pending->done.load()) pending->settle(JsonAnswer(Answer(store, question)));
        waiting->fetch_sub(1);
    });
    const int ms = options_.answerMs;
    // On time-out the answer is 503 with the limit in seconds, so answerMs 5000 reads "within 5
    // s". The timer is tied to this object and does not fire after it is destroyed.
    QTimer::singleShot(ms, this, [pending, ms] {
        pending->settle(JsonAnswer(QJsonObject{
            {"ok", false},
            {"error", QStringLiteral("records: the database did not answer within %1 s").arg(ms / 1000.0)}}));
    });
    return future;
}

void LineServer::routes() {
    // Each asset body is read once, when the routes are set up. Page responses also get a
    // Content-Security-Policy that allows scripts and connections only from this origin.
    auto file = [](QByteArray mime, QByteArray body, bool page) {
        return [mime, body, page] {
            QHttpServerResponse r(mime, body);
            Common(r);
            if (page)
                r.setHeader("Content-Security-Policy",
                            "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                            "img-src 'self' data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
                            "frame-ancestors 'none'");
            return r;
        };
    };
    using Method = QHttpServerRequest::Method;
    http_.route("/", Method::Get, file("text/html; charset=utf-8", Resource("index.html"), true));
    http_.route("/line.js", Method::Get, file("text/javascript; charset=utf-8", Resource("line.js"), false));
    http_.route("/line.css", Method::Get, file("text/css; charset=utf-8", Resource("line.css"), false));
    // Unlike the other assets, the chart script may be cached for a day, which overrides the
    // no-store set by Common.
    http_.route("/chart.min.js", Method::Get, [this] {
        if (chartJs_.isEmpty()) {
            QHttpServerResponse r(QHttpServerResponse::StatusCode::NotFound);
            Common(r);
            return r;
        }
        QHttpServerResponse r(QByteArrayLiteral("text/javascript; charset=utf-8"), chartJs_);
        Common(r);
        r.setHeader("Cache-Control", "max-age=86400");
        return r;
    });
    http_.route("/api/status", Method::Get, [this](const QHttpServerRequest&) {
        return Json(QJsonObject{{"ok", true},
                                {"program", "velcor-line"},
                                {"version", QString::fromLatin1(VersionText())},
                                {"store", options_.store.description},
                                {"lang", options_.lang},
                                {"charts", !chartJs_.isEmpty()},
                                {"max_range_days", kMaxRangeDays},
                                {"now", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}},
                    QHttpServerResponse::StatusCode::Ok);
    });
    // Every question: checked here, answered by a worker.
    const char* const kQuestions[] = {"stations", "yield", "failures", "serials", "search", "recent", "overview"};
    // One route per question name. Each route checks its own parameters and then calls ask(); its
    // refusals are 400, except a too-long URL, which gets 414.
    for (const char* what : kQuestions) {
        const QString name = QString::fromLatin1(what);
        http_.route(QStringLiteral("/api/") + name, Method::Get,
                    [this, name](const QHttpServerRequest& request) -> QFuture<QHttpServerResponse> {
                        // Length is checked on the encoded URL before anything is parsed.
                        if (request.url().toEncoded().size() > kMaxUrl)
                            return Refuse(QStringLiteral("the request is too long"),
                                          QHttpServerResponse::StatusCode::UriTooLong);
                        const QUrlQuery q = request.query();
                        Question w;
                        w.what = name;
                        QString error;
                        // stations counts back whole hours from now instead of taking since and
                        // until; hours=6 gives since six hours ago and until one hour ahead.
                        if (name == QLatin1String("stations")) {
                            int hours = 24;
                            if (!Bounded(q, "hours", 1, 24 * kMaxRangeDays, hours, error)) return Refuse(error);
                            const QDateTime now = QDateTime::currentDateTimeUtc();
                            w.since = now.addSecs(-3600LL * hours).toString(Qt::ISODateWithMs);
                            w.until = now.addSecs(3600).toString(Qt::ISODateWithMs);
                        } else if (name == QLatin1String("search")) {
                            // The text is trimmed before the length check, so the 1 to 128
                            // characters are counted after trimming.
                            w.text = q.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed();
                            if (w.text.isEmpty() || w.text.size() > 128)
                                return Refuse(QStringLiteral("q takes a serial number or a code of 1 to 128 characters"));
                        } else if (name == QLatin1String("recent")) {
                            // An absent limit keeps the default of Question.
                            if (!Bounded(q, "limit", 1, kMaxRows, w.limit, error)) return Refuse(error);
                        } else {
                            // yield, failures, serials and overview all take since and until.
                            if (!Range(q, w, error)) return Refuse(error);
                            if (name == QLatin1String("overview")) {
                                if (!Bounded(q, "hours", 1, 24 * kMaxRangeDays, w.hours, error) ||
                                    !Bounded(q, "limit", 1, kMaxRows, w.limit, error))
                                    return Refuse(error);
                                // hour defaults to the start of the range and is compared with
                                // since as text, so an earlier hour is refused.
                                w.hourSince = w.since;
                                const QString hour = q.queryItemValue(QStringLiteral("hour"), QUrl::FullyDecoded);
                                if (!hour.isEmpty() && (!ParseIsoTime(hour, w.hourSince) || w.hourSince < w.since))
                                    return Refuse(QStringLiteral("hour takes an ISO 8601 time within the range"));
                            }
                            if (name == QLatin1String("yield")) {
                                w.by = q.queryItemValue(QStringLiteral("by"));
                                if (w.by.isEmpty()) w.by = QStringLiteral("station");
                                // An empty by means station; any value outside the four names is
                                // refused.
                                if (w.by != "station" && w.by != "socket" && w.by != "part" && w.by != "hour")
                                    return Refuse(QStringLiteral("by takes station, socket, part or hour"));
                            }
                        }
                        return ask(w);
                    });
    }
}

}  // namespace velcor::line
