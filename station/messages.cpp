/*
 * Builds the JSON byte strings velcor-station sends. Codes become SN-numbered entries in a "datas"
 * array, and the result is serialised compact. The oversized and cut-off variants start from that
 * same compact text, so they differ from a normal message only where intended.
 */
#include "station/messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace velcor::station {

namespace {

// Numbering follows position, so an empty code leaves a gap: codes "A", "", "C" give SN1 and SN3.
QJsonArray Entries(const QStringList& codes) {
    QJsonArray entries;
    for (int i = 0; i < codes.size(); ++i) {
        if (codes[i].isEmpty()) continue;
        entries.append(QJsonObject{{"KeyName", QString("SN%1").arg(i + 1)}, {"KeyValue", codes[i]}});
    }
    return entries;
}

QByteArray Compact(const QJsonArray& entries) {
    return QJsonDocument(QJsonObject{{"datas", entries}}).toJson(QJsonDocument::Compact);
}

}  // namespace

QByteArray CodesMessage(const QStringList& codes) { return Compact(Entries(codes)); }

QByteArray MalformedMessage() { return QByteArrayLiteral("{\"datas\": [ {\"KeyName\": SN1, \"KeyValue\": 0123456789ABCDEF"); }

QByteArray OversizedMessage(const QStringList& codes, int bytes) {
    QJsonArray entries = Entries(codes);
    const QByteArray base = Compact(entries);
    // The filler entry itself costs {"KeyName":"PAD","KeyValue":""} plus a comma.
    const qsizetype overhead = Compact(QJsonArray{QJsonObject{{"KeyName", "PAD"}, {"KeyValue", ""}}}).size() -
                               Compact(QJsonArray{}).size() + (entries.isEmpty() ? 0 : 1);
    // overhead is the filler entry with an empty value (31 bytes) plus a comma when other entries
    // precede it. With base 60 and bytes 100, fill is 100-60-32 = 8, and the result has exactly
    // 100 bytes. Fill never goes below 0, so a small bytes still gives the whole message.
    const qsizetype fill = std::max<qsizetype>(0, bytes - base.size() - overhead);
    entries.append(QJsonObject{{"KeyName", "PAD"}, {"KeyValue", QString(fill, QChar('x'))}});
    return Compact(entries);
}

QByteArray CutOffMessage(const QStringList& codes) {
    const QByteArray whole = CodesMessage(codes);
    const qsizetype lastEntry = whole.lastIndexOf('{');
    // lastIndexOf finds the last entry's '{'. At 0 or missing, there are no entries and the whole
    // text is halved; otherwise, with a length of 60 and the entry at 30, the cut is at 45.
    const qsizetype cut = lastEntry <= 0 ? whole.size() / 2 : lastEntry + (whole.size() - lastEntry) / 2;
    return whole.left(cut);
}

}  // namespace velcor::station
