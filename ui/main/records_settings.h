// Where a station keeps its production records: the database URL (empty for
// the SQLite file in the data directory), the station's name on every record
// (empty for the host name) and whether on-line serial numbers are reserved
// in the store. Kept in "Records/records.ini" in the data directory; the
// environment (VELCOR_RECORDS, VELCOR_STATION) overrides the file, as the
// CLI's --records and --station do.
#pragma once
#include <QDialog>
#include <QString>

#include "records/records_settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace velcor::ui {

// The settings and the order they are read in: records/records_settings.h.
using RecordsSettings = velcor::RecordsSettings;

QString RecordsSettingsPath(const QString& dataDir);
// The station's records settings of an installed program
// (/etc/velcor200efm/records.ini); empty for a program run from elsewhere.
QString SystemRecordsSettingsPath();
// The user's Records/records.ini in `dataDir`, or when there is none the
// station's file. A file that stands there but cannot be read sets `error`
// (without one, the reason goes to the program's warnings); the defaults it
// returns then must not be produced with or saved back.
RecordsSettings LoadRecordsSettings(const QString& dataDir, QString* error = nullptr);
// False with `error` set when the settings cannot be kept: a URL that holds a
// password (it belongs in ~/.pgpass or the file PGPASSFILE names, never in a
// file in the clear), a station name that is not printable text, or a file
// that cannot be written.
bool SaveRecordsSettings(const QString& dataDir, const RecordsSettings& settings, QString& error);
// What the store's URL and station come to once the environment is applied
// (`error` as for LoadRecordsSettings).
RecordsSettings EffectiveRecordsSettings(const QString& dataDir, QString* error = nullptr);

// "Records Settings": the URL and the station name, edited and checked.
class RecordsSettingsDialog : public QDialog {
public:
    RecordsSettingsDialog(const RecordsSettings& settings, QWidget* parent = nullptr);
    RecordsSettings settings() const;
    QLineEdit* urlEdit() const { return url_; }
    QLineEdit* stationEdit() const { return station_; }

private:
    QLineEdit* url_ = nullptr;
    QLineEdit* station_ = nullptr;
    bool reserve_ = false;
};

}  // namespace velcor::ui
