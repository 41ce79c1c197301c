// The messages velcor-station sends: the station's JSON object with the codes
// of C1..C4, and the damaged ones the tests need.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace velcor::station {

// {"datas":[{"KeyName":"SN1","KeyValue":code},...]}: one entry per non-empty
// code, SN1 for the first.
QByteArray CodesMessage(const QStringList& codes);
// Not the station's format: a bracket, an entry without its value's quotes,
// no closing.
QByteArray MalformedMessage();
// The codes' message with a filler entry that takes it to `bytes` bytes (at
// least the message itself).
QByteArray OversizedMessage(const QStringList& codes, int bytes);
// The codes' message cut in the middle of its last entry.
QByteArray CutOffMessage(const QStringList& codes);

}  // namespace velcor::station
