/*
 * Qt-side wrappers for a station's records settings. The path, load and effective-settings
 * functions pass the core's records-settings functions the system configuration folder, which is
 * derived from the program's own directory. The save function checks the settings before writing
 * them to the user's INI file with QSettings. Load and effective-settings report a failure through
 * an optional error string, or as a program warning when no string is given. The dialog edits only
 * the URL and the station; the reserve-serials flag passes through unchanged from the settings it
 * was built with.
 */
#include "ui/main/records_settings.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

#include "common/input_file.h"
#include "app/host.h"
#include "records/production_records.h"

namespace velcor::ui {

namespace {
// Derived from the running executable's folder, so which system settings file is found depends on
// where the program runs from.
QString SystemConfigFolder() {
    return QString::fromStdString(SystemConfigDir(QCoreApplication::applicationDirPath().toStdString()));
}
}  // namespace

QString RecordsSettingsPath(const QString& dataDir) { return UserRecordsSettingsPath(dataDir); }

QString SystemRecordsSettingsPath() { return velcor::SystemRecordsSettingsPath(SystemConfigFolder()); }

RecordsSettings LoadRecordsSettings(const QString& dataDir, QString* error) {
    QString why;
    const RecordsSettings s = velcor::LoadRecordsSettings(dataDir, SystemConfigFolder(), &why);
    // The reason goes either to the caller or to the warning log, not both; an empty reason also
    // clears the caller's string.
    if (error != nullptr) *error = why;
    else if (!why.isEmpty()) qWarning("%s", qPrintable(why));
    return s;
}

bool SaveRecordsSettings(const QString& dataDir, const RecordsSettings& s, QString& error) {
    if (!s.url.isEmpty() && !QUrl(s.url).password().isEmpty()) {
        error = QStringLiteral("The records URL holds a password; put it in ~/.pgpass (or the file PGPASSFILE names) instead.");
        return false;
    }
    // Validated on the trimmed name, the same value that is written below.
    if (!ProductionRecords::ValidStation(s.station.trimmed(), error)) return false;
    const QString path = RecordsSettingsPath(dataDir);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        error = QStringLiteral("Cannot create the folder of ") + path;
        return false;
    }
    // QSettings writes the file whole through a temporary beside it; only a
    // regular file (or none) is replaced.
    if (const QFileInfo target(path); target.exists() && !target.isFile()) {
        error = path + QStringLiteral(" is not a regular file; it was left as it is");
        return false;
    }
    QSettings ini(path, QSettings::IniFormat);
    // Keys sit under the Records group; both texts are trimmed so stray blanks from the edits are
    // not stored.
    ini.setValue(QStringLiteral("Records/Url"), s.url.trimmed());
    ini.setValue(QStringLiteral("Records/Station"), s.station.trimmed());
    ini.setValue(QStringLiteral("Records/ReserveSerialNumbers"), s.reserveSerials);
    // sync() writes now so that status() reports a write failure here rather than going unnoticed
    // when the object is destroyed.
    ini.sync();
    if (ini.status() != QSettings::NoError) {
        error = QStringLiteral("Cannot write ") + path;
        return false;
    }
    return true;
}

RecordsSettings EffectiveRecordsSettings(const QString& dataDir, QString* error) {
    QString why;
    const RecordsSettings s = velcor::EffectiveRecordsSettings(dataDir, SystemConfigFolder(), &why);
    if (error != nullptr) *error = why;
    else if (!why.isEmpty()) qWarning("%s", qPrintable(why));
    return s;
}

// reserve_ is copied and has no control, so settings() hands it back exactly as given.
RecordsSettingsDialog::RecordsSettingsDialog(const RecordsSettings& settings, QWidget* parent)
    : QDialog(parent), reserve_(settings.reserveSerials) {
    setObjectName("RecordsSettingsForm");
    setWindowTitle("Records Settings");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    url_ = new QLineEdit(settings.url, this);
    url_->setObjectName("RecordsUrl");
    url_->setPlaceholderText("local SQLite file (Records/production.sqlite)");
    url_->setMinimumWidth(380);
    form->addRow("Database:", url_);
    station_ = new QLineEdit(settings.station, this);
    station_->setObjectName("RecordsStation");
    station_->setPlaceholderText("host name");
    form->addRow("Station:", station_);
    layout->addLayout(form);
    auto* hint = new QLabel(
        "A line's shared database: postgresql://user@host/db. The password goes in ~/.pgpass.\n"
        "The new store is used from the next chip on.",
        this);
    layout->addWidget(hint);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

RecordsSettings RecordsSettingsDialog::settings() const {
    // Trimmed the same way SaveRecordsSettings trims, so what the dialog returns is what gets
    // written.
    return {url_->text().trimmed(), station_->text().trimmed(), reserve_};
}

}  // namespace velcor::ui
