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

QString RecordsSettingsPath(const QString& dataDir) {
    return QFileInfo(ProductionRecords::DefaultSqlitePath(dataDir)).absolutePath() + QStringLiteral("/records.ini");
}

QString SystemRecordsSettingsPath() {
    const std::string etc = SystemConfigDir(QCoreApplication::applicationDirPath().toStdString());
    return etc.empty() ? QString() : QString::fromStdString(etc) + QStringLiteral("records.ini");
}

RecordsSettings LoadRecordsSettings(const QString& dataDir) {
    RecordsSettings s;
    // The user's own settings, else the station's (an installed program).
    QString path = RecordsSettingsPath(dataDir);
    if (!QFileInfo(path).isFile()) {
        const QString system = SystemRecordsSettingsPath();
        if (!system.isEmpty() && QFileInfo(system).isFile()) path = system;
    }
    // Read only a regular file within the settings' size (a pipe or a device
    // of that name would hang or flood the window): otherwise the defaults.
    std::string why;
    if (QFileInfo::exists(path) && !CanReadInputFile(path.toStdString(), InputKind::SettingsFile, why)) {
        qWarning("records settings %s not read: %s", qPrintable(path), why.c_str());
        return s;
    }
    QSettings ini(path, QSettings::IniFormat);
    s.url = ini.value(QStringLiteral("Records/Url")).toString().trimmed();
    s.station = ini.value(QStringLiteral("Records/Station")).toString().trimmed();
    s.reserveSerials = ini.value(QStringLiteral("Records/ReserveSerialNumbers"), false).toBool();
    return s;
}

bool SaveRecordsSettings(const QString& dataDir, const RecordsSettings& s, QString& error) {
    if (!s.url.isEmpty() && !QUrl(s.url).password().isEmpty()) {
        error = QStringLiteral("The records URL holds a password; put it in ~/.pgpass (or the file PGPASSFILE names) instead.");
        return false;
    }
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
    ini.setValue(QStringLiteral("Records/Url"), s.url.trimmed());
    ini.setValue(QStringLiteral("Records/Station"), s.station.trimmed());
    ini.setValue(QStringLiteral("Records/ReserveSerialNumbers"), s.reserveSerials);
    ini.sync();
    if (ini.status() != QSettings::NoError) {
        error = QStringLiteral("Cannot write ") + path;
        return false;
    }
    return true;
}

RecordsSettings EffectiveRecordsSettings(const QString& dataDir) {
    RecordsSettings s = LoadRecordsSettings(dataDir);
    if (qEnvironmentVariableIsSet("VELCOR_RECORDS")) s.url = qEnvironmentVariable("VELCOR_RECORDS");
    if (const QString st = qEnvironmentVariable("VELCOR_STATION"); !st.isEmpty()) s.station = st;
    return s;
}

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
    return {url_->text().trimmed(), station_->text().trimmed(), reserve_};
}

}  // namespace velcor::ui
