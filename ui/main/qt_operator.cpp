/*
 * Shows the engine's operator requests as modal Qt message boxes and file dialogs over the window,
 * turning the engine's button sets and answers into QMessageBox ones and back. Every box without a
 * channel carries the application title; ask serves both plain and channel questions.
 */
#include "ui/main/qt_operator.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "app/object_files.h"
#include "ui/main/captions.h"

namespace velcor::ui {

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void QtOperator::information(const std::string& text) {
    QMessageBox::information(parent_, kApplicationTitle, Q(text), QMessageBox::Ok);
}

void QtOperator::error(const std::string& text) {
    QMessageBox::critical(parent_, kApplicationTitle, Q(text), QMessageBox::Ok);
}

Answer QtOperator::question(const std::string& text, Buttons buttons) { return ask(kApplicationTitle, text, buttons); }

QString ChannelBoxTitle(int channel) {
    // Channels count from 0 inside, so channel 2 reads "C3".
    return QStringLiteral("C%1 - %2").arg(channel + 1).arg(QLatin1String(kApplicationTitle));
}

Answer QtOperator::channelQuestion(int channel, const std::string& text, Buttons buttons) {
    return ask(ChannelBoxTitle(channel), text, buttons);
}

Answer QtOperator::ask(const QString& title, const std::string& text, Buttons buttons) {
    // Each button set defaults to its Ok or Yes button, the one Enter presses.
    QMessageBox::StandardButtons set = QMessageBox::Ok;
    QMessageBox::StandardButton preferred = QMessageBox::Ok;
    switch (buttons) {
    case Buttons::Ok: break;
    case Buttons::YesAbort:
        set = QMessageBox::Yes | QMessageBox::Abort;
        preferred = QMessageBox::Yes;
        break;
    case Buttons::OkAbort:
        set = QMessageBox::Ok | QMessageBox::Abort;
        break;
    case Buttons::YesNo:
        set = QMessageBox::Yes | QMessageBox::No;
        preferred = QMessageBox::Yes;
        break;
    }
    const auto answer = QMessageBox::question(parent_, title, Q(text), set, preferred);
    switch (answer) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Abort: return Answer::Abort;
    case QMessageBox::Ok: return Answer::Ok;
    default: break;
    }
    // Closed without a button (Escape, the close box): the safe answer.
    switch (buttons) {
    case Buttons::YesAbort:
    case Buttons::OkAbort: return Answer::Abort;
    case Buttons::YesNo: return Answer::No;
    case Buttons::Ok: break;
    }
    return Answer::Ok;
}

void QtOperator::beep() { QApplication::beep(); }

QString PreselectedFilter(const std::string& filter) {
    // The object-file dialog opens on its fifth entry (every object file);
    // the other dialogs on their first.
    if (filter != kOpenFilter) return {};
    const QStringList entries = Q(filter).split(";;");
    return kOpenFilterPreselected < entries.size() ? entries.at(kOpenFilterPreselected) : QString();
}

std::optional<std::string> QtOperator::chooseOpenFile(const std::string& title, const std::string& filter) {
    QString selected = PreselectedFilter(filter);
    const QString path =
        QFileDialog::getOpenFileName(parent_, Q(title), QString(), Q(filter), selected.isEmpty() ? nullptr : &selected);
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

std::optional<std::string> QtOperator::chooseSaveFile(const std::string& title, const std::string& filter) {
    const QString path = QFileDialog::getSaveFileName(parent_, Q(title), QString(), Q(filter));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

}  // namespace velcor::ui
