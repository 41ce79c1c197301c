#include "ui/main/gauge_words.h"

namespace velcor::ui {

namespace {

QString Pick(Edition edition, const char* english, const char* chinese) {
    return QString::fromUtf8(edition == Edition::English ? english : chinese);
}

}  // namespace

QString FailureWords(const Outcome& outcome, Edition edition) {
    switch (outcome.kind) {
        case OutcomeKind::Ok: return {};
        case OutcomeKind::UnitStatus:
            if (outcome.status < 0) return Pick(edition, "failed", "失败");
            return Pick(edition, "status ", "状态 ") +
                   QStringLiteral("0x%1").arg(outcome.status & 0xFF, 2, 16, QChar('0')).toUpper().replace("0X", "0x");
        case OutcomeKind::VerifyMismatch: return Pick(edition, "verify", "校验错误");
        case OutcomeKind::Timeout: return Pick(edition, "time-out", "超时");
        case OutcomeKind::LinkLost: return NoUnitWords(edition);
        case OutcomeKind::Refused: return Pick(edition, "refused", "已拒绝");
        case OutcomeKind::Interrupted: return Pick(edition, "stopped", "已中止");
        case OutcomeKind::NotRecorded: return Pick(edition, "NOT RECORDED", "未记录");
    }
    return Pick(edition, "failed", "失败");
}

QString NoUnitWords(Edition edition) { return Pick(edition, "no unit", "无设备"); }

}  // namespace velcor::ui
