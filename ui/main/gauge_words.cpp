/*
 * Turns gauge and outcome data into the short words a gauge shows, in English or Chinese by
 * edition. GaugeWords picks the words from the shown state, using StepWords while running and
 * FailureWords when failed or asking. FailureWords looks a unit status up in a table, falling back
 * to a hex code, and falls back to the kind's name for kinds it does not handle. NoUnitWords and
 * CountWords give the no-unit text and the counts plate text.
 */
#include "ui/main/gauge_words.h"

#include <algorithm>
#include <cstring>

namespace velcor::ui {

namespace {

// Every edition other than English gets the Chinese string.
QString Pick(Edition edition, const char* english, const char* chinese) {
    return QString::fromUtf8(edition == Edition::English ? english : chinese);
}

// At least `digits` hexadecimal digits; eight for an address above 16 bits.
QString Hex(std::uint32_t value, int digits) {
    // For example, Hex(0x1234, 4) gives "0x1234", Hex(0x12345, 4) gives "0x00012345", and Hex(0xA,
    // 2) gives "0x0A".
    if (value > 0xFFFFu) digits = 8;
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(digits, QChar('0'));
}

struct StatusWord {
    int code;
    const char* english;
    const char* chinese;
};

// The unit's failure statuses an operator meets at the socket, in a word or
// two (the log line beside keeps the full text).
constexpr StatusWord kStatusWords[] = {
    {0x02, "no chip", "无芯片"},
    {0x07, "no chip", "无芯片"},
    {0x04, "not erased", "未擦除"},
    {0x10, "write-protected", "写保护"},
    {0x13, "read-protected", "读保护"},
    {0x15, "not blank", "非空"},
    {0x1A, "flash locked", "Flash已锁"},
    {0x23, "packet check", "数据包校验错"},
    {0x2A, "packet error", "数据包错误"},
    {0x2C, "flash error", "Flash错误"},
    {0x31, "verify", "校验错误"},
    {0x34, "checksum", "校验和错误"},
    {0x36, "wrong chip", "芯片类型错"},
    {0x38, "wrong chip", "芯片型号错"},
    {0x40, "unit time-out", "命令超时"},
    {0x5F, "no job in unit", "烧写器无数据"},
    {0x60, "interface", "接口错误"},
};

// Outcome kinds added after this table was written read as their names;
// those known here have a Chinese form.
struct KindWord {
    const char* name;
    const char* chinese;
};
constexpr KindWord kKindWords[] = {
    {"not-recorded", "未记录"},
    {"interrupted", "已中断"},
};

// Chinese looks the kind name up in kKindWords. "unknown" reads as failed, and any other name has
// its hyphens turned to spaces. For example, in English "not-recorded" gives "not recorded".
QString UnknownKindWords(const Outcome& outcome, Edition edition) {
    const char* name = OutcomeKindName(outcome.kind);
    if (edition == Edition::Chinese)
        for (const KindWord& k : kKindWords)
            if (std::strcmp(k.name, name) == 0) return QString::fromUtf8(k.chinese);
    if (std::strcmp(name, "unknown") == 0) return Pick(edition, "failed", "失败");
    return QString::fromLatin1(name).replace('-', ' ');
}

}  // namespace

QString FailureWords(const Outcome& outcome, Edition edition) {
    switch (outcome.kind) {
        case OutcomeKind::Ok: return {};
        case OutcomeKind::UnitStatus: {
            // A negative status reads as plain "failed".
            if (outcome.status < 0) return Pick(edition, "failed", "失败");
            for (const StatusWord& w : kStatusWords)
                if (w.code == (outcome.status & 0xFF)) return Pick(edition, w.english, w.chinese);
            // An unlisted code shows as hex. For example, 0x99 gives "status 0x99".
            return Pick(edition, "status ", "状态 ") + Hex(static_cast<std::uint32_t>(outcome.status & 0xFF), 2);
        }
        case OutcomeKind::VerifyMismatch:
            // For example, address 0x1F0 gives "verify @0x01F0".
            return Pick(edition, "verify @", "校验错误 @") + Hex(outcome.address, 4);
        case OutcomeKind::Timeout: return Pick(edition, "time-out", "超时");
        case OutcomeKind::LinkLost: return Pick(edition, "link lost", "连接断开");
        case OutcomeKind::Refused: return Pick(edition, "refused", "已拒绝");
        default: break;
    }
    return UnknownKindWords(outcome, edition);
}

QString StepWords(GaugeStep step, Edition edition) {
    switch (step) {
        case GaugeStep::None: return {};
        case GaugeStep::Download: return Pick(edition, "download", "下载");
        case GaugeStep::BlankCheck: return Pick(edition, "blank check", "查空");
        case GaugeStep::Erase: return Pick(edition, "erase", "擦除");
        case GaugeStep::Program: return Pick(edition, "program", "编程");
        case GaugeStep::Verify: return Pick(edition, "verify", "校验");
        case GaugeStep::Lock: return Pick(edition, "lock", "写锁定位");
        case GaugeStep::Read: return Pick(edition, "read", "读取");
        case GaugeStep::Code: return Pick(edition, "code", "条码");
    }
    return {};
}

GaugeState ShownState(const Gauge& gauge) {
    // Red forces Failed unless a question is open, so an asking gauge keeps its own state.
    if (gauge.colour == GaugeColour::Red && gauge.state != GaugeState::Asking) return GaugeState::Failed;
    return gauge.state;
}

QString GaugeWords(const Gauge& gauge, Edition edition) {
    // A maximum of zero or below counts as 1 to avoid dividing by zero, and progress is clamped
    // into range. For example, 45 of 100 gives 45%, and progress 3 with maximum 0 gives 100%.
    const int maximum = gauge.maximum > 0 ? gauge.maximum : 1;
    const int percent = static_cast<int>(100LL * std::clamp(gauge.progress, 0, maximum) / maximum);
    const QString pct = QString::number(percent) + '%';
    switch (ShownState(gauge)) {
        case GaugeState::Idle: return pct;
        case GaugeState::Running: {
            const QString step = StepWords(gauge.step, edition);
            return step.isEmpty() ? pct : step + ' ' + pct;
        }
        case GaugeState::Ok: return QStringLiteral("OK");
        case GaugeState::Failed: {
            const QString why = FailureWords(gauge.outcome, edition);
            // An outcome with no failure words, such as Ok, shows plain "NG".
            return why.isEmpty() ? QStringLiteral("NG") : QStringLiteral("NG  ") + why;
        }
        case GaugeState::Asking:
            return Pick(edition, "answer the box: ", "请回答对话框：") + FailureWords(gauge.outcome, edition);
    }
    return pct;
}

QString NoUnitWords(Edition edition) { return Pick(edition, "no unit", "无设备"); }

QString CountWords(std::uint32_t ok, std::uint32_t ng) {
    // Both counts zero give empty text, and ChannelGauge then draws no counts plate.
    if (ok == 0 && ng == 0) return {};
    return QStringLiteral("OK %1  NG %2").arg(ok).arg(ng);
}

}  // namespace velcor::ui
