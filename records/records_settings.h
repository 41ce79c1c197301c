// Where a station keeps its production records: the database URL (empty for
// the SQLite file in the data directory), the station's name on every record
// (empty for the host name) and whether on-line serial numbers are reserved
// in the store. Read, in this order, by the window and velcor-cli alike:
//   1. the user's "Records/records.ini" in the data directory, else the
//      station's records.ini in the system's settings folder (an installed
//      program's /etc/velcor200efm/, SystemConfigDir);
//   2. the environment: VELCOR_RECORDS and VELCOR_STATION override the file;
//   3. velcor-cli's --records, --station and --sn-reserve override both.
#pragma once
#include <QString>

namespace velcor {

struct RecordsSettings {
    QString url;
    QString station;
    bool reserveSerials = false;
};

// Records/records.ini beside the SQLite store in `dataDir`.
QString UserRecordsSettingsPath(const QString& dataDir);
// records.ini in the system's settings folder; empty when there is none.
QString SystemRecordsSettingsPath(const QString& systemConfigDir);
// The user's file in `dataDir`, or when there is none the station's file in
// `systemConfigDir` ("" for none); the defaults when there is neither. A file
// of that name that cannot be read (a pipe, a device, a folder, an oversized
// file) sets `error`: the defaults returned then are not the station's
// settings, so a caller must neither produce with them nor save them back.
RecordsSettings LoadRecordsSettings(const QString& dataDir, const QString& systemConfigDir,
                                    QString* error = nullptr);
// The same with the environment applied (VELCOR_RECORDS, VELCOR_STATION).
RecordsSettings EffectiveRecordsSettings(const QString& dataDir, const QString& systemConfigDir,
                                         QString* error = nullptr);

}  // namespace velcor
