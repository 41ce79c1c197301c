// --json: one JSON object per line on standard output, line-buffered so a
// pipe sees each event as it happens.
#pragma once
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace velcor::cli {

inline void EmitJson(const QJsonObject& event) {
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline void EmitSummary(const char* command, int exitCode, QJsonObject extra = {}) {
    extra.insert("event", "summary");
    extra.insert("command", command);
    extra.insert("exit", exitCode);
    EmitJson(extra);
}

}  // namespace velcor::cli
