/*
 * Finds the station's records settings file, reads it, and lays the environment over it.
 * LoadRecordsSettings picks the user's records.ini beside the SQLite store. It falls back to the
 * system folder's file only when the user's path is not a regular file. It checks the chosen file
 * with CanReadInputFile before QSettings opens it, and on any failure returns the defaults with
 * the reason in `error`. EffectiveRecordsSettings then applies VELCOR_RECORDS and VELCOR_STATION
 * on top.
 */
#include "records/records_settings.h"

#include <QFileInfo>
#include <QSettings>

#include "common/input_file.h"
#include "records/production_records.h"

namespace velcor {

QString UserRecordsSettingsPath(const QString& dataDir) {
    // The settings file sits in whatever folder holds the SQLite file that DefaultSqlitePath
    // names, so the two always share a directory.
    return QFileInfo(ProductionRecords::DefaultSqlitePath(dataDir)).absolutePath() + QStringLiteral("/records.ini");
}

QString SystemRecordsSettingsPath(const QString& systemConfigDir) {
    if (systemConfigDir.isEmpty()) return {};
    // A separator is added only when the folder lacks one, so "/etc/x" and "/etc/x/" both give
    // "/etc/x/records.ini".
    return systemConfigDir + (systemConfigDir.endsWith('/') ? "" : "/") + QStringLiteral("records.ini");
}

RecordsSettings LoadRecordsSettings(const QString& dataDir, const QString& systemConfigDir, QString* error) {
    RecordsSettings s;
    // The user's file when it is one, else the station's; whatever else
    // stands under either name is refused below, with the reason.
    QString path = UserRecordsSettingsPath(dataDir);
    if (!QFileInfo(path).isFile()) {
        const QString system = SystemRecordsSettingsPath(systemConfigDir);
        if (!system.isEmpty() && QFileInfo::exists(system)) path = system;
    }
    if (!QFileInfo::exists(path)) return s;
    // Read only a regular file within the settings' size (a pipe or a device
    // of that name would hang or flood the program).
    std::string why;
    if (!CanReadInputFile(path.toStdString(), InputKind::SettingsFile, why)) {
        if (error != nullptr)
            *error = QStringLiteral("records settings %1 not read: %2").arg(path, QString::fromStdString(why));
        return s;
    }
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        if (error != nullptr)
            *error = QStringLiteral("records settings %1 not read: %2")
                         .arg(path, ini.status() == QSettings::FormatError ? QStringLiteral("not a settings file")
                                                                           : QStringLiteral("cannot be read"));
        return s;
    }
    s.url = ini.value(QStringLiteral("Records/Url")).toString().trimmed();
    s.station = ini.value(QStringLiteral("Records/Station")).toString().trimmed();
    s.reserveSerials = ini.value(QStringLiteral("Records/ReserveSerialNumbers"), false).toBool();
    return s;
}

RecordsSettings EffectiveRecordsSettings(const QString& dataDir, const QString& systemConfigDir, QString* error) {
    RecordsSettings s = LoadRecordsSettings(dataDir, systemConfigDir, error);
    // This tests whether the variable is set, not whether it is empty: VELCOR_RECORDS="" forces
    // the default SQLite store even when the file names a shared database.
    if (qEnvironmentVariableIsSet("VELCOR_RECORDS")) s.url = qEnvironmentVariable("VELCOR_RECORDS");
    // An empty VELCOR_STATION is ignored here, so it keeps the file's station rather than clearing
    // it.
    if (const QString st = qEnvironmentVariable("VELCOR_STATION"); !st.isEmpty()) s.station = st;
    return s;
}

}  // namespace velcor
