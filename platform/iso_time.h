// Times as the production records store them and as users type them: an
// ISO 8601 time (a date alone is its midnight UTC; no zone means UTC) turned
// into the stored form "2026-12-13T08:00:00.000Z". The command line's record
// filters and the line dashboard's queries read times the same way.
#pragma once
#include <QString>

namespace velcor {

// False when the text is not such a time or falls outside the years
// 1970..9999 (the stored form compares as text only within them).
bool ParseIsoTime(const QString& text, QString& stored);

}  // namespace velcor
